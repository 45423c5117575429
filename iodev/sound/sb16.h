// The ISA sound card: DSP with 8- and 16-bit DMA, mixer, MPU-401, two OPL FM
// chips turned into MIDI, and the emulator control port, on one device. It
// makes no sound itself: wave data leaves as 8 KiB packets and MIDI as
// events, to a host back-end or into files.
#ifndef KV_IODEV_SB16_H
#define KV_IODEV_SB16_H

#include <cstdint>
#include <cstdio>

#include "iodev/iodev.h"
#include "iodev/sound/soundmod.h"

#define KV_SB16_CHUNK 8192   // wave packet size
#define KV_SB16_PATCHES 1024 // bank and program entries by MIDI channel
#define KV_SB16_REMAPS 256   // control-port remap entries

// A byte ring with a pending command. Of `length` bytes at most length-1 are
// queued: full when (head+1) mod length equals tail, empty when head equals tail.
class kv_sb16_buffer {
 public:
  kv_sb16_buffer();
  ~kv_sb16_buffer();
  kv_sb16_buffer(const kv_sb16_buffer &) = delete;
  kv_sb16_buffer &operator=(const kv_sb16_buffer &) = delete;

  void init(int size);
  bool put(uint8_t data);
  bool puts(const char *format, ...) KV_LOG_PRINTF(2, 3);
  // An empty queue yields the byte most recently read and reports false.
  bool get(uint8_t *data);
  bool getw(uint16_t *data);   // low byte first
  bool getw1(uint16_t *data);  // high byte first
  int bytes() const;
  bool empty() const { return head == tail; }
  bool full() const;
  void flush() { tail = head; }

  void newcommand(uint8_t newcmd, int needed);
  uint8_t currentcommand() const { return command; }
  bool hascommand() const { return havecommand; }
  int commandbytes() const { return bytesneeded; }
  bool commanddone() const { return havecommand && bytes() >= bytesneeded; }
  void clearcommand();

 private:
  bool getpair(uint16_t *data, bool lowfirst);

  uint8_t *buffer;
  int head, tail, length;
  uint8_t command;
  bool havecommand;
  int bytesneeded;
};

// Booleans that the saved state shadows are 32-bit words.
struct kv_sb16_mpu_struct {
  kv_sb16_buffer datain, dataout, cmd, midicmd;
  uint32_t uartmode, irqpending, forceuartmode, singlecommand;
  int32_t banklsb[KV_SB16_PATCHES];
  int32_t bankmsb[KV_SB16_PATCHES];
  int32_t program[KV_SB16_PATCHES];
  int32_t timer_handle;
  uint32_t current_timer;    // MIDI ticks, one per 1302 us
  uint32_t last_delta_time;  // tick of the previous event, all ones before the first
  uint32_t outputinit;
};

struct kv_sb16_dsp_dma_struct {
  int32_t mode;    // 0 idle, 1 single-cycle, 2 auto-init
  int32_t bits;    // 8 or 16
  int32_t bps;     // bytes per sample frame
  int32_t format;  // bit 0 signed, bits 1-3 ADPCM type, bit 7 reference byte
  int32_t timer;   // microseconds between two DMA requests
  uint32_t fifo, output, stereo, issigned, highspeed;
  uint16_t count;  // transfers left in the block, minus one
  uint8_t *chunk;  // the wave packet buffer, KV_SB16_CHUNK bytes
  int32_t chunkindex, chunkcount;
  uint16_t timeconstant, blocklength, samplerate;
};

struct kv_sb16_dsp_struct {
  kv_sb16_buffer datain, dataout;
  uint8_t resetport, speaker, prostereo;
  uint32_t irqpending, midiuartmode;
  uint8_t testreg;
  kv_sb16_dsp_dma_struct dma;
  int32_t timer_handle;
  uint32_t outputinit;  // the back-end's wave output is open
};

enum kv_sb16_fm_mode : int32_t { single = 0, adlib = 1, dual = 2, opl3 = 3, fminit = 4 };

struct kv_sb16_fm_channel {
  int32_t nop;    // operators: 2, 4 for the first of a pair, 0 for its second
  int32_t ncarr;  // carriers
  int32_t opnum[4];
  uint16_t freq;   // F-number bits 0-9, block bits 10-12
  uint32_t afreq;  // millihertz
  uint8_t midichan;  // 0xFF none
  uint32_t needprogch;
  uint8_t midinote;
  uint32_t midion;
  uint16_t midibend;
  uint8_t outputlevel[4];
  uint8_t midivol;
};

struct kv_sb16_opl_struct {
  kv_sb16_fm_mode mode;
  int32_t timer_handle;
  int32_t timer_running;
  uint16_t midichannels;  // bit n set: MIDI channel n free
  int32_t drumchannel;
  int32_t index[2];
  int32_t wsenable[2];
  uint16_t timer[4];      // chip 0 timer 1, chip 0 timer 2, chip 1 timer 1, chip 1 timer 2
  uint16_t timerinit[4];
  int32_t tmask[2];
  int32_t tflag[2];
  int32_t percmode[2], cyhhnote[2], cyhhon[2];
  uint8_t oper[36][6];
  kv_sb16_fm_channel chan[18];
};

