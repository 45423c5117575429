// The sound card: life cycle, port map, interrupt line and DMA channels,
// the run-time parameters, the card log, the mixer and the saved state.
#include "iodev/sound/sb16.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// The single card instance. Either the fini function or the destructor may clear it, so the exit
// hook and the parameter handler test it before use.
kv_sb16_c *theSB16Device = nullptr;

// A second call while a card exists reports success without creating or registering another.
int libsb16_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theSB16Device) return 0;
  theSB16Device = new kv_sb16_c();
  pluginRegisterDeviceDevmodel(plugin, type, theSB16Device, "sb16");
  return 0;
}

namespace {
// A run that ends by exit() without the machine's teardown (the end point of
// a traced run) still leaves finished files.
void sb16_finish_at_exit() {
  if (theSB16Device) theSB16Device->close_outputs();
}
}  // namespace

// If the device list has already deleted the card, its destructor has cleared the pointer and this
// delete does nothing.
void libsb16_LTX_plugin_fini() {
  delete theSB16Device;
  theSB16Device = nullptr;
}

namespace {

const char *const SB16_LIST = "sound.sb16";
const char *const DMATIMER_PATH = "sound.sb16.dmatimer";
const char *const LOGLEVEL_PATH = "sound.sb16.loglevel";

// Gives null when the simulator interface, the sound list or the parameter is absent; init then
// falls back to zero for the setting.
kv_param_num_c *sb16_num(const char *name) {
  kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param(SB16_LIST) : nullptr;
  return base ? SIM->get_param_num(name, base) : nullptr;
}

const char *sb16_string(const char *name) {
  kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param(SB16_LIST) : nullptr;
  kv_param_string_c *p = base ? SIM->get_param_string(name, base) : nullptr;
  return p ? p->getptr() : nullptr;
}

// Installs a handler and marks the parameter as changeable at run time, or with a null handler
// undoes both. A missing parameter is passed over silently.
void set_param_handler(const char *path, param_event_handler handler) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  if (!p) return;
  p->set_handler(handler);
  p->set_runtime_param(handler ? 1 : 0);
}

}  // namespace

// ------------------------------------------------------------- byte queue

kv_sb16_buffer::kv_sb16_buffer()
    : buffer(nullptr), head(0), tail(0), length(0), command(0), havecommand(false),
      bytesneeded(0) {}

kv_sb16_buffer::~kv_sb16_buffer() { delete[] buffer; }

// May be called again: the old storage is freed and its contents are dropped. If the size is not
// positive or the allocation fails, length stays 0, and the queue then refuses every byte and
// delivers none.
void kv_sb16_buffer::init(int size) {
  delete[] buffer;
  buffer = nullptr;
  length = 0;
  if (size > 0) {
    buffer = new (std::nothrow) uint8_t[size];
    if (buffer) length = size;
  }
  head = tail = 0;
  clearcommand();
}

// One slot stays unused so that equal head and tail can only mean empty; a queue of length 64
// therefore holds 63 bytes. The length test comes first because the modulo would otherwise divide
// by zero.
bool kv_sb16_buffer::full() const { return length == 0 || (head + 1) % length == tail; }

// Adding length keeps the difference positive after head has wrapped: with length 64, head 2 and
// tail 62 this gives 4.
int kv_sb16_buffer::bytes() const {
  if (length == 0) return 0;
  return (head - tail + length) % length;
}

// A byte that does not fit is refused, so unread data is never overwritten.
bool kv_sb16_buffer::put(uint8_t data) {
  if (length == 0 || full()) return false;
  buffer[head] = data;
  head = (head + 1) % length;
  return true;
}

// Formats into a scratch buffer and queues the characters without the terminating zero. It stops
// at the first one refused; those queued before it stay in the queue although the result is false.
bool kv_sb16_buffer::puts(const char *format, ...) {
  if (length == 0) return false;
  char *text = new (std::nothrow) char[length];
  if (!text) return false;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, (size_t)length, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a value of length or more means
  // the text was cut.
  if (n >= length) {
    logfunctions *log = theSB16Device ? (logfunctions *)theSB16Device : genlog;
    if (log) log->panic("kv_sb16_buffer: puts() too long!");
  }
  bool ok = true;
  for (int i = 0; ok && i < length && text[i]; i++) ok = put((uint8_t)text[i]);
  delete[] text;
  return ok;
}

// Writes to data even when it returns false, so callers must look at the result to tell a fresh
// byte from a filler.
bool kv_sb16_buffer::get(uint8_t *data) {
  if (length == 0) {
    *data = 0;
    return false;
  }
  // An empty queue repeats the slot just before tail, where the byte last taken still lies. Adding
  // length covers tail 0, which leads back to the last slot.
  if (empty()) {
    *data = buffer[(tail - 1 + length) % length];
    return false;
  }
  *data = buffer[tail];
  tail = (tail + 1) % length;
  return true;
}

// The two readers differ only in byte order: with 0x34 and then 0x12 queued, getw gives 0x1234 and
// getw1 gives 0x3412.
bool kv_sb16_buffer::getw(uint16_t *data) { return getpair(data, true); }
bool kv_sb16_buffer::getw1(uint16_t *data) { return getpair(data, false); }

