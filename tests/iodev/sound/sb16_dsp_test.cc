// The sound card's DSP on the in-process machine: the command and answer
// protocol through its ports, and DMA transfers with the real DMA and
// interrupt controllers, programmed as a driver does, while emulated time
// advances: pacing, block ends, packets in the wave file, auto-init,
// recording, and the host back-end configured per playback.
#include <fcntl.h>
#include <linux/soundcard.h>

#include <string>
#include <vector>

#include "iodev/sound/soundlnx.h"
#include "sb16_fixture.h"

namespace {

using namespace sb16test;

// Plays the part of a driver: it programs the DMA controller, sends commands to the DSP and lets
// emulated time pass. The helpers reach memory and the interrupt controller directly, so that
// results are seen without going through the card.
class Dsp : public Sb16Machine {
 protected:
  // The default mode writes the played bytes to the file without a header, so they can be compared
  // directly with the memory they came from.
  void start_dsp(int wavemode = 3, const std::string &wavefile = "dsp.raw") {
    sb16_options_t o;
    o.wavemode = wavemode;
    o.wavefile = wavefile;
    start(o);
    out(0xD4, 0x00);  // the cascade unmasked, as the firmware leaves it
  }
  // One list may hold several commands with their arguments, since the DSP itself knows how many
  // bytes each command takes.
  void cmd(std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) out(0x22C, b);
  }
  // Looks at the request input of the first interrupt controller, so it works for lines below 8
  // and does not depend on masks or on an interrupt being served.
  int line() { return (thePic->s.master_pic.IRQ_in >> card->currentirq) & 1; }
  // A driver's channel set-up: mode (single, read or write transfer,
  // auto-init), address and count in units of the channel.
  void program(unsigned ch, uint8_t mode, uint32_t addr, uint16_t count) {
    program_dma_channel(ch, mode, addr, count);
  }
  void fill(uint32_t addr, const std::string &bytes) {
    kv_mem.writePhysicalPage(nullptr, addr, (unsigned)bytes.size(), (uint8_t *)bytes.data());
  }
  std::string peek(uint32_t addr, unsigned n) {
    std::string s(n, '\0');
    kv_mem.readPhysicalPage(nullptr, addr, n, (uint8_t *)&s[0]);
    return s;
  }
  // Emulated time in microsecond steps, the processor granting the bus
  // whenever it is asked; returns the units moved. Stops after `units`
  // units or after limit_us.
  unsigned run(unsigned units, uint64_t limit_us) {
    // The limit on units is tested once per microsecond, whereas the bus is granted for as long as
    // it is asked for. Each grant counts as one unit, a byte or a word depending on the channel.
    unsigned moved = 0;
    for (uint64_t t = 0; t < limit_us && moved < units; t++) {
      kv_pc_system.tickn(1);
      while (kv_pc_system.get_HRQ()) {
        DEV_dma_raise_hlda();
        moved++;
      }
    }
    return moved;
  }
  // The term i * 13 alone repeats after 256 bytes. Adding i >> 8 shifts each such stretch by one,
  // so data taken from the wrong 256-byte stretch does not compare equal.
  static std::string pattern(unsigned n, unsigned seed) {
    std::string s;
    for (unsigned i = 0; i < n; i++) s.push_back((char)(i * 13 + seed + (i >> 8)));
    return s;
  }
};

// ------------------------------------------------------ commands, answers

struct step_t {
  char op;  // 'o' write, 'i' read and expect
  uint16_t port;
  uint8_t value;
};

struct script_t {
  const char *name;
  std::vector<step_t> steps;
};

