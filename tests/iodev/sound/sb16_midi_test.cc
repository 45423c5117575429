// The sound card's MIDI side on the in-process machine: the MPU-401's ports
// with the events read back from a Standard MIDI file by midicsv, the OPL
// chips' timers and their notes, and the emulator control port.
#include <string>
#include <vector>

#include "sb16_fixture.h"

namespace {

using namespace sb16test;

// The shell's command -v exits with 0 when the tool is found; rc starts at -1 so that a call that
// never sets it reads as missing.
bool have_tool(const char *tool) {
  int rc = -1;
  kvtest::shell_output(std::string("command -v ") + tool + " >/dev/null 2>&1", &rc);
  return rc == 0;
}

// Built from the iterator range, so zero bytes inside a MIDI message are kept.
std::string bytes_of(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// Drives the card through its ports as a guest would: 0x331 and 0x330 for MPU commands and data,
// 0x333 for the emulator control port, and the address and data pairs of the two OPL chips.
class Midi : public Sb16Machine {
 protected:
  void start_midi(int midimode, const std::string &file) {
    sb16_options_t o;
    o.midimode = midimode;
    o.midifile = file;
    start(o);
  }
  void data(std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) out(0x330, b);
  }
  void emul(std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) out(0x333, b);
  }
  std::string emul_answers() {
    std::string s;
    // Reading the port is what takes bytes out of the buffer, so the loop ends when the answer is
    // used up. The bound of 80 ends it even if the buffer stops draining.
    for (int i = 0; i < 80 && card->emuldata.datain.bytes(); i++) s.push_back((char)in(0x333));
    return s;
  }
  int line() { return (thePic->s.master_pic.IRQ_in >> card->currentirq) & 1; }
  // Chip 0 is reached through the AdLib ports and chip 1 through the card's own second pair. The
  // register number has to be written before its value.
  void opl(int chip, uint8_t reg, uint8_t v) {
    out(chip ? 0x222 : 0x388, reg);
    out(chip ? 0x223 : 0x389, v);
  }
  // Call it after stop() or the close command, when the track length and the end of the track are
  // in the file.
  std::string midicsv(const std::string &file) {
    int rc = -1;
    std::string csv = kvtest::shell_output("midicsv '" + path(file) + "' 2>&1", &rc);
    EXPECT_EQ(0, rc) << csv;
    return csv;
  }
};

TEST_F(Midi, MpuPortsAndEventsReadBackThroughMidicsv) {
  if (!have_tool("midicsv")) GTEST_SKIP() << "midicsv is not installed (scripts/install-deps)";
  start_midi(2, "mpu.mid");
  EXPECT_EQ(0x00, in(0x331));  // the start-up acknowledge waits
  EXPECT_EQ(0xFE, in(0x330));
  EXPECT_EQ(0x80, in(0x331));
  EXPECT_EQ(0xFF, in(0x330));

  out(0x331, 0x3F);
  EXPECT_EQ(1u, card->mpu401.uartmode);
  EXPECT_EQ(1, line());
  // Bit 0x04 of register 0x82 is the MPU's pending interrupt; reading the data port clears that
  // bit and leaves the 0x40 alone.
  EXPECT_EQ(0x44, card->mixer.reg[0x82]);
  EXPECT_EQ(0xFE, in(0x330));  // acknowledges the interrupt too
  EXPECT_EQ(0, line());
  EXPECT_EQ(0x40, card->mixer.reg[0x82]);

  data({0x90, 0x3C, 0x7F, 0x3C, 0x00});  // no running status: the second pair is dropped
  // One MIDI tick lasts 1302 microseconds, so this puts the next event at tick 10 and the wait
  // after it moves the following ones to tick 15.
  advance_usec(10 * 1302);
  data({0xF0, 0x41, 0x10, 0xF7});
  advance_usec(5 * 1302);
  // Controllers 0 and 32 select the bank's high and low part and 0xC1 the program, all on channel
  // 1. The card tracks them per channel, and the remapping further down relies on that.
  data({0xB1, 0x00, 0x02, 0xB1, 0x20, 0x03, 0xC1, 0x07});
  EXPECT_EQ(2, card->mpu401.bankmsb[1]);
  EXPECT_EQ(3, card->mpu401.banklsb[1]);
  EXPECT_EQ(7, card->mpu401.program[1]);

  // Outside UART mode a 0x3F on the data port is the command.
  out(0x331, 0xFF);
  // The reset leaves UART mode and also forgets the programs the channels had.
  EXPECT_EQ(0u, card->mpu401.uartmode);
  EXPECT_EQ(0, card->mpu401.program[1]);
  out(0x330, 0x3F);
  EXPECT_EQ(1u, card->mpu401.uartmode);
  out(0x331, 0xFF);
  in(0x330);
  in(0x330);

  // A prefix lets one event through; the next byte is a command again.
  out(0x331, 0xD0);
  data({0xC0, 0x05});
  EXPECT_EQ(0u, card->mpu401.singlecommand);
  data({0xC0});  // taken as an unknown command
  EXPECT_NE(std::string::npos, card_log().find("MPU cmd: unknown command c0 ignored"));

  // A remap of program 5 to 9 answers FE 02 and acts on any channel.
  emul({3, 5, 9});
  EXPECT_EQ(bytes_of({0xFE, 0x02}), emul_answers());
  out(0x331, 0x3F);
  advance_usec(20 * 1302);
  data({0xC3, 0x05});
  // The file gets both the original change to 5 and the remapped one to 9, at the same tick 35 =
  // 15 + 20.
  EXPECT_EQ(9, card->mpu401.program[3]);
  stop();
  EXPECT_EQ(
      "0, 0, Header, 0, 1, 384\n"
      "1, 0, Start_track\n"
      "1, 0, Tempo, 500000\n"
      "1, 0, Time_signature, 4, 2, 24, 8\n"
      "1, 0, Note_on_c, 0, 60, 127\n"
      "1, 10, System_exclusive, 3, 65, 16, 247\n"
      "1, 15, Control_c, 1, 0, 2\n"
      "1, 15, Control_c, 1, 32, 3\n"
      "1, 15, Program_c, 1, 7\n"
      "1, 15, Program_c, 0, 5\n"
      "1, 35, Program_c, 3, 5\n"
      "1, 35, Program_c, 3, 9\n"
      "1, 35, End_track\n"
      "0, 0, End_of_file\n",
      midicsv("mpu.mid"));
  // Both bytes of the dropped pair lack a status byte; the log line for the first, 3C, proves that
  // it was refused and not taken as a second note.
  EXPECT_NE(std::string::npos, card_log().find("Midi data 3c received, but no command pending?"));
}