// Two bytes as a word; a lone byte is the whole word, none leaves it alone.
bool kv_sb16_buffer::getpair(uint16_t *data, bool lowfirst) {
  uint8_t first, second;
  if (bytes() == 0) return false;
  get(&first);
  if (bytes() == 0) {
    *data = first;
    return true;
  }
  get(&second);
  *data = lowfirst ? (uint16_t)(first | second << 8) : (uint16_t)(second | first << 8);
  return true;
}

// Replaces any command in progress and notes how many bytes it needs; the bytes already queued are
// left alone.
void kv_sb16_buffer::newcommand(uint8_t newcmd, int needed) {
  command = newcmd;
  havecommand = true;
  bytesneeded = needed;
}

// The flag is what tells no command from command 0, so it is cleared with the rest. Queued data is
// not touched.
void kv_sb16_buffer::clearcommand() {
  command = 0;
  havecommand = false;
  bytesneeded = 0;
}

// ------------------------------------------------------------ life cycle

kv_sb16_c::kv_sb16_c()
    : logfunctions(),
      midimode(0),
      wavemode(0),
      loglevel(0),
      dmatimer(0),
      logfile(nullptr),
      midifile(nullptr),
      wavefile(nullptr),
      restored_midi_length(0),
      restored_wave_length(0),
      soundmod(nullptr),
      currentirq(-1),
      currentdma8(0),
      currentdma16(0),
      resources_claimed(false) {
  put("SB16");
  // The queues' members are constructed empty; everything else starts zero.
  memset(mpu401.banklsb, 0, sizeof(mpu401.banklsb));
  memset(mpu401.bankmsb, 0, sizeof(mpu401.bankmsb));
  memset(mpu401.program, 0, sizeof(mpu401.program));
  mpu401.uartmode = mpu401.irqpending = mpu401.forceuartmode = mpu401.singlecommand = 0;
  mpu401.current_timer = 0;
  mpu401.last_delta_time = 0xFFFFFFFFu;
  mpu401.outputinit = 0;
  // The null handle marks a timer as not registered: init registers only such timers, and the
  // destructor deactivates only the others.
  mpu401.timer_handle = KV_NULL_TIMER_HANDLE;
  dsp.resetport = dsp.speaker = dsp.prostereo = 0;
  dsp.irqpending = dsp.midiuartmode = 0;
  dsp.testreg = 0;
  // This also makes the chunk pointer null, so the destructor can free it even if init never ran.
  memset(&dsp.dma, 0, sizeof(dsp.dma));
  dsp.timer_handle = KV_NULL_TIMER_HANDLE;
  dsp.outputinit = 0;
  memset(csp_reg, 0, sizeof(csp_reg));
  memset(&opl, 0, sizeof(opl));
  // In this mode opl_keyonoff ignores every call, so the FM part stays silent until init enters
  // single mode.
  opl.mode = fminit;
  opl.timer_handle = KV_NULL_TIMER_HANDLE;
  memset(&mixer, 0, sizeof(mixer));
  memset(emuldata.remaplist, 0, sizeof(emuldata.remaplist));
  emuldata.remaps = 0;
}

// Shuts down in order of dependence: timers first so that no callback finds a dying card, then the
// outputs, then the back-end and buffer they use, and the log last.
kv_sb16_c::~kv_sb16_c() {
  // The timer service outlives the card.
  for (int32_t h : {mpu401.timer_handle, dsp.timer_handle, opl.timer_handle})
    if (h != KV_NULL_TIMER_HANDLE) kv_pc_system.deactivate_timer((unsigned)h);
  // MIDI output.
  if (midimode == 2 && midifile) finishmidifile();
  // Must come before soundmod is deleted below. The outputinit flag limits the call to an output
  // that was actually opened.
  if (midimode == 1 && mpu401.outputinit && soundmod) soundmod->closemidioutput();
  if (midifile) fclose(midifile);
  midifile = nullptr;
  // Wave output.
  if (wavemode == 2 && wavefile) finishvocfile();
  if (wavemode == 1 && dsp.outputinit && soundmod) soundmod->closewaveoutput();
  if (wavefile) fclose(wavefile);
  wavefile = nullptr;

  delete soundmod;
  soundmod = nullptr;
  delete[] dsp.dma.chunk;
  dsp.dma.chunk = nullptr;

  // A log file opened at start-up is closed even when the level has been
  // lowered to 0 since.
  if (logfile) fclose(logfile);
  // With the pointer cleared, writelog returns early if anything still calls it.
  logfile = nullptr;
  // The handlers act on the global card, so they are removed only when that card is the one going
  // away.
  if (theSB16Device == this) {
    set_param_handler(DMATIMER_PATH, nullptr);
    set_param_handler(LOGLEVEL_PATH, nullptr);
  }
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theSB16Device == this) theSB16Device = nullptr;
}

