// The sound card's emulator control port: a guest tool's commands to the
// emulation itself (the instrument remap table, forced UART mode, the FM
// mode, closing the outputs, raw MIDI bytes) and its information texts.
#include "iodev/sound/sb16.h"

namespace {

// Argument bytes of commands 0 to 11.
const int emul_argcount[12] = {0, 0, 4, 2, 6, 1, 0, 0, 1, 1, 0, 1};

// The default also covers fminit and numbers outside the enumeration.
const char *fm_mode_text(kv_sb16_fm_mode mode) {
  switch (mode) {
    case single: return "single OPL2 (OPL3 disabled)\n";
    case adlib: return "single OPL2 (no OPL3)\n";
    case dual: return "double OPL2\n";
    case opl3: return "OPL3\n";
    default: return "unknown";
  }
}

}  // namespace

void kv_sb16_c::emul_write(uint32_t value) {
  const uint8_t v = (uint8_t)value;
  writelog(4, "write to emulator port, value %02x", v);
  kv_sb16_buffer &args = emuldata.dataout;
  // While a command is pending each byte is an argument, even one that equals a command number.
  if (args.hascommand()) {
    args.put(v);  // dropped when the queue is full
    if (args.commanddone()) emul_command();
    return;
  }
  // An unknown command leaves the answer queue as it was, so the guest gets no new 0xFE.
  if (v > 11) {
    writelog(3, "emulator command %02x unknown, ignored.", v);
    return;
  }
  writelog(5, "emulator command %02x, needs %d arguments", v, emul_argcount[v]);
  args.newcommand(v, emul_argcount[v]);
  // Unread answers to the previous command are discarded. The 0xFE is queued before the arguments
  // arrive, so it acknowledges the command byte and precedes what emul_command adds.
  emuldata.datain.flush();
  emuldata.datain.put(0xFE);
  if (args.commanddone()) emul_command();
}

// Appends a remap entry and its answer; a full table takes neither.
bool kv_sb16_c::emul_remap(const kv_sb16_ins_map &entry, uint8_t answer) {
  // Keeps remaps within the table. When it is full the guest sees only the 0xFE, without the
  // answer byte that confirms the entry.
  if (emuldata.remaps >= KV_SB16_REMAPS) return false;
  emuldata.remaplist[emuldata.remaps++] = entry;
  emuldata.datain.put(answer);
  return true;
}

void kv_sb16_c::emul_command() {
  kv_sb16_buffer &args = emuldata.dataout;
  kv_sb16_buffer &answers = emuldata.datain;
  const uint8_t cmd = args.currentcommand();
  writelog(4, "executing emulator command %02x with %d arguments", cmd, args.bytes());
  uint8_t a[6] = {0, 0, 0, 0, 0, 0};
  // The number of bytes is taken once up front, because each get shortens the queue. Arguments not
  // supplied stay 0.
  for (int i = 0, n = args.bytes(); i < n && i < 6; i++) args.get(&a[i]);
  switch (cmd) {
    case 0:
      writelog(4, "Emulator reinitialized");
      emuldata.remaps = 0;
      // Flushing removes the 0xFE that emul_write queued, so it is put again and the guest reads
      // exactly one.
      answers.flush();
      args.flush();
      answers.put(0xFE);
      break;
    case 1:
      break;
    case 2:
      // 255 in an old field matches any value and in a new field leaves the value alone, so this
      // entry changes banks whatever the program. The answer equals the number of arguments, as it
      // does for commands 3 and 4.
      if (emul_remap({a[0], a[1], 255, a[2], a[3], 255}, 0x04))
        writelog(4, "Map bank command received, from %d %d to %d %d", a[0], a[1], a[2], a[3]);
      break;
    case 3:
      if (emul_remap({255, 255, a[0], 255, 255, a[1]}, 0x02))
        writelog(4, "Map program change received, from %d to %d", a[0], a[1]);
      break;
    case 4:
      if (emul_remap({a[0], a[1], a[2], a[3], a[4], a[5]}, 0x06))
        writelog(4, "Complete remap received, from %d %d %d to %d %d %d", a[0], a[1], a[2], a[3],
                 a[4], a[5]);
      break;
    // The text follows the 0xFE in the answer queue, and the guest reads it byte by byte through
    // emul_read.
    case 5:
      switch (a[0]) {
        case 0: answers.puts("SB16 Emulator for Kavro\n"); break;
        case 1:
          answers.puts("UART mode=%d (force=%d)\n", mpu401.uartmode, mpu401.forceuartmode);
          break;
        case 2: answers.puts("timer=%d\n", (int)mpu401.current_timer); break;
        case 3: answers.puts("%d remappings active\n", emuldata.remaps); break;
        case 4:
          answers.puts("Resources are A%3x I%d D%d H%d T%d P%3x; Adlib at %3x\n", 0x220,
                       currentirq, currentdma8, currentdma16, 6, 0x330, 0x388);
          break;
        case 5: answers.puts("Current OPL2/3 mode: %s", fm_mode_text(opl.mode)); break;
        default: answers.puts("no info. Only slots 0..5 have values.\n");
      }
      break;
    case 6:
      close_outputs();
      break;
    case 7:
      // Affects later events only: banks and programs that a remap has already changed stay
      // tracked as they are.
      emuldata.remaps = 0;
      writelog(4, "Bank/program mappings cleared.");
      break;
    case 8:
      // Forcing switches UART mode on immediately. Releasing it leaves uartmode as it is until an
      // MPU master reset copies the force flag over it.
      mpu401.forceuartmode = a[0];
      if (a[0]) mpu401.uartmode = 1;
      writelog(4, "Force UART mode = %d", a[0]);
      break;
    case 9:
      writelog(4, "Entering OPL2/3 mode %d", a[0]);
      opl_entermode((kv_sb16_fm_mode)a[0]);
      break;
    case 10:
      answers.put(0x55);
      break;
    case 11:
      // Goes past the mode test in mpu_datawrite, so the byte reaches the MIDI assembly even
      // without UART mode.
      mpu_mididata(a[0]);
      break;
  }
  // Without this the next command byte would be taken as one more argument.
  args.clearcommand();
  args.flush();
}

uint32_t kv_sb16_c::emul_read() {
  uint8_t v;
  if (!emuldata.datain.get(&v)) {
    writelog(3, "emulator port not ready - no data in buffer");
    // Replaces the repeated last byte that an empty queue yields.
    v = 0x00;
  }
  writelog(4, "emulator port, result %02x", v);
  return v;
}

// The outputs end early: finished files closed, back-end outputs closed.
void kv_sb16_c::close_outputs() {
  // Finishing needs the file still open, so it precedes fclose. Mode 3 files are closed without
  // that step.
  if (midimode == 2 && midifile) finishmidifile();
  if ((midimode == 2 || midimode == 3) && midifile) {
    fclose(midifile);
    midifile = nullptr;
  } else if (midimode == 1 && mpu401.outputinit && soundmod) {
    soundmod->closemidioutput();
    mpu401.outputinit = 0;
  }
  // Mode 0 turns this output off, and midilog then returns 0x7F for its messages.
  midimode = 0;
  if (wavemode == 2 && wavefile) finishvocfile();
  if ((wavemode == 2 || wavemode == 3) && wavefile) {
    fclose(wavefile);
    wavefile = nullptr;
  } else if ((wavemode == 0 || wavemode == 1) && soundmod) {
    soundmod->closewaveoutput();
    dsp.outputinit = 0;
  }
  wavemode = 0;
}