// Uses the raw file mode, where the bytes appear without deltas, so the order in which events are
// sent can be read directly.
TEST_F(Midi, IncompleteEventIsSentBeforeTheNext) {
  start_midi(3, "raw.mid");
  out(0x331, 0x3F);
  data({0x90, 0x3C, 0x80, 0x3C, 0x40});
  data({0xF0, 0x7E});
  out(0x331, 0xE0);  // a command waiting for its argument
  out(0x330, 0x01);  // the argument; unknown, acknowledged
  data({0xF7});
  stop();
  // The 0x80 status pushes out 90 3C with its one data byte. The sysex survives the command and
  // argument in its middle, and neither gets into it: 7E and F7 are its data, hence the length
  // byte 02.
  EXPECT_EQ(bytes_of({0x90, 0x3C, 0x80, 0x3C, 0x40, 0xF0, 0x02, 0x7E, 0xF7}),
            kvtest::read_file(path("raw.mid")));
  EXPECT_NE(std::string::npos, card_log().find("Midi command 90 incomplete, has 1 of 2 bytes."));
  EXPECT_NE(std::string::npos, card_log().find("MPU cmd: unknown command e0 ignored"));
}

TEST_F(Midi, OplDetectionTimersAndStatus) {
  start_midi(3, "opl.mid");
  EXPECT_EQ(0x00, in(0x388));
  // Register 4 is written in the order a detection routine uses: 0x60 masks both timers, 0x80
  // clears the flags, and 0x21 starts timer 1 with timer 2 masked.
  opl(0, 0x04, 0x60);
  opl(0, 0x04, 0x80);
  opl(0, 0x02, 0xFF);
  opl(0, 0x04, 0x21);
  EXPECT_EQ(1, card->opl.timer_running);
  advance_usec(80);
  // With a preset of 0xFF the flag is still clear after the first 80 microseconds and is seen
  // after the second.
  EXPECT_EQ(0x00, in(0x388));
  advance_usec(80);
  EXPECT_EQ(0xC0, in(0x388));
  EXPECT_EQ(0xC0, in(0x228));
  EXPECT_EQ(0x00, in(0x222));  // the other chip
  opl(0, 0x04, 0x60);
  // 0x60 has no start bits, so it stops the timer, but the flag stays up until the 0x80 write.
  EXPECT_EQ(0, card->opl.timer_running);
  opl(0, 0x04, 0x80);
  EXPECT_EQ(0x00, in(0x388));

  // A preset of 0 expires on every tick. Chip 1's register 4 is its timer
  // control only in dual mode.
  emul({9, 2});
  opl(1, 0x02, 0x00);
  opl(1, 0x04, 0x80);
  opl(1, 0x04, 0x01);
  advance_usec(80);
  EXPECT_EQ(0xC0, in(0x222));
  // Clearing the flags does not stop the timer: without a new start the flag is back one tick
  // later.
  opl(1, 0x04, 0x80);
  advance_usec(80);
  EXPECT_EQ(0xC0, in(0x222));
  // A masked timer expires without a flag.
  opl(1, 0x04, 0x41);
  opl(1, 0x04, 0x80);
  advance_usec(800);
  // 800 microseconds are ten ticks of the timer, all of them without a flag because bit 0x40 masks
  // it.
  EXPECT_EQ(0x00, in(0x222));
}