// The order of the steps matters: the configuration decides the modes, the queues must exist
// before the port commands are issued, and the mixer registers must be filled before the interrupt
// and DMA lines are derived from them.
void kv_sb16_c::init() {
  // 1. The card's log.
  kv_param_num_c *loglevel_p = sb16_num("loglevel");
  const char *logname = sb16_string("logfile");
  // Without a file name the level is forced to 0, which keeps fopen below from being called with a
  // null or empty name.
  if ((!logname || !logname[0]) && loglevel_p) loglevel_p->set(0);
  if (loglevel_p && loglevel_p->get() > 0) {
    logfile = fopen(logname, "w");
    if (!logfile) {
      error("Error opening file %s. Logging disabled.", logname);
      // Lowering the parameter here also reaches the loglevel member, which is read from it
      // further down.
      loglevel_p->set(0);
    }
  }

  static bool exit_hook = false;
  // The hook is registered once per process, however many cards are created. If atexit fails, the
  // flag stays false and the next init tries again.
  if (!exit_hook) exit_hook = std::atexit(sb16_finish_at_exit) == 0;

  // 2. The configuration.
  kv_param_num_c *p;
  midimode = (p = sb16_num("midimode")) ? (int32_t)p->get64() : 0;
  wavemode = (p = sb16_num("wavemode")) ? (int32_t)p->get64() : 0;
  dmatimer = (p = sb16_num("dmatimer")) ? (uint32_t)p->get64() : 0;
  loglevel = loglevel_p ? (int32_t)loglevel_p->get64() : 0;

  // 3. The host back-end.
  void *module = nullptr;
  DEV_sound_init_module("default", &module, this);
  soundmod = (kv_sound_output_c *)module;
  // Without a back-end both modes drop to 0, which also rules out the file modes.
  if (!soundmod) {
    writelog(midilog(2), "Couldn't initialize output devices. Output disabled.");
    midimode = wavemode = 0;
  }

  // 4. The wave packet buffer.
  dsp.dma.chunk = new (std::nothrow) uint8_t[KV_SB16_CHUNK];
  dsp.dma.chunkindex = 0;
  dsp.outputinit = 0;
  mpu401.outputinit = 0;
  // Only wave output depends on this buffer, so MIDI carries on. The saved state then leaves the
  // chunk out as well.
  if (!dsp.dma.chunk) {
    writelog(wavelog(2), "Couldn't allocate wave buffer - wave output disabled.");
    wavemode = 0;
  } else {
    memset(dsp.dma.chunk, 0, KV_SB16_CHUNK);
  }

  // 5.
  const char *midiname = sb16_string("midifile");
  const char *wavename = sb16_string("wavefile");
  info("midi=%d,%s  wave=%d,%s  log=%d,%s  dmatimer=%d", midimode,
       midiname ? midiname : "(null)", wavemode, wavename ? wavename : "(null)", loglevel,
       logname ? logname : "(null)", (int)dmatimer);

  // 6. The queues.
  mpu401.datain.init(64);
  mpu401.dataout.init(64);
  mpu401.cmd.init(64);
  mpu401.midicmd.init(256);
  dsp.datain.init(64);
  dsp.dataout.init(64);
  emuldata.datain.init(64);
  emuldata.dataout.init(64);

  // 7. Control port and MPU-401 start as after their own resets.
  emul_write(0x00);
  mpu_command(0xFF);

  // 8. The DSP's full reset.
  mpu401.last_delta_time = 0xFFFFFFFFu;
  dsp.dma.highspeed = 0;
  dsp.dma.mode = 0;
  dsp.irqpending = 0;
  dsp.midiuartmode = 0;
  // A Sound Blaster DSP is reset by writing 1 and then 0 to its reset port. The 1 is set directly
  // as state, and only the 0 goes through the port function.
  dsp.resetport = 1;
  dsp_reset(0);

  // 9. Mixer contents before its reset.
  memset(mixer.reg, 0xFF, sizeof(mixer.reg));
  mixer.reg[0x00] = 0x00;
  mixer.reg[0x80] = 0x02;
  mixer.reg[0x81] = 0x02;
  mixer.reg[0x82] = 0x40;
  mixer.reg[0xFD] = 0x10;
  mixer.reg[0xFE] = 0x06;
  dsp.testreg = 0;
  // No interrupt is held yet; -1 differs from every valid line, so set_irq_dma is sure to register
  // one.
  currentirq = -1;

  // 10, 11.
  set_irq_dma();
  // Writing any value to register 0 runs mixer_reset. That leaves 0x80 and 0x81 alone, so the
  // lines just claimed stay valid.
  mixer.regindex = 0;
  mixer_writedata(0x00);

  // 12. FM: no MIDI is sent while leaving fminit.
  opl.mode = fminit;
  // Cleared first so that opl_entermode finds no running timer to deactivate.
  opl.timer_running = 0;
  opl_entermode(single);

  // 13.
  memset(csp_reg, 0, sizeof(csp_reg));
  csp_reg[5] = 0x01;
  csp_reg[9] = 0xF8;

  // 14.
  static const uint16_t ranges[3][2] = {{0x220, 0x22F}, {0x330, 0x333}, {0x388, 0x38B}};
  // Both ends are included, which makes 16 + 4 + 4 = 24 ports. Those without a function still
  // reach read and write, where they are logged.
  for (const auto &r : ranges)
    for (unsigned port = r[0]; port <= r[1]; port++) {
      DEV_register_ioread_handler(this, read_handler, port, "SB16", 1);
      DEV_register_iowrite_handler(this, write_handler, port, "SB16", 1);
    }

  // 15.
  writelog(1, "SB16 emulation initialised, IRQ %d, IO %03x/%03x/%03x, DMA %d/%d", currentirq,
           0x220, 0x330, 0x388, currentdma8, currentdma16);

  // 16. Timers.
  if (mpu401.timer_handle == KV_NULL_TIMER_HANDLE)
    mpu401.timer_handle = DEV_register_timer(this, mpu_timer, 1302, 1, 1, "sb16.mpu");
  if (dsp.timer_handle == KV_NULL_TIMER_HANDLE)
    dsp.timer_handle = DEV_register_timer(this, dsp_dmatimer, 1, 1, 0, "sb16.dsp");
  if (opl.timer_handle == KV_NULL_TIMER_HANDLE)
    opl.timer_handle = DEV_register_timer(this, opl_timer, 80, 1, 0, "sb16.opl");
  writelog(midilog(4), "Timers initialized, midi %d, dma %d, opl %d", mpu401.timer_handle,
           dsp.timer_handle, opl.timer_handle);

  // 17.
  mpu401.current_timer = 0;
  // Installed last, once the starting values have been read and the card can take changes.
  set_param_handler(DMATIMER_PATH, sb16_param_handler);
  set_param_handler(LOGLEVEL_PATH, sb16_param_handler);
}