TEST_F(Dsp, CommandsAndAnswersThroughThePorts) {
  // Status reads have bit 7 set while an answer waits, hence 0xFF against 0x7F, and reading an
  // empty queue repeats the last byte. Commands that expect an argument take the next byte
  // whatever it is: after 0x0E, the value 0xE1 is a register number and not the version request.
  // The identification answers the complement, 0xA5 for 0x5A.
  const std::vector<script_t> scripts = {
      {"start-up answer",
       {{'i', 0x22E, 0xFF}, {'i', 0x22A, 0xAA}, {'i', 0x22E, 0x7F}, {'i', 0x22A, 0xAA},
        {'i', 0x22C, 0x7F}}},
      {"reset 1 then 0", {{'o', 0x226, 1}, {'o', 0x226, 0}, {'i', 0x22E, 0xFF}, {'i', 0x22A, 0xAA}}},
      {"a lone 0 only stores", {{'o', 0x226, 0}, {'i', 0x22E, 0x7F}}},
      {"version", {{'o', 0x22C, 0xE1}, {'i', 0x22A, 4}, {'i', 0x22A, 5}, {'i', 0x22A, 5}}},
      {"identification", {{'o', 0x22C, 0xE0}, {'o', 0x22C, 0x5A}, {'i', 0x22A, 0xA5}}},
      {"argument taken from a command byte",
       {{'o', 0x22C, 0x0E}, {'o', 0x22C, 0xE1}, {'o', 0x22C, 0x55}, {'i', 0x22E, 0x7F},
        {'o', 0x22C, 0x0F}, {'o', 0x22C, 0xE1}, {'i', 0x22A, 0x55}}},
      {"csp start-up registers",
       {{'o', 0x22C, 0x0F}, {'o', 0x22C, 0x05}, {'i', 0x22A, 0x01}, {'o', 0x22C, 0x0F},
        {'o', 0x22C, 0x09}, {'i', 0x22A, 0xF8}}},
      {"speaker",
       {{'o', 0x22C, 0xD8}, {'i', 0x22A, 0x00}, {'o', 0x22C, 0xD1}, {'o', 0x22C, 0xD8},
        {'i', 0x22A, 0xFF}, {'o', 0x22C, 0xD3}, {'o', 0x22C, 0xD8}, {'i', 0x22A, 0x00}}},
      {"test register", {{'o', 0x22C, 0xE4}, {'o', 0x22C, 0x33}, {'o', 0x22C, 0xE8}, {'i', 0x22A, 0x33}}},
      {"F9 table",
       {{'o', 0x22C, 0xF9}, {'o', 0x22C, 0x0F}, {'i', 0x22A, 0x07}, {'o', 0x22C, 0xF9},
        {'o', 0x22C, 0x37}, {'i', 0x22A, 0x38}, {'o', 0x22C, 0xF9}, {'o', 0x22C, 0x0E},
        {'i', 0x22A, 0xFF}, {'o', 0x22C, 0xF9}, {'o', 0x22C, 0x01}, {'i', 0x22A, 0x00}}},
      {"direct input sample", {{'o', 0x22C, 0x20}, {'i', 0x22A, 0x80}}},
      {"unknown and empty commands answer nothing",
       {{'o', 0x22C, 0x02}, {'o', 0x22C, 0xD0}, {'o', 0x22C, 0xD4}, {'o', 0x22C, 0xD9},
        {'o', 0x22C, 0x04}, {'o', 0x22C, 0x99}, {'i', 0x22E, 0x7F}}},
  };
  // One start serves all the scripts, so registers keep their values from one to the next. Only
  // unread answers are dropped between them.
  start_dsp();
  for (const auto &s : scripts) {
    SCOPED_TRACE(s.name);
    for (size_t i = 0; i < s.steps.size(); i++) {
      const step_t &st = s.steps[i];
      SCOPED_TRACE(i);
      if (st.op == 'o')
        out(st.port, st.value);
      else
        EXPECT_EQ(st.value, in(st.port));
    }
    while (card->dsp.dataout.bytes()) in(0x22A);
  }
  EXPECT_NE(std::string::npos, card_log().find("(3) unknown DSP command 2, ignored"));
  EXPECT_EQ(0, card->dsp.dma.mode);  // 0x99 was the argument of 0x04
}

TEST_F(Dsp, RateAndTimeConstant) {
  start_dsp();
  cmd({0x40, 0xA5});
  // The byte is the upper half of the constant. The rate follows as 256000000 / (65536 - 0xA500) =
  // 256000000 / 23296 = 10989.
  EXPECT_EQ(0xA500, card->dsp.dma.timeconstant);
  EXPECT_EQ(10989, card->dsp.dma.samplerate);
  cmd({0x41, 0xAC, 0x44});
  // The rate arrives high byte first: 0xAC44 is 44100. The constant is worked out backwards:
  // 256000000 / 44100 is cut to 5804, and 65536 - 5804 = 0xE954.
  EXPECT_EQ(44100, card->dsp.dma.samplerate);
  EXPECT_EQ(0xE954, card->dsp.dma.timeconstant);
  cmd({0x42, 0x00, 0x00});  // no time constant for rate 0: the old one stays
  EXPECT_EQ(0, card->dsp.dma.samplerate);
  EXPECT_EQ(0xE954, card->dsp.dma.timeconstant);
  cmd({0x48, 0x34, 0x12});
  // The block length comes low byte first, the opposite order of the rate.
  EXPECT_EQ(0x1234, card->dsp.dma.blocklength);
}