TEST_F(Midi, OplNotesAndChannels) {
  start_midi(3, "notes.mid");
  struct freq_case_t {
    uint16_t fnum;
    int block;
    uint32_t mhz;
    uint8_t note;
  };
  // The frequency is fnum * 49716 / 2^(20 - block) Hz: 0x244 = 580 in block 4 gives 439.991 Hz.
  // The note is rounded down, so just under 440 Hz is 68 and not 69, and 275.373 Hz, between notes
  // 60 and 61, is 60. 0.047 Hz lies below the lowest note and stays at 0.
  const std::vector<freq_case_t> freqs = {
      {0x244, 4, 439991, 68}, {0x16B, 4, 275373, 60}, {0x001, 0, 47, 0}};
  for (const auto &f : freqs) {
    SCOPED_TRACE(f.fnum);
    opl(0, 0xA8, (uint8_t)f.fnum);
    // The high register holds the block in bits 2 to 4 and the top two bits of fnum: block 4 with
    // 0x244 gives 0x12. Bit 0x20, key on, is left clear, so the frequency is computed but no note
    // starts.
    opl(0, 0xB8, (uint8_t)(f.block << 2 | f.fnum >> 8));
    EXPECT_EQ(f.mhz, card->opl.chan[8].afreq);
    EXPECT_EQ(f.note, card->opl.chan[8].midinote);
  }
  EXPECT_EQ(0u, card->opl.chan[8].midion);

  // Eleven channels sound: MIDI channel 10 is kept for the drums.
  opl(0, 0x40, 0x10);  // channel 0's level: velocity 127
  for (int ch = 0; ch < 9; ch++) {
    opl(0, (uint8_t)(0xA0 + ch), 0x44);
    opl(0, (uint8_t)(0xB0 + ch), 0x32);  // block 4, key on
  }
  for (int ch = 0; ch < 2; ch++) {
    opl(1, (uint8_t)(0xA0 + ch), 0x6B);
    opl(1, (uint8_t)(0xB0 + ch), 0x31);
  }
  opl(0, 0xB0, 0x32);  // still on: nothing
  opl(0, 0xB0, 0x12);  // key off
  // 255 marks an OPL channel that has no MIDI channel yet. Counting from 0, the channels are
  // handed out in order with 10 left out, so the eleventh one to sound gets 11.
  EXPECT_EQ(255, card->opl.chan[11].midichan);
  EXPECT_EQ(11, card->opl.chan[10].midichan);
  opl(0, 0xBD, 0x20);
  opl(0, 0x06, 0x01);
  opl(1, 0x05, 0x01);
  // The repeat must not switch modes again; the log is checked for a single message below.
  opl(1, 0x05, 0x01);
  EXPECT_EQ(opl3, card->opl.mode);
  stop();
  std::vector<uint8_t> expect = {0x90, 68, 127};
  // Only channel 0 had its level set, so the other notes go out with velocity 0.
  for (uint8_t m = 1; m < 9; m++) expect.insert(expect.end(), {(uint8_t)(0x90 | m), 68, 0});
  expect.insert(expect.end(), {0x99, 60, 0, 0x9B, 60, 0, 0x80, 68, 0});
  EXPECT_EQ(bytes_of(expect), kvtest::read_file(path("notes.mid")));
  const std::string cl = card_log();
  EXPECT_EQ(std::string::npos, cl.find("unknown OPL(0) register bd"));
  EXPECT_NE(std::string::npos, cl.find("Attempt to write 01 to unknown OPL(0) register 06"));
  EXPECT_EQ(1u, kvtest::count_of(cl, "OPL3 mode enabled"));
}