// A hardware reset leaves the card as it is; only the guest resets the DSP.
void kv_sb16_c::reset(unsigned) {}

// Copies a changed parameter into the running card, so it takes effect without a restart. Reads
// pass through, and the value is returned unchanged in every case.
int64_t kv_sb16_c::sb16_param_handler(kv_param_c *param, int set, int64_t val) {
  if (!set || !param) return val;
  char path[128];
  param->get_param_path(path, sizeof(path));
  kv_sb16_c *card = theSB16Device;
  if (!strcmp(path, DMATIMER_PATH)) {
    if (card) card->dmatimer = (uint32_t)val;
  } else if (!strcmp(path, LOGLEVEL_PATH)) {
    // Raising the level has an effect only if init opened a log file, because none is opened here.
    if (card) card->loglevel = (int32_t)val;
  } else {
    logfunctions *log = card ? (logfunctions *)card : genlog;
    if (log) log->panic("sb16_param_handler called with unexpected parameter '%s'", path);
  }
  return val;
}

// ------------------------------------------------ interrupt line and DMA

void kv_sb16_c::set_irq_dma() {
  int newirq;
  switch (mixer.reg[0x80]) {
    case 0x01: newirq = 2; break;
    case 0x02: newirq = 5; break;
    case 0x04: newirq = 7; break;
    case 0x08: newirq = 10; break;
    default:
      writelog(3, "Bad value %02x in mixer register 0x80. IRQ set to %d", mixer.reg[0x80], 5);
      mixer.reg[0x80] = 0x02;
      newirq = 5;
  }
  // The old line is given up before the new one is taken, and an unchanged selection causes no
  // traffic at all.
  if (newirq != currentirq) {
    if (currentirq > 0) DEV_unregister_irq((unsigned)currentirq, "SB16");
    DEV_register_irq((unsigned)newirq, "SB16");
    currentirq = newirq;
  }

  int newdma8;
  // The low half selects the 8-bit channel, one bit for each; 0x4 would mean channel 2, which is
  // not offered.
  switch (mixer.reg[0x81] & 0x0F) {
    case 0x1: newdma8 = 0; break;
    case 0x2: newdma8 = 1; break;
    case 0x8: newdma8 = 3; break;
    default:
      writelog(3, "Bad value %02x in mixer register 0x81. DMA8 set to %d", mixer.reg[0x81], 1);
      // Only the low half is replaced, so a valid 16-bit choice survives: 0x27 becomes 0x22.
      mixer.reg[0x81] = (uint8_t)((mixer.reg[0x81] & 0xF0) | 0x02);
      newdma8 = 1;
  }

  int newdma16;
  // The high half selects the 16-bit channel, and 0 means none. With 0x22 in the register the card
  // uses channels 1 and 5.
  switch (mixer.reg[0x81] >> 4) {
    case 0x0: newdma16 = 0; break;
    case 0x2: newdma16 = 5; break;
    case 0x4: newdma16 = 6; break;
    case 0x8: newdma16 = 7; break;
    default:
      writelog(3, "Bad value %02x in mixer register 0x81. DMA16 set to %d", mixer.reg[0x81], 0);
      // Clears the high half only: 0x12 becomes 0x02, and the 8-bit channel is kept.
      mixer.reg[0x81] &= 0x0F;
      newdma16 = 0;
  }

  // The first call registers without comparing, because currentdma8 starts at 0, which is also a
  // valid channel and would look like no change.
  if (!resources_claimed) {
    DEV_dma_register_8bit_channel((unsigned)newdma8, dma_read8, dma_write8, "SB16");
    if (newdma16 != 0)
      DEV_dma_register_16bit_channel((unsigned)newdma16, dma_read16, dma_write16, "SB16");
  } else {
    if (newdma8 != currentdma8) {
      DEV_dma_unregister_channel((unsigned)currentdma8);
      DEV_dma_register_8bit_channel((unsigned)newdma8, dma_read8, dma_write8, "SB16");
    }
    // Channel 0 stands for no 16-bit channel here, so it is neither registered nor released.
    if (newdma16 != currentdma16) {
      if (currentdma16 != 0) DEV_dma_unregister_channel((unsigned)currentdma16);
      if (newdma16 != 0)
        DEV_dma_register_16bit_channel((unsigned)newdma16, dma_read16, dma_write16, "SB16");
    }
  }
  currentdma8 = newdma8;
  currentdma16 = newdma16;

  if (resources_claimed)
    writelog(1, "Resources set to I%d D%d H%d", currentirq, currentdma8, currentdma16);
  // Set after the log test above, so the first call stays quiet; init writes its own line with the
  // same values.
  resources_claimed = true;
}