TEST_F(Dsp, TextAnswerAndInterruptRequest) {
  start_dsp();
  // Takes the 0xAA of the start-up reset, so that the text begins with the next byte.
  in(0x22A);
  cmd({0xE3});
  std::string text;
  // 44 characters and the closing zero, which the DSP sends as well. The explicit length in the
  // comparison keeps that zero in the string.
  for (int i = 0; i < 45; i++) text.push_back((char)in(0x22A));
  EXPECT_EQ(std::string("COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.\0", 45), text);
  EXPECT_EQ(0x7F, in(0x22E));

  EXPECT_EQ(0, line());
  cmd({0xF2});
  EXPECT_EQ(1, line());
  // Bit 0 reports the 8-bit interrupt on top of the constant 0x40.
  EXPECT_EQ(0x41, card->mixer.reg[0x82]);
  EXPECT_EQ(0xFF, in(0x22E));  // acknowledges; the 0xAA answer waits
  EXPECT_EQ(0, line());
  EXPECT_EQ(0x40, card->mixer.reg[0x82]);
  EXPECT_EQ(0xAA, in(0x22A));

  // This port acknowledges the 16-bit interrupt. With none raised it still answers, and the card
  // logs the stray acknowledge.
  EXPECT_EQ(0xFF, in(0x22F));
  EXPECT_NE(std::string::npos, card_log().find("16-bit DMA IRQ acknowledged but not active!"));
}

TEST_F(Dsp, MidiUartModeTakesTheDataPortsUntilAReset) {
  start_dsp();
  in(0x22A);
  cmd({0x34});
  EXPECT_EQ(1u, card->dsp.midiuartmode);
  cmd({0xE1});  // MIDI data now, not a command
  // Were it taken as a command, the version would be waiting and the status below would be 0xFF.
  EXPECT_EQ(0u, card->dsp.datain.hascommand());
  EXPECT_EQ(0x7F, in(0x22E));
  out(0x226, 1);
  out(0x226, 0);  // ends the mode only: no 0xAA
  EXPECT_EQ(0u, card->dsp.midiuartmode);
  EXPECT_EQ(0x7F, in(0x22E));
  // The same byte is a command again and answers the major version.
  cmd({0xE1});
  EXPECT_EQ(0x04, in(0x22A));
}

// ------------------------------------------------------------ transfers

struct play_case_t {
  const char *name;
  uint8_t mixer81;               // channel selection
  std::vector<uint8_t> rate;     // rate command
  std::vector<uint8_t> start;    // the transfer command
  unsigned channel;              // the channel the driver programs
  uint16_t dma_count;            // its count, in units
  int bps;
  int32_t timer;                 // microseconds per unit
  uint16_t count;                // the card's count at the start
  // Both counts are one less than the number of units, as the block ends when the count passes
  // zero.
  unsigned units;                // units until the block ends
  unsigned bytes;                // bytes played
  uint8_t status_bit;            // mixer 0x82
  int mode;                      // 1 single-cycle, 2 auto-init
};