TEST_F(Midi, ControlPortCommandsAndAnswers) {
  start_midi(0, "");
  EXPECT_EQ(0xFE, in(0x333));
  EXPECT_EQ(0x00, in(0x333));
  EXPECT_NE(std::string::npos, card_log().find("(3) emulator port not ready - no data in buffer"));

  // Command 5 asks for the information slot named by its argument. The answer starts with the
  // acknowledge byte FE.
  emul({5, 0});
  EXPECT_EQ(std::string("\xFE") + "SB16 Emulator for Kavro\n", emul_answers());
  EXPECT_EQ(0x00, in(0x333));

  emul({10});
  emul({12});  // unknown: the answers stay
  EXPECT_EQ(bytes_of({0xFE, 0x55}), emul_answers());
  EXPECT_NE(std::string::npos, card_log().find("emulator command 0c unknown, ignored."));

  emul({10});
  emul({1});  // a new command drops the unread answers
  EXPECT_EQ(bytes_of({0xFE}), emul_answers());

  emul({3, 5, 9});
  EXPECT_EQ(bytes_of({0xFE, 0x02}), emul_answers());
  // 255 means that a field takes no part: this entry matches any bank with program 5 and changes
  // the program alone.
  const kv_sb16_ins_map &e = card->emuldata.remaplist[0];
  EXPECT_EQ(bytes_of({255, 255, 5, 255, 255, 9}),
            bytes_of({e.oldbankmsb, e.oldbanklsb, e.oldprogch, e.newbankmsb, e.newbanklsb,
                      e.newprogch}));
  emul({2, 1, 2, 3, 4});
  EXPECT_EQ(bytes_of({0xFE, 0x04}), emul_answers());
  while (card->emuldata.remaps < KV_SB16_REMAPS) emul({4, 1, 2, 3, 4, 5, 6});
  emul_answers();
  // The list is full, so the command is acknowledged without the second answer byte and the count
  // stays at its limit.
  emul({4, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(bytes_of({0xFE}), emul_answers());
  EXPECT_EQ(KV_SB16_REMAPS, card->emuldata.remaps);
  emul({5, 3});
  // The literal is split because a hex escape takes in every hex digit that follows: \xFE256 would
  // be one oversized character.
  EXPECT_EQ("\xFE" "256 remappings active\n", emul_answers());
  emul({7});
  EXPECT_EQ(0, card->emuldata.remaps);

  emul({5, 4});
  EXPECT_EQ("\xFE" "Resources are A220 I5 D1 H0 T6 P330; Adlib at 388\n", emul_answers());
  emul({5, 5});
  EXPECT_EQ("\xFE" "Current OPL2/3 mode: single OPL2 (OPL3 disabled)\n", emul_answers());
  emul({9, 2});
  EXPECT_EQ(dual, card->opl.mode);
  emul({5, 9});
  EXPECT_EQ("\xFE" "no info. Only slots 0..5 have values.\n", emul_answers());

  emul({8, 1});
  out(0x331, 0xFF);
  // Command 8 with 1 forces UART mode, which now survives the reset that ended it in the other
  // test.
  EXPECT_EQ(1u, card->mpu401.uartmode);
  emul({5, 1});
  EXPECT_EQ("\xFE" "UART mode=1 (force=1)\n", emul_answers());
  emul({0});
  EXPECT_EQ(bytes_of({0xFE}), emul_answers());
}

TEST_F(Midi, CloseCommandFinishesBothFilesMidRun) {
  sb16_options_t o;
  o.midimode = 2;
  o.midifile = "early.mid";
  o.wavemode = 2;
  o.wavefile = "early.voc";
  start(o);
  out(0x331, 0x3F);
  data({0x90, 0x40, 0x60});
  // The format is set directly on the card since no guest programs the DSP here; it has to be in
  // place before the packet is sent.
  card->dsp.dma.samplerate = 11025;
  card->dsp.dma.bits = 8;
  card->start_wave_output();
  card->dsp.dma.chunkindex = 1102;
  card->dsp_sendwavepacket();
  emul({6});
  EXPECT_EQ(0, card->midimode);
  EXPECT_EQ(0, card->wavemode);
  EXPECT_EQ(nullptr, card->midifile);
  EXPECT_EQ(nullptr, card->wavefile);
  data({0x80, 0x40, 0x00});  // dropped now
  // Both files are read while the machine still runs, which shows that the command itself finished
  // them; the comparison after stop() shows that the shutdown does not add a second ending.
  const std::string mid = kvtest::read_file(path("early.mid"));
  const std::string voc = kvtest::read_file(path("early.voc"));
  stop();
  EXPECT_EQ(mid, kvtest::read_file(path("early.mid")));  // nothing written after
  EXPECT_EQ(voc, kvtest::read_file(path("early.voc")));
  // File header 26, block header 4 + 12, samples 1102 and terminator 1: 1145 bytes. The samples
  // last 1102 / 11025 = 0.099955 seconds.
  EXPECT_EQ(26u + 16 + 1102 + 1, voc.size());
  if (!have_tool("midicsv") || !have_tool("soxi")) GTEST_SKIP() << "midicsv or sox missing";
  std::string csv = midicsv("early.mid");
  EXPECT_NE(std::string::npos, csv.find("1, 0, Note_on_c, 0, 64, 96\n1, 0, End_track\n")) << csv;
  EXPECT_EQ("11025\n", kvtest::shell_output("soxi -r '" + path("early.voc") + "' 2>&1"));
  EXPECT_NE(std::string::npos,
            kvtest::shell_output("sox '" + path("early.voc") + "' -n stat 2>&1").find("0.099955"));
}

}  // namespace