// ------------------------------------------------------------- port map

uint32_t kv_sb16_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_sb16_c *>(this_ptr)->read(address);
}

void kv_sb16_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  // Only the low byte goes on, so the register functions see values from 0 to 0xFF.
  static_cast<kv_sb16_c *>(this_ptr)->write(address, value & 0xFF);
}

// Several ports are aliases: 0x220, 0x228 and 0x388 all read the status of FM chip 0, and 0x222
// and 0x38A that of chip 1.
uint32_t kv_sb16_c::read(uint32_t address) {
  switch (address) {
    case 0x220: case 0x228: case 0x388:
    case 0x222: case 0x38A: {
      int chip = (address == 0x222 || address == 0x38A) ? 1 : 0;
      writelog(midilog(5), "OPL status of chip %d is %02x", chip, opl.tflag[chip]);
      return (uint32_t)opl.tflag[chip] & 0xFF;
    }
    case 0x225: return mixer_readdata();
    case 0x22A: return dsp_dataread();
    case 0x22C: return dsp_bufferstatus();
    case 0x22E: return dsp_status();
    // The read itself is the acknowledgement; the value returned carries no information.
    case 0x22F:
      dsp_irq16ack();
      return 0xFF;
    case 0x330: return mpu_dataread();
    case 0x331: return mpu_status();
    case 0x333: return emul_read();
  }
  // Reached for registered ports that cannot be read, such as the mixer index at 0x224.
  writelog(3, "Read access to 0x%04x: unsupported port!", address);
  return 0xFF;
}

// The FM chips and the mixer are reached in two steps: one port stores a register index and the
// next one acts on that register. The index stays until it is replaced, so repeated data writes
// hit the same register.
void kv_sb16_c::write(uint32_t address, uint32_t value) {
  switch (address) {
    case 0x220: case 0x228: case 0x388: opl.index[0] = (int32_t)value; return;
    case 0x221: case 0x229: case 0x389: opl_data(value, 0); return;
    case 0x222: case 0x38A: opl.index[1] = (int32_t)value; return;
    case 0x223: case 0x38B: opl_data(value, 1); return;
    case 0x224: mixer.regindex = (uint8_t)value; return;
    case 0x225: mixer_writedata(value); return;
    case 0x226: dsp_reset(value); return;
    case 0x22C: dsp_datawrite(value); return;
    case 0x330: mpu_datawrite(value); return;
    case 0x331: mpu_command(value); return;
    case 0x333: emul_write(value); return;
  }
  writelog(3, "Write access to 0x%04x (value = 0x%02x): unsupported port!", address, value);
}

// -------------------------------------------------------------- card log

void kv_sb16_c::writelog(int loglev, const char *format, ...) {
  // Lower numbers are more important: at loglevel 3, messages of level 1 to 3 are written and
  // those of 4 and above are dropped.
  if (!logfile || loglev > loglevel) return;
  va_list ap;
  va_start(ap, format);
  fprintf(logfile, "%011" PRIu64 " (%d) ", kv_pc_system.time_ticks(), loglev);
  vfprintf(logfile, format, ap);
  fputc('\n', logfile);
  // Flushed after every line, so the log is complete up to the last message even if the process
  // dies.
  fflush(logfile);
  va_end(ap);
}

// ----------------------------------------------------------------- mixer

void kv_sb16_c::mixer_reset() {
  writelog(4, "Initializing mixer...");
  uint8_t *r = mixer.reg;
  r[0x04] = 0xCC;
  r[0x0A] = 0x00;
  r[0x22] = 0xCC;
  r[0x26] = 0xCC;
  r[0x28] = 0x00;
  r[0x2E] = 0x00;
  for (int i = 0x30; i <= 0x35; i++) r[i] = 0xC0;
  for (int i = 0x36; i <= 0x3B; i++) r[i] = 0x00;
  r[0x3C] = 0x1F;
  r[0x3D] = 0x15;
  r[0x3E] = 0x0B;
  for (int i = 0x3F; i <= 0x43; i++) r[i] = 0x00;
  for (int i = 0x44; i <= 0x47; i++) r[i] = 0x80;
  // Register 0 is selected again, so a data write that follows without a new index repeats the
  // reset.
  mixer.regindex = 0;
}