struct kv_sb16_mixer_struct {
  uint8_t regindex;
  uint8_t reg[256];
};

struct kv_sb16_ins_map {
  uint8_t oldbankmsb, oldbanklsb, oldprogch;
  uint8_t newbankmsb, newbanklsb, newprogch;
};

struct kv_sb16_emul_struct {
  kv_sb16_buffer datain;   // answers for the guest
  kv_sb16_buffer dataout;  // the pending command and its arguments
  kv_sb16_ins_map remaplist[KV_SB16_REMAPS];
  uint16_t remaps;
};

class kv_sb16_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_sb16_c();
  virtual ~kv_sb16_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static int64_t sb16_param_handler(kv_param_c *param, int set, int64_t val);

  void set_irq_dma();

  // The card's own text log; midilog/wavelog give a level that is written
  // only while that output is on.
  void writelog(int loglev, const char *format, ...) KV_LOG_PRINTF(3, 4);
  int midilog(int level) const { return midimode > 0 ? level : 0x7F; }
  int wavelog(int level) const { return wavemode > 0 ? level : 0x7F; }

  // Mixer.
  void mixer_writedata(uint32_t value);
  uint32_t mixer_readdata();

  // DSP.
  void dsp_reset(uint32_t value);
  void dsp_datawrite(uint32_t value);
  uint32_t dsp_dataread();
  uint32_t dsp_bufferstatus();
  uint32_t dsp_status();
  void dsp_irq16ack();
  static void dsp_dmatimer(void *this_ptr);
  static void dma_read8(uint8_t *data);
  static void dma_write8(uint8_t *data);
  static void dma_read16(uint16_t *data);
  static void dma_write16(uint16_t *data);
  void dsp_dma(uint8_t command, uint8_t mode, uint16_t length, uint8_t comp);
  void dsp_enabledma();
  void dsp_disabledma();
  void dsp_dmadone();
  void dsp_sendwavepacket();
  void dsp_getwavepacket();

  // MPU-401.
  void mpu_command(uint32_t value);
  void mpu_datawrite(uint32_t value);
  uint32_t mpu_dataread();
  uint32_t mpu_status();
  void mpu_mididata(uint32_t value);
  void processmidicommand(bool force);
  void midiremapprogram(int channel);
  static void mpu_timer(void *this_ptr);

  // OPL.
  void opl_entermode(kv_sb16_fm_mode newmode);
  void opl_data(uint32_t value, int chipid);
  void opl_keyonoff(int channel, bool onoff);
  void opl_set4opmode(uint8_t bits);
  void opl_settimermask(uint8_t value, int chipid);
  void opl_setfreq(int channel);
  void opl_setmodulation(int channel);
  void opl_timerevent();
  static void opl_timer(void *this_ptr);

  // Control port.
  void emul_write(uint32_t value);
  uint32_t emul_read();
  // The control port's close command: files finished, back-end outputs closed.
  void close_outputs();

  // Output files and back-end outputs.
  void writemidicommand(int command, int length, const uint8_t *data);
  void initmidifile();
  void writedeltatime(uint32_t deltatime);
  void finishmidifile();
  void writevocblock(int block, uint32_t headerlen, const uint8_t *header, uint32_t datalen,
                     const uint8_t *data);
  void finishvocfile();
  // The wave output at an output transfer's start: the back-end opened once
  // and started for the transfer's parameters, or the file opened.
  void start_wave_output();

  int32_t midimode;
  int32_t wavemode;
  int32_t loglevel;
  uint32_t dmatimer;
  FILE *logfile, *midifile, *wavefile;
  // Bytes of the MIDI and wave files a restored state has written (saved
  // as "midi_length" and "wave_length"); the files are reopened there.
  int64_t restored_midi_length, restored_wave_length;
  kv_sound_output_c *soundmod;
  int32_t currentirq;
  int32_t currentdma8;
  int32_t currentdma16;
  kv_sb16_mpu_struct mpu401;
  kv_sb16_dsp_struct dsp;
  uint8_t csp_reg[256];
  kv_sb16_opl_struct opl;
  kv_sb16_mixer_struct mixer;
  kv_sb16_emul_struct emuldata;

 private:
  void dsp_command();
  void irq_acknowledged(uint8_t others);
  bool dsp_on_dma16() const;
  void dsp_setcount(uint16_t length);
  void dsp_playbyte(uint8_t value);
  uint8_t dsp_recordbyte();
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  void mixer_reset();
  bool openmidifile();
  FILE *open_output(const char *param, int level, const char *which, int32_t *mode);
  bool openwavefile();
  // Reopens an output file of a restored run at the saved length.
  FILE *reopen_output(const char *param, int64_t length);
  static int64_t output_length_save(void *devptr, kv_param_c *param);
  static void output_length_restore(void *devptr, kv_param_c *param, int64_t val);
  void writevlq(uint32_t value);
  void emul_command();
  bool emul_remap(const kv_sb16_ins_map &entry, uint8_t answer);
  void opl_operator(int group, int local, uint8_t v, int chipid);
  void opl_channel(int group, int ch, uint8_t v);

  bool resources_claimed;  // set_irq_dma has claimed the line and channels
};

extern kv_sb16_c *theSB16Device;

int libsb16_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libsb16_LTX_plugin_fini();

#endif
