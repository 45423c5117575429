// The sound card's outputs: Standard MIDI, raw MIDI, VOC and raw wave files
// read back by real readers (midicsv, soxi, sox); the silent back-end; the
// Linux back-end's host calls recorded through its seam; MIDI through the
// Linux back-end into a FIFO; and the failures that switch an output off.
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "iodev/sound/soundlnx.h"
#include "sb16_fixture.h"

namespace {

using namespace sb16test;

// Tells a file that was never created from an empty one, which reading its content might not.
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Used to skip a test when a reader is not installed; the shell's exit status in rc is the answer.
bool have_tool(const char *tool) {
  int rc = -1;
  kvtest::shell_output(std::string("command -v ") + tool + " >/dev/null 2>&1", &rc);
  return rc == 0;
}

// Goes by the vector's length, so the many zero bytes in file headers do not end the string.
std::string bytes_of(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// The length of one MIDI tick in the files: they state 384 ticks per quarter note at 500000
// microseconds, and 500000 / 384 is 1302 rounded down.
const uint32_t MPU_TICK_US = 1302;

// Calls the card's output methods directly, below the ports and the DMA, so that a test decides
// each event and packet itself. The files are complete after stop().
class SoundFiles : public Sb16Machine {
 protected:
  // The status byte carries the channel and is not counted in the length, which covers the data
  // bytes alone.
  void midi(int status, std::vector<uint8_t> data) {
    card->writemidicommand(status, (int)data.size(), data.data());
  }
  // The product is formed in 64 bits, so a large tick count does not overflow before advance_usec
  // splits it up.
  void ticks(uint32_t n) { advance_usec((uint64_t)n * MPU_TICK_US); }
  // One wave packet of n bytes of a known pattern through the card.
  std::string packet(int n, int seed) {
    std::string bytes;
    for (int i = 0; i < n; i++) {
      // Steps by 7 modulo 256; another seed shifts the sequence, so packets that are swapped or
      // repeated do not compare equal.
      uint8_t b = (uint8_t)(i * 7 + seed);
      card->dsp.dma.chunk[i] = b;
      bytes.push_back((char)b);
    }
    // chunkindex is the number of bytes the card takes as the packet, so it must be set after the
    // fill and before the send.
    card->dsp.dma.chunkindex = n;
    card->dsp_sendwavepacket();
    return bytes;
  }
  // Sets the format the next packet is sent with. Bit 0 of format means signed samples, and the
  // bits above it give the ADPCM type.
  void wave_format(int rate, int bits, bool stereo, int format) {
    card->dsp.dma.samplerate = (uint16_t)rate;
    card->dsp.dma.bits = bits;
    card->dsp.dma.stereo = stereo;
    card->dsp.dma.format = format;
  }
};

TEST_F(SoundFiles, StandardMidiFileReadsBackThroughMidicsv) {
  if (!have_tool("midicsv")) GTEST_SKIP() << "midicsv is not installed (scripts/install-deps)";
  sb16_options_t o;
  o.midimode = 2;
  o.midifile = "song.mid";
  start(o);
  ticks(7);  // the first event has delta 0 whenever it comes
  midi(0x90, {60, 127});
  ticks(100);
  midi(0x80, {60, 0});
  ticks(50);
  midi(0xF0, {0x7E, 0x7F, 0xF7});
  midi(0xC1, {5});
  ticks(200);
  // The two data bytes are 7 bits each, low part first: 0x40 << 7 | 0x00 = 8192, the centre
  // position that midicsv prints.
  midi(0xE2, {0x00, 0x40});
  stop();
  int rc = -1;
  std::string csv = kvtest::shell_output("midicsv '" + path("song.mid") + "' 2>&1", &rc);
  ASSERT_EQ(0, rc) << csv;
  // midicsv prints absolute ticks, so the waits add up: 100, 100 + 50 = 150, 150 + 200 = 350. The
  // two events sent without a wait between them share tick 150.
  EXPECT_EQ(
      "0, 0, Header, 0, 1, 384\n"
      "1, 0, Start_track\n"
      "1, 0, Tempo, 500000\n"
      "1, 0, Time_signature, 4, 2, 24, 8\n"
      "1, 0, Note_on_c, 0, 60, 127\n"
      "1, 100, Note_off_c, 0, 60, 0\n"
      "1, 150, System_exclusive, 3, 126, 127, 247\n"
      "1, 150, Program_c, 1, 5\n"
      "1, 350, Pitch_bend_c, 2, 8192\n"
      "1, 350, End_track\n"
      "0, 0, End_of_file\n",
      csv);
  // The sysex length is one variable-length byte before its data.
  std::string file = kvtest::read_file(path("song.mid"));
  // The leading 50 is the delta time of the event; the length 3 counts the closing F7.
  EXPECT_NE(std::string::npos, file.find(bytes_of({50, 0xF0, 0x03, 0x7E, 0x7F, 0xF7})));
}

TEST_F(SoundFiles, SingleNoteFileHasTrackLength23) {
  sb16_options_t o;
  o.midimode = 2;
  o.midifile = "note.mid";
  start(o);
  ticks(100);
  midi(0x93, {0x45, 0x50});
  stop();
  std::string f = kvtest::read_file(path("note.mid"));
  // 14 bytes of file header, 8 of track header and 23 of track.
  ASSERT_EQ(45u, f.size());
  // The track length 23 is the tempo event with 7 bytes, the time signature with 8, the note with
  // 4 and the end of track with 4. 0x0180 is the 384 ticks per quarter and 07 A1 20 the tempo of
  // 500000 microseconds. The note's delta is 00 in spite of the 100 ticks before it.
  const std::vector<uint8_t> head = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0x80,
                                     0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 23, 0x00, 0xFF, 0x51, 0x03,
                                     0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18,
                                     0x08, 0x00, 0x93, 0x45, 0x50, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(bytes_of(head), f);
}

TEST_F(SoundFiles, DeltaTimesAreVariableLengthQuantities) {
  struct vlq_case_t {
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  // Seven bits go into a byte, highest group first, with bit 7 set on all but the last. 128 = 1 *
  // 128 + 0 becomes 81 00. Four bytes hold 28 bits, which is where the last two cases lose their
  // upper part.
  const std::vector<vlq_case_t> cases = {{0, {0x00}},
                                         {0x7F, {0x7F}},
                                         {128, {0x81, 0x00}},
                                         {0x3FFF, {0xFF, 0x7F}},
                                         {0x4000, {0x81, 0x80, 0x00}},
                                         {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
                                         {1u << 28, {0x00}},  // only the low 28 bits
                                         {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  sb16_options_t o;
  // The raw mode adds no header and no deltas of its own, so the file holds just the opening event
  // and the quantities written here.
  o.midimode = 3;
  o.midifile = "vlq.raw";
  start(o);
  midi(0xF8, {});  // opens the file
  std::string expect = bytes_of({0xF8});
  for (const auto &c : cases) {
    card->writedeltatime(c.value);
    expect += bytes_of(c.bytes);
  }
  stop();
  EXPECT_EQ(expect, kvtest::read_file(path("vlq.raw")));
}

TEST_F(SoundFiles, RawMidiFileHasNoHeaderAndNoDeltas) {
  sb16_options_t o;
  o.midimode = 3;
  o.midifile = "raw.mid";
  start(o);
  midi(0x90, {0x3C, 0x7F});
  ticks(300);
  midi(0xF0, {0x7E, 0x7F, 0xF7});
  midi(0xC0, {0x05});
  stop();
  // The sysex is stored with its length byte 03 in the raw file too, and the 300 ticks of waiting
  // leave no trace.
  EXPECT_EQ(bytes_of({0x90, 0x3C, 0x7F, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0xC0, 0x05}),
            kvtest::read_file(path("raw.mid")));
}

TEST_F(SoundFiles, UnopenableMidiFileTurnsMidiOff) {
  sb16_options_t o;
  o.midimode = 2;
  o.midifile = "/nonexistent-dir/x.mid";
  start(o);
  // The file is opened by the first event and not at start-up, so this call is where the failure
  // shows.
  midi(0x90, {1, 2});
  EXPECT_EQ(0, card->midimode);
  EXPECT_NE(std::string::npos,
            card_log().find("(2) Error opening file /nonexistent-dir/x.mid. Midimode disabled."));
  midi(0x90, {1, 2});  // dropped silently now
  // A single message proves that the second event did not try to open the file again.
  EXPECT_EQ(1u, kvtest::count_of(card_log(), "Midimode disabled"));
}

TEST_F(SoundFiles, VocFilesReadBackThroughSox) {
  if (!have_tool("soxi") || !have_tool("sox"))
    GTEST_SKIP() << "sox is not installed (scripts/install-deps)";
  struct voc_case_t {
    const char *name;
    int rate, bits;
    bool stereo;
    int format;
    std::vector<int> packets;
    const char *duration;  // seconds, as sox's statistics give them
  };
  // Each duration is bytes / bytes per frame / rate: 1500 / 22050 = 0.068027, 12288 / 4 / 22050 =
  // 0.139320 and 8192 / 2 / 44100 = 0.092880. Two cases send more than one packet, so sox also has
  // to join blocks.
  const std::vector<voc_case_t> cases = {
      {"8-bit mono", 22050, 8, false, 0, {1000, 500}, "0.068027"},
      {"16-bit stereo", 22050, 16, true, 1, {8192, 4096}, "0.139320"},
      {"16-bit mono", 44100, 16, false, 1, {8192}, "0.092880"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sb16_options_t o;
    o.wavemode = 2;
    // The scratch folder is shared by the cases, so each one writes a file of its own.
    o.wavefile = std::string(c.bits == 8 ? "a" : c.stereo ? "b" : "c") + ".voc";
    start(o);
    wave_format(c.rate, c.bits, c.stereo, c.format);
    card->start_wave_output();
    std::string data;
    int seed = 0;
    // A new seed for each packet makes the order of the blocks visible in the comparison with
    // sox's output.
    for (int n : c.packets) data += packet(n, seed++);
    // The machine has to be gone before sox reads the file, since the terminator is written at the
    // end.
    stop();
    std::string f = path(o.wavefile);
    auto soxi = [&](const char *flag) {
      return kvtest::shell_output(std::string("soxi ") + flag + " '" + f + "' 2>&1");
    };
    EXPECT_EQ(std::to_string(c.rate) + "\n", soxi("-r"));
    EXPECT_EQ(std::string(c.stereo ? "2" : "1") + "\n", soxi("-c"));
    EXPECT_EQ(std::to_string(c.bits) + "\n", soxi("-b"));
    // A VOC header holds no length: sox counts the samples.
    std::string stat = kvtest::shell_output("sox '" + f + "' -n stat 2>&1");
    EXPECT_TRUE(std::regex_search(stat, std::regex(std::string("Length \\(seconds\\): +") +
                                                   c.duration + "\n")))
        << stat;
    int rc = -1;
    std::string raw = kvtest::shell_output("sox -V1 '" + f + "' -t raw - 2>/dev/null", &rc);
    EXPECT_EQ(0, rc);
    // A raw dump in the file's own format changes no sample, so it must equal the packets put
    // together.
    EXPECT_TRUE(raw == data) << "sox gave " << raw.size() << " bytes, packets " << data.size();
  }
}

TEST_F(SoundFiles, VocHeaderAndSoundDataBlocks) {
  sb16_options_t o;
  o.wavemode = 2;
  o.wavefile = "blocks.voc";
  start(o);
  card->start_wave_output();
  // The 8-bit format code follows the ADPCM type in bits 1-3 of the format.
  struct code_case_t {
    int bits, format, code;
  };
  // For 8 bits the ADPCM types 4, 3 and 2 map to codes 1, 2 and 3, and other types to 0; in the
  // sixth case the bits of 0x81 must not disturb that. 16-bit samples get code 4 whatever the
  // type.
  const std::vector<code_case_t> codes = {{8, 4 << 1, 1},      {8, 3 << 1, 2}, {8, 2 << 1, 3},
                                          {8, 0, 0},           {8, 1, 0},      {8, (5 << 1) | 0x81, 0},
                                          {16, 4 << 1, 4},     {16, 1, 4}};
  for (const auto &c : codes) {
    // The format changes between packets without a new start of the output, so every block has to
    // describe its own packet.
    wave_format(11025, c.bits, false, c.format);
    packet(2, 0);
  }
  wave_format(22050, 16, true, 1);
  std::string data = packet(8192, 3);
  stop();
  std::string f = kvtest::read_file(path("blocks.voc"));
  ASSERT_GE(f.size(), 26u);
  // After the text and its 1A come three little-endian words: 0x001A = 26, the header size;
  // 0x0114, the version; and 0x111F, the check value, which is ~0x0114 + 0x1234 in 16 bits.
  EXPECT_EQ(std::string("Creative Voice File\x1A\x1A\x00\x14\x01\x1F\x11", 26), f.substr(0, 26));
  size_t at = 26;
  for (const auto &c : codes) {
    SCOPED_TRACE(c.format);
    ASSERT_LE(at + 18, f.size());
    // The length 14 is 12 bytes of format plus the 2-byte packet, and 11 2B is 0x2B11 = 11025.
    EXPECT_EQ(bytes_of({0x09, 14, 0, 0, 0x11, 0x2B, 0, 0, (uint8_t)c.bits, 1, (uint8_t)c.code, 0,
                        0, 0, 0, 0}),
              f.substr(at, 16));
    // Type and length 4, format 12 and samples 2 make 18 bytes per block.
    at += 18;
  }
  // The 8192-byte 16-bit stereo packet at 22050 Hz.
  EXPECT_EQ(bytes_of({0x09, 0x0C, 0x20, 0x00, 0x22, 0x56, 0x00, 0x00, 0x10, 0x02, 0x04, 0x00,
                      0x00, 0x00, 0x00, 0x00}),
            f.substr(at, 16));
  EXPECT_TRUE(data == f.substr(at + 16, 8192));
  // One byte is left after the last samples, so there is a single terminator and not one per
  // block.
  EXPECT_EQ(at + 16 + 8192 + 1, f.size());
  EXPECT_EQ('\0', f.back());  // the terminator
}

TEST_F(SoundFiles, RawWaveFileHoldsThePacketBytes) {
  sb16_options_t o;
  o.wavemode = 3;
  o.wavefile = "out.raw";
  start(o);
  wave_format(44100, 16, true, 1);
  card->start_wave_output();
  std::string data = packet(8192, 1);
  data += packet(100, 2);
  // chunkindex 0 makes the packet empty whatever the chunk still holds from the one before.
  card->dsp.dma.chunkindex = 0;
  card->dsp_sendwavepacket();  // an empty packet writes nothing
  stop();
  EXPECT_TRUE(data == kvtest::read_file(path("out.raw")));
}

TEST_F(SoundFiles, NoWaveFileWithoutOutput) {
  // Covers both file modes for wave and MIDI: files are created by the first packet or event, so a
  // run that makes no sound leaves none behind.
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    sb16_options_t o;
    o.wavemode = mode;
    o.wavefile = "never.voc";
    o.midimode = mode;
    o.midifile = "never.mid";
    start(o);
    advance_usec(100000);
    stop();
    EXPECT_FALSE(exists(path("never.voc")));
    EXPECT_FALSE(exists(path("never.mid")));
  }
}

// ----------------------------------------------------------- back-ends

TEST(SoundBackEnd, SilentBackEndAcceptsEverything) {
  // The base class answers 0, meaning success, to every call below, even with an empty name, a
  // null device or 4-bit samples. The Linux back-end refuses the same arguments in the tests
  // further down.
  kv_sound_output_c silent(genlog);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, silent.waveready());
  EXPECT_EQ(0, silent.midiready());
  EXPECT_EQ(0, silent.openmidioutput(""));
  EXPECT_EQ(0, silent.sendmidicommand(5, 0x90, 2, data));
  EXPECT_EQ(0, silent.closemidioutput());
  EXPECT_EQ(0, silent.openwaveoutput(nullptr));
  EXPECT_EQ(0, silent.startwaveplayback(44100, 4, 1, 0));
  EXPECT_EQ(0, silent.sendwavepacket(4, data));
  EXPECT_EQ(0, silent.stopwaveplayback());
  EXPECT_EQ(0, silent.closewaveoutput());
}

// The host calls of the Linux back-end, as text, with scripted failures.
struct host_calls_t {
  std::vector<std::string> calls;
  // 0 equals none of the requests used here, so by default no ioctl fails.
  unsigned long fail_ioctl = 0;
  // The descriptor handed out by rec_open; it appears as the 7 in the expected calls, which shows
  // that the back-end passes it on.
  int open_result = 7;
  ssize_t short_write = -1;  // the count a write returns, -1: all
};
// Global because the replacements are plain functions without a context argument. SetUp puts it
// back to its defaults for each test.
host_calls_t host;

// Requests outside this list are recorded as "?", so an unexpected ioctl makes the comparison of
// the calls fail.
const char *request_name(unsigned long r) {
  if (r == SNDCTL_DSP_RESET) return "RESET";
  if (r == SNDCTL_DSP_SETFMT) return "SETFMT";
  if (r == SNDCTL_DSP_STEREO) return "STEREO";
  if (r == SNDCTL_DSP_SPEED) return "SPEED";
  return "?";
}

// Any flag besides O_WRONLY is recorded as " ?", so a changed way of opening the device is
// noticed.
int rec_open(const char *path, int flags) {
  host.calls.push_back(std::string("open ") + path + (flags == O_WRONLY ? " w" : " ?"));
  return host.open_result;
}
// A null argument leaves the value out: "RESET 7" against "SETFMT 7 16". The call is recorded
// before the scripted failure, so refused requests count as well.
int rec_ioctl(int fd, unsigned long request, int *arg) {
  host.calls.push_back(std::string(request_name(request)) + " " + std::to_string(fd) +
                       (arg ? " " + std::to_string(*arg) : ""));
  if (request == host.fail_ioctl) {
    errno = ENOTTY;
    return -1;
  }
  return 0;
}
// Returns the full size unless a short count is scripted; the data itself is not looked at.
ssize_t rec_write(int fd, const void *, size_t n) {
  host.calls.push_back("write " + std::to_string(fd) + " " + std::to_string(n));
  return host.short_write >= 0 ? host.short_write : (ssize_t)n;
}
int rec_close(int fd) {
  host.calls.push_back("close " + std::to_string(fd));
  return 0;
}
// Fails each time, so the MIDI stream does not open in the tests that use this table; the FIFO
// test uses the real calls.
FILE *rec_fopen(const char *path, const char *mode) {
  host.calls.push_back(std::string("fopen ") + path + " " + mode);
  return nullptr;
}

class LinuxBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    host = host_calls_t();
    // The table is replaced before the back-end is created, so none of its calls can reach the
    // host.
    kv_sound_linux_sys = {rec_open, rec_ioctl, rec_write, rec_close, rec_fopen};
    dev = new logfunctions();
    dev->put("SB16");
    // The capture has to exist before the back-end, whose constructor already logs a line that a
    // test looks for.
    capture = new kvtest::module_log_capture_c(dev);
    lnx = new kv_sound_linux_c(dev);
  }
  void TearDown() override {
    // The back-end goes first, then the capture, and the log object both were built on goes last.
    delete lnx;
    delete capture;
    delete dev;
    // The tests after these use the real host calls, so the recorders must not stay in place.
    kv_sound_linux_sys = kv_sound_linux_host;
  }
  // Hands over the calls made since the last take and clears the record, so each expectation
  // covers one step.
  std::vector<std::string> take() {
    std::vector<std::string> c = host.calls;
    host.calls.clear();
    return c;
  }
  typedef std::vector<std::string> calls_t;
  logfunctions *dev = nullptr;
  kvtest::module_log_capture_c *capture = nullptr;
  kv_sound_linux_c *lnx = nullptr;
};

TEST_F(LinuxBackEnd, ConfiguresOnceAndAgainOnAnyChange) {
  EXPECT_TRUE(capture->has("Sound output module 'linux' initialized"));
  EXPECT_EQ(1, lnx->startwaveplayback(22050, 16, 1, 1));  // no device named yet
  EXPECT_EQ(calls_t(), take());
  EXPECT_EQ(0, lnx->openwaveoutput("/dev/dsp-test"));
  EXPECT_EQ(calls_t(), take());  // naming opens nothing

  EXPECT_EQ(0, lnx->startwaveplayback(22050, 16, 1, 1));
  EXPECT_EQ(calls_t({"open /dev/dsp-test w", "RESET 7", "SETFMT 7 16", "STEREO 7 1",
                     "SPEED 7 22050"}),
            take());
  EXPECT_TRUE(capture->has("OSS: opened output device /dev/dsp-test"));
  // The same parameters again cause no host call: the back-end remembers what the device was set
  // to.
  EXPECT_EQ(0, lnx->startwaveplayback(22050, 16, 1, 1));
  EXPECT_EQ(calls_t(), take());

  struct change_t {
    int freq, bits, stereo, format;
    calls_t calls;
  };
  // Each row differs from the one before it in one parameter, and any such change repeats the
  // whole sequence without a new open. The SETFMT values follow width and sign: 16 is signed
  // 16-bit, 128 unsigned 16-bit, 8 unsigned 8-bit and 64 signed 8-bit, with the sign taken from
  // bit 0 of format, so 3 is signed.
  const std::vector<change_t> changes = {
      {44100, 16, 1, 1, {"RESET 7", "SETFMT 7 16", "STEREO 7 1", "SPEED 7 44100"}},
      {44100, 16, 0, 1, {"RESET 7", "SETFMT 7 16", "STEREO 7 0", "SPEED 7 44100"}},
      {44100, 16, 0, 0, {"RESET 7", "SETFMT 7 128", "STEREO 7 0", "SPEED 7 44100"}},
      {44100, 8, 0, 0, {"RESET 7", "SETFMT 7 8", "STEREO 7 0", "SPEED 7 44100"}},
      {44100, 8, 0, 3, {"RESET 7", "SETFMT 7 64", "STEREO 7 0", "SPEED 7 44100"}},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.calls[1]);
    EXPECT_EQ(0, lnx->startwaveplayback(c.freq, c.bits, c.stereo, c.format));
    EXPECT_EQ(c.calls, take());
  }
  // 4 bits has no sample format: refused after the open, nothing configured,
  // and a repeat is refused as well.
  EXPECT_EQ(1, lnx->startwaveplayback(44100, 4, 0, 0));
  EXPECT_EQ(calls_t(), take());
  EXPECT_EQ(1, lnx->startwaveplayback(44100, 4, 0, 0));
  EXPECT_EQ(calls_t(), take());

  const uint8_t data[16] = {};
  EXPECT_EQ(0, lnx->sendwavepacket(16, data));
  EXPECT_EQ(calls_t({"write 7 16"}), take());
  // 10 of 16 bytes counts as an error; the rest is not tried again, as the single write in the
  // record shows.
  host.short_write = 10;
  EXPECT_EQ(1, lnx->sendwavepacket(16, data));
  EXPECT_TRUE(capture->has("OSS: write error"));
  EXPECT_EQ(0, lnx->stopwaveplayback());
  EXPECT_EQ(0, lnx->closewaveoutput());
  // The record has the short write and the close, so stopping playback makes no host call.
  EXPECT_EQ(calls_t({"write 7 16", "close 7"}), take());
  EXPECT_EQ(0, lnx->closewaveoutput());  // closing twice does nothing
  EXPECT_EQ(calls_t(), take());
}

TEST_F(LinuxBackEnd, IoctlFailures) {
  struct fail_t {
    unsigned long request;
    int result;
    const char *logged;
  };
  // Only a refused sample format makes the start fail; the other three are logged and playback
  // goes on.
  const std::vector<fail_t> fails = {
      {SNDCTL_DSP_RESET, 0, "ioctl(SNDCTL_DSP_RESET): "},
      {SNDCTL_DSP_SETFMT, 1, "ioctl(SNDCTL_DSP_SETFMT, 16): "},
      {SNDCTL_DSP_STEREO, 0, "ioctl(SNDCTL_DSP_STEREO, 1): "},
      {SNDCTL_DSP_SPEED, 0, "ioctl(SNDCTL_DSP_SPEED, 22050): "},
  };
  for (const auto &f : fails) {
    SCOPED_TRACE(f.logged);
    // Closing and naming the device again forces a full configuration, since otherwise equal
    // parameters would be skipped and the scripted failure never reached.
    lnx->closewaveoutput();
    lnx->openwaveoutput("/dev/dsp-test");
    capture->clear();
    take();
    host.fail_ioctl = f.request;
    EXPECT_EQ(f.result, lnx->startwaveplayback(22050, 16, 1, 1));
    EXPECT_TRUE(capture->has(f.logged)) << capture->text();
    // The SETFMT failure stops before STEREO and SPEED.
    EXPECT_EQ(f.request == SNDCTL_DSP_SETFMT ? 3u : 5u, take().size());
  }
  // After a refused format the same parameters configure the device again.
  host.fail_ioctl = 0;
  lnx->closewaveoutput();
  lnx->openwaveoutput("/dev/dsp-test");
  host.fail_ioctl = SNDCTL_DSP_SETFMT;
  EXPECT_EQ(1, lnx->startwaveplayback(22050, 16, 1, 1));
  host.fail_ioctl = 0;
  take();
  EXPECT_EQ(0, lnx->startwaveplayback(22050, 16, 1, 1));
  // The four ioctls without an open: the device stayed open after the refusal, but the refused
  // parameters were not remembered as set.
  EXPECT_EQ(4u, take().size());
}

TEST_F(LinuxBackEnd, MidiNamesAndOpenFailure) {
  EXPECT_EQ(1, lnx->openmidioutput(""));
  EXPECT_EQ(1, lnx->openmidioutput(nullptr));
  EXPECT_EQ(calls_t(), take());  // the file system is never asked
  EXPECT_EQ(1, lnx->openmidioutput("/dev/midi-test"));
  EXPECT_EQ(calls_t({"fopen /dev/midi-test w"}), take());
  EXPECT_TRUE(capture->has("Couldn't open midi output device /dev/midi-test: "));
  const uint8_t data[2] = {1, 2};
  EXPECT_EQ(0, lnx->sendmidicommand(0, 0x90, 2, data));  // no stream: nothing
  EXPECT_EQ(0, lnx->closemidioutput());
}

// The card in mode 1 with the real host calls.
class HostOutputs : public Sb16Machine {};

TEST_F(HostOutputs, MidiModeOneWritesEventBytesIntoAFifo) {
  std::string fifo = path("midi.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)) << strerror(errno);
  // The reader first, so that the card's open for writing does not wait.
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0) << strerror(errno);
  sb16_options_t o;
  o.midimode = 1;
  o.midifile = "midi.fifo";
  start(o);
  const uint8_t on[2] = {0x3C, 0x64}, prog[1] = {0x05}, sysex[3] = {0x41, 0x10, 0xF7};
  card->writemidicommand(0x90, 2, on);
  card->writemidicommand(0xC0, 1, prog);
  card->writemidicommand(0xF0, 3, sysex);
  EXPECT_EQ(1u, card->mpu401.outputinit);
  EXPECT_NE(std::string::npos, card_log().find("(4) Initializing Midi output."));
  uint8_t buf[64];
  // The read happens while the card still runs and does not wait, so the events must have left the
  // stream's buffer by now; with nothing there it returns -1 and the test fails instead of
  // hanging.
  ssize_t n = read(rd, buf, sizeof(buf));
  ASSERT_GT(n, 0) << strerror(errno);
  // Unlike the files, the device stream carries the sysex without a length byte: F0 is followed
  // directly by 41.
  EXPECT_EQ(bytes_of({0x90, 0x3C, 0x64, 0xC0, 0x05, 0xF0, 0x41, 0x10, 0xF7}),
            std::string((char *)buf, (size_t)n));
  // The card goes before the reader is closed, so that anything it writes while shutting down
  // still finds an open FIFO.
  stop();
  close(rd);
}

TEST_F(HostOutputs, MidiModeOneWithoutADeviceTurnsMidiOff) {
  sb16_options_t o;
  o.midimode = 1;
  o.midifile = "/nonexistent-dir/midi";
  start(o);
  const uint8_t on[2] = {0x3C, 0x64};
  card->writemidicommand(0x90, 2, on);
  EXPECT_EQ(0, card->midimode);
  EXPECT_EQ(0u, card->mpu401.outputinit);
  EXPECT_NE(std::string::npos, card_log().find("(2) Error: Couldn't open midi output. Midi disabled."));
  // The failure is reported twice: the card's own file says that MIDI is off, and the machine's
  // log has the back-end's line with the name and the system's reason.
  EXPECT_TRUE(log->has("Couldn't open midi output device /nonexistent-dir/midi: "))
      << log->text();
}

TEST_F(HostOutputs, WaveModeOneFailsCleanlyOnAFileOrAMissingDevice) {
  struct wave_case_t {
    const char *name;
    std::string file;
    const char *device_line;  // what the back-end said first, or none
  };
  // An ordinary file can be opened for writing but does not take sound ioctls, so this case gets
  // past the open and fails at the sample format.
  kvtest::write_file(path("regular.bin"), "");
  const std::vector<wave_case_t> cases = {
      {"regular file", path("regular.bin"), "OSS: opened output device "},
      {"no such device", "/nonexistent-dir/dsp", nullptr},
      {"no name", "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sb16_options_t o;
    o.wavemode = 1;
    o.wavefile = c.file;
    start(o);
    card->dsp.dma.samplerate = 22050;
    card->dsp.dma.bits = 16;
    card->dsp.dma.stereo = 1;
    card->dsp.dma.format = 1;
    card->start_wave_output();
    EXPECT_EQ(0, card->wavemode);
    // The back-end just stores the name when the output is opened, even an empty one, so
    // outputinit is set although playback cannot start; the failure comes from the start and turns
    // wavemode to 0.
    EXPECT_EQ(1u, card->dsp.outputinit);  // naming the device succeeded
    EXPECT_NE(std::string::npos, card_log().find("(2) Error: Could not start wave playback."));
    if (c.device_line) {
      EXPECT_TRUE(log->has(c.device_line)) << log->text();
    }
    stop();
  }
}

}  // namespace