// Several volumes can be reached through an older register holding both channels or through a
// newer pair with one each. A write to either form updates the other, so both read back
// consistently.
void kv_sb16_c::mixer_writedata(uint32_t value) {
  uint8_t v = (uint8_t)value;
  uint8_t *r = mixer.reg;
  // The two-channel volume registers and their per-channel pairs.
  static const uint8_t older[5] = {0x22, 0x04, 0x26, 0x28, 0x2E};
  const uint8_t index = mixer.regindex;
  switch (index) {
    case 0x00:
      mixer_reset();
      return;
    case 0x04: case 0x22: case 0x26: case 0x28: case 0x2E: {
      int pair = index == 0x22 ? 0x30 : index == 0x04 ? 0x32 : index == 0x26 ? 0x34
               : index == 0x28 ? 0x36 : 0x38;
      r[index] = v;
      // Each half of the byte becomes the upper half of one register, with bit 3 set to fill in
      // the finer steps: 0xA5 written to 0x22 puts 0xA8 in 0x30 and 0x58 in 0x31.
      r[pair] = (uint8_t)((v & 0xF0) | 0x08);
      r[pair + 1] = (uint8_t)(((v * 16) & 0xFF) | 0x08);
      break;
    }
    case 0x0A:
      r[index] = v;
      // The low three bits move to the top: 5 becomes 0xA0 | 0x18 = 0xB8. Dividing that by 32 in
      // case 0x3A gives 5 again.
      r[0x3A] = (uint8_t)(((v * 32) & 0xFF) | 0x18);
      break;
    case 0x30: case 0x32: case 0x34: case 0x36: case 0x38: {
      uint8_t &o = r[older[(index - 0x30) / 2]];
      r[index] = v;
      // The even register owns the upper half of the older one: 0x70 written to 0x30 turns 0xCC in
      // 0x22 into 0x7C.
      o = (uint8_t)((o & 0x0F) | (v & 0xF0));
      break;
    }
    case 0x31: case 0x33: case 0x35: case 0x37: case 0x39: {
      uint8_t &o = r[older[(index - 0x31) / 2]];
      r[index] = v;
      // The odd register owns the lower half: 0x70 written to 0x31 turns 0xCC in 0x22 into 0xC7.
      o = (uint8_t)((o & 0xF0) | (v >> 4));
      break;
    }
    case 0x3A:
      r[index] = v;
      r[0x0A] = (uint8_t)(v / 32);
      break;
    case 0x80: case 0x81:
      r[index] = v;
      // The new lines apply at once, and this call may correct the value just stored.
      set_irq_dma();
      return;
    default:
      // These registers have no older counterpart and are stored as written.
      if (index >= 0x3B && index <= 0x47) {
        r[index] = v;
        break;
      }
      return;  // not a register of this mixer
  }
  writelog(4, "mixer register %02x set to %02x", index, v);
}

// The index is a byte and the register array has 256 entries, so any index the guest selects can
// be read.
uint32_t kv_sb16_c::mixer_readdata() {
  writelog(4, "read from mixer register %02x returns %02x", mixer.regindex,
           mixer.reg[mixer.regindex]);
  return mixer.reg[mixer.regindex];
}

// ----------------------------------------------------------- saved state