TEST_F(Dsp, PlaybackPacingAndBlockEnd) {
  // The period is the time of a unit, cut to whole microseconds: 1000000 / 22050 gives 45. At
  // 44100 Hz with 4 bytes a sample, a word lasts 11 and a byte 5. The length in the command counts
  // stereo samples: 0x0FFF means 4096, which makes 8192 words on channel 5 but 16384 bytes on
  // channel 1, and the card's count is one less.
  const std::vector<play_case_t> cases = {
      {"8-bit mono", 0x02, {0x41, 0x56, 0x22}, {0x14, 0xFF, 0x03}, 1, 1023, 1, 45, 1023, 1024,
       1024, 0x01, 1},
      {"16-bit stereo on channel 5", 0x22, {0x41, 0xAC, 0x44}, {0xB6, 0x30, 0xFF, 0x0F}, 5, 8191,
       4, 11, 8191, 8192, 16384, 0x02, 2},
      {"16-bit stereo on the 8-bit channel", 0x02, {0x41, 0xAC, 0x44}, {0xB6, 0x30, 0xFF, 0x0F},
       1, 16383, 4, 5, 16383, 16384, 16384, 0x02, 2},
      {"rate 0 plays at 10752", 0x02, {0x41, 0x00, 0x00}, {0x14, 0x0F, 0x00}, 1, 15, 1, 93, 15,
       16, 16, 0x01, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_dsp();
    // With the answer taken, the acknowledge further down reads 0x7F; a byte still waiting would
    // make it 0xFF.
    in(0x22A);
    mixer_write(0x81, c.mixer81);
    const uint32_t addr = 0x20000;
    std::string data = pattern(c.bytes, c.channel);
    fill(addr, data);
    // The channel is made ready before the command, since the card asks for data once the transfer
    // starts.
    program(c.channel, 0x48, addr, c.dma_count);  // single, memory to device
    cmd(c.rate);
    uint64_t t0 = kv_pc_system.time_usec();
    cmd(c.start);
    EXPECT_EQ(c.bps, card->dsp.dma.bps);
    EXPECT_EQ(c.timer, card->dsp.dma.timer);
    EXPECT_EQ(c.count, card->dsp.dma.count);
    EXPECT_EQ(c.mode, card->dsp.dma.mode);
    // One unit short of the block: the interrupt must not come early.
    EXPECT_EQ(c.units - 1, run(c.units - 1, 1000000));
    EXPECT_EQ(0, line());
    EXPECT_EQ(1u, run(1, 1000));
    uint64_t took = kv_pc_system.time_usec() - t0;
    // The lower bound is the full length at the set pace, the upper one allows a single extra
    // period and two microseconds. For the first case that is 46080 up to 46127.
    EXPECT_GE(took, (uint64_t)c.timer * c.units);
    EXPECT_LT(took, (uint64_t)c.timer * c.units + c.timer + 2);
    EXPECT_EQ(1, line());
    EXPECT_EQ(0x40 | c.status_bit, card->mixer.reg[0x82]);
    if (c.mode == 1) {
      EXPECT_EQ(0, card->dsp.dma.mode);
      EXPECT_EQ(0u, run(1, 1000));  // the timer stopped
    } else {
      EXPECT_EQ(c.count, card->dsp.dma.count);  // reloaded for the next block
      // Auto-init would carry on with another block, and its bytes would end up in the file.
      card->dsp_disabledma();
    }
    // The acknowledge of its width lowers the line.
    EXPECT_EQ(c.status_bit == 1 ? 0x7F : 0xFF, in(c.status_bit == 1 ? 0x22E : 0x22F));
    EXPECT_EQ(0, line());
    stop();
    // Read after the stop, since a playback shorter than a full packet may still be held by the
    // card until then. Comparing with == keeps binary data out of the failure message.
    EXPECT_TRUE(data == kvtest::read_file(path("dsp.raw")))
        << kvtest::read_file(path("dsp.raw")).size() << " bytes played";
  }
}

TEST_F(Dsp, AutoInitInterruptsPerBlockAndSendsFullPackets) {
  start_dsp();
  in(0x22A);
  const uint32_t addr = 0x30000;
  // Twice as long as the channel's 8 KiB. The second half must not be heard, because the
  // controller starts again at the address.
  std::string data = pattern(16384, 3);
  fill(addr, data);
  program(1, 0x58, addr, 8191);  // auto-init over 8 KiB
  // Three commands in a row: the rate 22050, a block length of 0x07FF + 1 = 2048 bytes, and the
  // start of auto-init playback.
  cmd({0x41, 0x56, 0x22, 0x48, 0xFF, 0x07, 0x1C});
  EXPECT_EQ(2, card->dsp.dma.mode);
  std::string raw = path("dsp.raw");
  for (int block = 1; block <= 8; block++) {
    SCOPED_TRACE(block);
    EXPECT_EQ(2047u, run(2047, 200000));
    EXPECT_EQ(0, line());
    EXPECT_EQ(1u, run(1, 1000));
    EXPECT_EQ(1, line());
    EXPECT_EQ(0x41, card->mixer.reg[0x82]);
    EXPECT_EQ(2047, card->dsp.dma.count);
    EXPECT_EQ(0x7F, in(0x22E));
    EXPECT_EQ(0, line());
    // Empties the stream's buffer, or the size on disk would lag behind what the card has written.
    fflush(card->wavefile);
    // The division is meant to cut: packets hold 8192 bytes, so the file stays empty for blocks 1
    // to 3 and grows with blocks 4 and 8.
    EXPECT_EQ((size_t)(block / 4) * 8192, kvtest::read_file(raw).size());
  }
  // Exit auto-init: the block ends now as single-cycle.
  run(100, 10000);
  // The command comes after 100 bytes of the ninth block. The interrupt follows at once, and those
  // bytes still reach the file as a short packet, hence the 100 in the size.
  cmd({0xDA});
  EXPECT_EQ(0, card->dsp.dma.mode);
  EXPECT_EQ(1, line());
  EXPECT_EQ(0u, run(1, 1000));
  stop();
  std::string played = kvtest::read_file(raw);
  ASSERT_EQ(16384u + 100, played.size());
  EXPECT_TRUE(played.substr(0, 8192) == data.substr(0, 8192));
  EXPECT_TRUE(played.substr(8192, 8192) == data.substr(0, 8192));  // the channel wrapped
}

TEST_F(Dsp, PauseAndContinueHoldTheTransfer) {
  start_dsp();
  const uint32_t addr = 0x20000;
  fill(addr, pattern(64, 1));
  program(1, 0x48, addr, 63);
  cmd({0x41, 0x56, 0x22, 0x14, 0x3F, 0x00});
  EXPECT_EQ(10u, run(10, 10000));
  cmd({0xD0});
  // Far longer than a unit lasts, yet nothing moves, while the mode shows that the transfer is
  // only held.
  EXPECT_EQ(0u, run(1, 5000));
  EXPECT_EQ(1, card->dsp.dma.mode);
  cmd({0xD4});
  // 64 - 10 = 54 units are left. Asking for 64 shows that the transfer ends by itself at the right
  // place.
  EXPECT_EQ(54u, run(64, 10000));
  EXPECT_EQ(0, card->dsp.dma.mode);
  EXPECT_EQ(1, line());
}

TEST_F(Dsp, RecordingAnswersSilence) {
  struct rec_case_t {
    const char *name;
    uint8_t mixer81;
    std::vector<uint8_t> start;
    unsigned channel;
    uint16_t dma_count;
    unsigned bytes;
    std::string silence;  // two bytes of it
  };
  // Silence is the middle of the sample range: 0x80 for unsigned bytes, 0 for signed words and
  // 0x8000 for unsigned words, stored low byte first as 00 80. The strings with zeros need their
  // length given, or they would end at the first one.
  const std::vector<rec_case_t> cases = {
      {"8-bit unsigned", 0x02, {0x24, 0xFF, 0x00}, 1, 255, 256, "\x80\x80"},
      {"16-bit signed", 0x22, {0xB8, 0x10, 0xFF, 0x00}, 5, 255, 512, std::string("\0\0", 2)},
      {"16-bit unsigned", 0x22, {0xB8, 0x00, 0x7F, 0x00}, 5, 127, 256, std::string("\0\x80", 2)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_dsp();
    mixer_write(0x81, c.mixer81);
    const uint32_t addr = 0x40000;
    // Sixteen bytes more than the recording are filled, and they must still be 0xAA afterwards. A
    // transfer running too far would overwrite them.
    fill(addr, std::string(c.bytes + 16, '\xAA'));
    program(c.channel, 0x44, addr, c.dma_count);  // single, device to memory
    cmd({0x41, 0x56, 0x22});
    cmd(c.start);
    EXPECT_EQ(0u, card->dsp.dma.output);
    run(100000, 100000);
    EXPECT_EQ(0, card->dsp.dma.mode);
    EXPECT_EQ(1, line());
    std::string got = peek(addr, c.bytes + 16);
    std::string expect;
    for (unsigned i = 0; i < c.bytes / 2; i++) expect += c.silence;
    expect += std::string(16, '\xAA');
    // Finds the first byte that differs. If the strings are equal it stops at their length, so one
    // number shows both success and the place of a failure.
    size_t diff = 0;
    while (diff < got.size() && diff < expect.size() && got[diff] == expect[diff]) diff++;
    EXPECT_EQ(expect.size(), diff) << "first difference, got " << std::hex
                                   << (diff < got.size() ? (int)(uint8_t)got[diff] : -1);
    EXPECT_NE(std::string::npos, card_log().find("DMA reads not supported. Returning silence."));
    stop();
    EXPECT_EQ("", kvtest::read_file(path("dsp.raw")));  // a recording plays nothing
  }
}

TEST_F(Dsp, ResetDuringATransferEndsItAndAnswersAA) {
  start_dsp();
  in(0x22A);
  fill(0x20000, pattern(4096, 0));
  program(1, 0x58, 0x20000, 4095);
  cmd({0x41, 0x56, 0x22, 0x48, 0xFF, 0x0F, 0x1C});
  // Well inside the block of 4096, so no interrupt is due and the reset hits a running transfer.
  run(100, 10000);
  out(0x226, 1);
  out(0x226, 0);
  EXPECT_EQ(0, card->dsp.dma.mode);
  EXPECT_EQ(0u, card->dsp.irqpending);
  EXPECT_EQ(0u, run(1, 1000));
  // Unlike the reset that leaves MIDI mode, this one also gives the usual answer.
  EXPECT_EQ(0xAA, in(0x22A));
  EXPECT_NE(std::string::npos, card_log().find("DSP reset: DMA aborted"));
}

TEST_F(Dsp, VocFileGetsSoundAndSilenceBlocks) {
  start_dsp(2, "dsp.voc");
  in(0x22A);
  std::string data = pattern(32, 9);
  fill(0x20000, data);
  program(1, 0x48, 0x20000, 31);
  cmd({0x40, 0xD3});  // 256000000 / (65536 - 0xD300) = 22222 Hz
  cmd({0x14, 0x1F, 0x00});
  run(32, 10000);
  cmd({0x80, 0x10, 0x00});  // 17 samples of silence
  // The file is read after the card has closed it, as the last byte expected is the block that
  // ends the file.
  stop();
  std::string f = kvtest::read_file(path("dsp.voc"));
  // The file header, a block header with 12 bytes of format and 32 of sound, a block header with 3
  // bytes of silence, and the end mark.
  ASSERT_EQ(26u + 4 + 12 + 32 + 4 + 3 + 1, f.size());
  // Block type 9 with the length 0x2C = 12 + 32, then the rate 0x56CE = 22222, 8 bits and one
  // channel.
  EXPECT_EQ(std::string("\x09\x2C\x00\x00\xCE\x56\x00\x00\x08\x01\x00\x00", 12), f.substr(26, 12));
  EXPECT_TRUE(data == f.substr(26 + 16, 32));
  // Block type 3 with 3 bytes: the length, stored as 16 for 17 samples, and the upper byte of the
  // time constant. The final zero is the end mark.
  EXPECT_EQ(std::string("\x03\x03\x00\x00\x10\x00\xD3\x00", 8), f.substr(26 + 48));
}

// The back-end is started for every playback and reconfigures on a change.
std::vector<std::string> host_calls;
int rec_open(const char *, int) {
  host_calls.push_back("open");
  return 9;
}
// Only the rate is recorded. Other requests succeed with their argument unchanged, which tells the
// back-end that its wish was granted.
int rec_ioctl(int, unsigned long request, int *arg) {
  if (request == SNDCTL_DSP_SPEED) host_calls.push_back("speed " + std::to_string(*arg));
  return 0;
}
// Reports the whole packet as taken, so one write is one entry.
ssize_t rec_write(int, const void *, size_t n) {
  host_calls.push_back("write " + std::to_string(n));
  return (ssize_t)n;
}
int rec_close(int) {
  host_calls.push_back("close");
  return 0;
}
FILE *rec_fopen(const char *, const char *) { return nullptr; }

TEST_F(Dsp, BackEndConfiguredPerPlaybackWhenItsParametersChange) {
  host_calls.clear();
  // Replaced before the card starts, so that opening the device already goes to the recorder.
  kv_sound_linux_sys = {rec_open, rec_ioctl, rec_write, rec_close, rec_fopen};
  start_dsp(1, "/dev/dsp-test");
  in(0x22A);
  fill(0x20000, pattern(16, 0));
  // The third rate equals the second, so that playback must not set the speed again.
  const std::vector<std::vector<uint8_t>> rates = {
      {0x41, 0x56, 0x22}, {0x41, 0xAC, 0x44}, {0x41, 0xAC, 0x44}};
  for (const auto &r : rates) {
    program(1, 0x48, 0x20000, 15);
    cmd(r);
    cmd({0x14, 0x0F, 0x00});
    EXPECT_EQ(16u, run(16, 10000));
    // Acknowledges the block's interrupt before the next playback is set up.
    in(0x22E);
  }
  stop();
  // Put back only after the stop, whose close has to be recorded too.
  kv_sound_linux_sys = kv_sound_linux_host;
  // One open and one close for three playbacks, and two speed settings for two different rates.
  EXPECT_EQ(std::vector<std::string>({"open", "speed 22050", "write 16", "speed 44100",
                                      "write 16", "write 16", "close"}),
            host_calls);
}

}  // namespace