void kv_sb16_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  char name[8];
  kv_list_c *list = new kv_list_c(root, "sb16", "SB16 State", 11);

  kv_list_c *mpu = new kv_list_c(list, "mpu", 8);
  new kv_shadow_bool_c(mpu, "uartmode", &mpu401.uartmode);
  new kv_shadow_bool_c(mpu, "irqpending", &mpu401.irqpending);
  new kv_shadow_bool_c(mpu, "forceuartmode", &mpu401.forceuartmode);
  new kv_shadow_bool_c(mpu, "singlecommand", &mpu401.singlecommand);
  new kv_shadow_bool_c(mpu, "outputinit", &mpu401.outputinit);
  new kv_shadow_num_c(mpu, "current_timer", &mpu401.current_timer);
  new kv_shadow_num_c(mpu, "last_delta_time", &mpu401.last_delta_time);
  kv_list_c *patches = new kv_list_c(mpu, "patchtable", KV_SB16_PATCHES);
  for (int i = 0; i < KV_SB16_PATCHES; i++) {
    snprintf(name, sizeof(name), "0x%02x", i);
    kv_list_c *patch = new kv_list_c(patches, name, 3);
    new kv_shadow_num_c(patch, "banklsb", &mpu401.banklsb[i]);
    new kv_shadow_num_c(patch, "bankmsb", &mpu401.bankmsb[i]);
    new kv_shadow_num_c(patch, "program", &mpu401.program[i]);
  }

  kv_list_c *dspl = new kv_list_c(list, "dsp", 8);
  new kv_shadow_num_c(dspl, "resetport", &dsp.resetport, 16);
  new kv_shadow_num_c(dspl, "speaker", &dsp.speaker, 16);
  new kv_shadow_num_c(dspl, "prostereo", &dsp.prostereo, 16);
  new kv_shadow_bool_c(dspl, "irqpending", &dsp.irqpending);
  new kv_shadow_bool_c(dspl, "midiuartmode", &dsp.midiuartmode);
  new kv_shadow_num_c(dspl, "testreg", &dsp.testreg, 16);
  kv_list_c *dma = new kv_list_c(dspl, "dma", 16);
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  new kv_shadow_num_c(dma, "mode", &d.mode);
  new kv_shadow_num_c(dma, "bits", &d.bits);
  new kv_shadow_num_c(dma, "bps", &d.bps);
  new kv_shadow_num_c(dma, "format", &d.format);
  new kv_shadow_num_c(dma, "timer", &d.timer);
  new kv_shadow_bool_c(dma, "fifo", &d.fifo);
  new kv_shadow_bool_c(dma, "output", &d.output);
  new kv_shadow_bool_c(dma, "stereo", &d.stereo);
  new kv_shadow_bool_c(dma, "issigned", &d.issigned);
  new kv_shadow_bool_c(dma, "highspeed", &d.highspeed);
  new kv_shadow_num_c(dma, "count", &d.count);
  new kv_shadow_num_c(dma, "chunkindex", &d.chunkindex);
  new kv_shadow_num_c(dma, "chunkcount", &d.chunkcount);
  new kv_shadow_num_c(dma, "timeconstant", &d.timeconstant);
  new kv_shadow_num_c(dma, "blocklength", &d.blocklength);
  new kv_shadow_num_c(dma, "samplerate", &d.samplerate);
  new kv_shadow_bool_c(dspl, "outputinit", &dsp.outputinit);

  // The buffer is allocated by init, so init has to run before this for the chunk to be included.
  if (d.chunk) new kv_shadow_data_c(list, "chunk", d.chunk, KV_SB16_CHUNK);

  kv_shadow_num_array(list, "csp_reg", csp_reg, 256);

  kv_list_c *ol = new kv_list_c(list, "opl", 8);
  // The mode is an enumeration, while the saved field works on a 32-bit integer, hence the cast.
  new kv_shadow_num_c(ol, "mode", (int32_t *)&opl.mode);
  new kv_shadow_num_c(ol, "timer_running", &opl.timer_running);
  new kv_shadow_num_c(ol, "midichannels", &opl.midichannels);
  new kv_shadow_num_c(ol, "drumchannel", &opl.drumchannel);
  for (int c = 0; c < 2; c++) {
    snprintf(name, sizeof(name), "chip%d", c + 1);
    kv_list_c *chip = new kv_list_c(ol, name, 11);
    new kv_shadow_num_c(chip, "index", &opl.index[c]);
    new kv_shadow_num_c(chip, "wsenable", &opl.wsenable[c]);
    // The four timers are stored in one row, two for each chip: chip2, with c = 1, owns entries 2
    // and 3.
    new kv_shadow_num_c(chip, "timer1", &opl.timer[c * 2]);
    new kv_shadow_num_c(chip, "timer2", &opl.timer[c * 2 + 1]);
    new kv_shadow_num_c(chip, "timerinit1", &opl.timerinit[c * 2]);
    new kv_shadow_num_c(chip, "timerinit2", &opl.timerinit[c * 2 + 1]);
    new kv_shadow_num_c(chip, "tmask", &opl.tmask[c]);
    new kv_shadow_num_c(chip, "tflag", &opl.tflag[c]);
    new kv_shadow_num_c(chip, "percmode", &opl.percmode[c]);
    new kv_shadow_num_c(chip, "cyhhnote", &opl.cyhhnote[c]);
    new kv_shadow_num_c(chip, "cyhhon", &opl.cyhhon[c]);
  }
  kv_list_c *oper = new kv_list_c(ol, "oper", 36);
  for (int i = 0; i < 36; i++) {
    snprintf(name, sizeof(name), "%d", i);
    kv_list_c *op = new kv_list_c(oper, name, 6);
    for (int j = 0; j < 6; j++) {
      char sub[4];
      snprintf(sub, sizeof(sub), "%d", j);
      new kv_shadow_num_c(op, sub, &opl.oper[i][j]);
    }
  }
  kv_list_c *chan = new kv_list_c(ol, "chan", 18);
  for (int i = 0; i < 18; i++) {
    snprintf(name, sizeof(name), "%d", i);
    kv_sb16_fm_channel &c = opl.chan[i];
    kv_list_c *ch = new kv_list_c(chan, name, 20);
    new kv_shadow_num_c(ch, "nop", &c.nop);
    new kv_shadow_num_c(ch, "ncarr", &c.ncarr);
    for (int j = 0; j < 4; j++) {
      char sub[12];
      snprintf(sub, sizeof(sub), "opnum%d", j + 1);
      new kv_shadow_num_c(ch, sub, &c.opnum[j]);
    }
    new kv_shadow_num_c(ch, "freq", &c.freq);
    new kv_shadow_num_c(ch, "afreq", &c.afreq);
    new kv_shadow_num_c(ch, "midichan", &c.midichan);
    new kv_shadow_bool_c(ch, "needprogch", &c.needprogch);
    new kv_shadow_num_c(ch, "midinote", &c.midinote);
    new kv_shadow_bool_c(ch, "midion", &c.midion);
    new kv_shadow_num_c(ch, "midibend", &c.midibend);
    for (int j = 0; j < 4; j++) {
      char sub[16];
      snprintf(sub, sizeof(sub), "outputlevel%d", j + 1);
      new kv_shadow_num_c(ch, sub, &c.outputlevel[j]);
    }
    new kv_shadow_num_c(ch, "midivol", &c.midivol);
  }

  // How far the output files are written, so that a restored run goes on
  // writing where the saved one stood.
  for (const char *n : {"midi_length", "wave_length"}) {
    // A file position is no member that could be tied in, so handlers work it out when saving and
    // take it in when restoring. Both tell the two lengths apart by the names given here.
    kv_param_num_c *len = new kv_param_num_c(list, n, "", "", 0, INT64_MAX, 0);
    len->set_sr_handlers(this, output_length_save, output_length_restore);
  }

  new kv_shadow_num_c(list, "mixer_regindex", &mixer.regindex, 16);
  kv_shadow_num_array(list, "mixer_reg", mixer.reg, 256);

  // Every remap entry, so that a restored table keeps its entries and its
  // count never reaches one that was not saved.
  kv_list_c *emul = new kv_list_c(list, "emul", 2);
  new kv_shadow_num_c(emul, "remaps", &emuldata.remaps);
  kv_list_c *remaps = new kv_list_c(emul, "remaplist", KV_SB16_REMAPS);
  for (int i = 0; i < KV_SB16_REMAPS; i++) {
    snprintf(name, sizeof(name), "0x%02x", i);
    kv_sb16_ins_map &m = emuldata.remaplist[i];
    kv_list_c *e = new kv_list_c(remaps, name, 6);
    new kv_shadow_num_c(e, "oldbankmsb", &m.oldbankmsb);
    new kv_shadow_num_c(e, "oldbanklsb", &m.oldbanklsb);
    new kv_shadow_num_c(e, "oldprogch", &m.oldprogch);
    new kv_shadow_num_c(e, "newbankmsb", &m.newbankmsb);
    new kv_shadow_num_c(e, "newbanklsb", &m.newbanklsb);
    new kv_shadow_num_c(e, "newprogch", &m.newprogch);
  }
}

// Brings what lies outside the saved fields back in line with them. It must run after the whole
// state is loaded, since it uses the mixer registers, the DMA mode and both file lengths.
void kv_sb16_c::after_restore_state() {
  // The count is held to the size of the table, whatever the saved state contained.
  if (emuldata.remaps > KV_SB16_REMAPS) emuldata.remaps = KV_SB16_REMAPS;
  set_irq_dma();
  // The files of the saved run, as far as it had written them; a transfer
  // open at the save point goes on into them.
  if ((midimode == 2 || midimode == 3) && !midifile && restored_midi_length > 0)
    midifile = reopen_output("midifile", restored_midi_length);
  if ((wavemode == 2 || wavemode == 3) && !wavefile) {
    if (restored_wave_length > 0)
      wavefile = reopen_output("wavefile", restored_wave_length);
    else if (dsp.dma.mode != 0)
      openwavefile();
  }
  // Used up, so a later restore cannot act on old lengths.
  restored_midi_length = restored_wave_length = 0;
}

int64_t kv_sb16_c::output_length_save(void *devptr, kv_param_c *param) {
  kv_sb16_c *self = static_cast<kv_sb16_c *>(devptr);
  // strcmp is nonzero when the names differ, so the first choice is the wave file.
  FILE *f = strcmp(param->get_name(), "midi_length") ? self->wavefile : self->midifile;
  if (!f) return 0;
  // Pushes buffered bytes out to the file, so that it really contains the length about to be
  // saved.
  fflush(f);
  long at = ftell(f);
  // A failed ftell gives -1 and is saved as 0, the same as for a file that is not open;
  // after_restore_state then reopens nothing.
  return at > 0 ? at : 0;
}

// Only notes the length. Opening waits for after_restore_state, when the rest of the state is in
// place.
void kv_sb16_c::output_length_restore(void *devptr, kv_param_c *param, int64_t val) {
  kv_sb16_c *self = static_cast<kv_sb16_c *>(devptr);
  if (strcmp(param->get_name(), "midi_length"))
    self->restored_wave_length = val;
  else
    self->restored_midi_length = val;
}

// Opens the existing file without emptying it, cuts off what was written after the save point and
// leaves the position at the end. If a step fails, the file is closed, an error is logged and null
// is returned, so the run goes on without it.
FILE *kv_sb16_c::reopen_output(const char *param, int64_t length) {
  const char *name = sb16_string(param);
  FILE *f = name[0] ? fopen(name, "r+b") : nullptr;
  if (f && (ftruncate(fileno(f), (off_t)length) != 0 || fseek(f, 0, SEEK_END) != 0 ||
            ftell(f) != (long)length)) {
    fclose(f);
    f = nullptr;
  }
  if (!f) error("restore: cannot go on writing '%s' at byte %lld", name, (long long)length);
  return f;
}

// ------------------------------------------------------- MPU-401 timer

void kv_sb16_c::mpu_timer(void *this_ptr) {
  // Counts timer calls since init, or onwards from the restored value, as current_timer is part of
  // the saved state.
  static_cast<kv_sb16_c *>(this_ptr)->mpu401.current_timer++;
}
