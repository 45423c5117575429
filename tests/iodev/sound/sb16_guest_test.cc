// A guest playing sound as a real driver does (tests/guests/sb16_play.c):
// a 16-bit stereo pattern in auto-init blocks on DMA channel 5 at 44100 Hz,
// then an 8-bit single-cycle block and a silence. The VOC file is read
// back by sox; the raw file must hold the samples byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

// Builds 4096 stereo frames of four bytes, low byte first and left before right, 16384 bytes in
// all. The first frame has l = 0x1234 and r = 0xF000, so it is stored as 34 12 00 F0. The masks
// keep both ramps within 16 bits.
std::string pattern16() {
  std::string s;
  for (unsigned i = 0; i < 8192; i += 2) {
    unsigned l = (i * 3 + 0x1234) & 0xFFFF, r = (0xF000 - i * 5) & 0xFFFF;
    s += {(char)l, (char)(l >> 8), (char)r, (char)(r >> 8)};
  }
  return s;
}

// A sawtooth of 1000 unsigned bytes around the 0x80 midpoint: i = 0 gives 0x60, i = 63 gives 0x9F,
// and i = 64 starts again at 0x60.
std::string pattern8() {
  std::string s;
  for (unsigned i = 0; i < 1000; i++) s.push_back((char)(0x80 + (i % 64) - 32));
  return s;
}

// One parsed block: header holds the format fields that open the payload of types 9 and 3, data
// holds what follows them. For other types header stays empty and the whole payload is in data.
struct voc_block_t {
  int type;
  std::string header, data;
};

// The blocks of a VOC file after its 26-byte header, up to the terminator.
std::vector<voc_block_t> voc_blocks(const std::string &f, bool *terminated) {
  std::vector<voc_block_t> blocks;
  size_t at = 26;
  *terminated = false;
  while (at < f.size()) {
    int type = (uint8_t)f[at];
    // The terminator is a lone type byte without a length field, so it has to be handled before
    // the length is read. It counts as proper only when it is the last byte of the file; trailing
    // bytes leave terminated false.
    if (type == 0) {
      *terminated = at + 1 == f.size();
      break;
    }
    if (at + 4 > f.size()) break;
    // The length is 24 bits, low byte first, and covers the format fields as well as the samples:
    // 0C 20 00 is 0x200C = 8204, that is 12 + 8192. The casts stop bytes above 0x7F from being
    // sign-extended.
    size_t len = (uint8_t)f[at + 1] | (uint8_t)f[at + 2] << 8 | (uint8_t)f[at + 3] << 16;
    size_t hlen = type == 9 ? 12 : type == 3 ? 3 : 0;
    // A block cut short by the end of the file, or too short for its own format fields, ends the
    // walk with terminated still false. The second test also keeps len - hlen below from wrapping
    // round.
    if (at + 4 + len > f.size() || len < hlen) break;
    blocks.push_back({type, f.substr(at + 4, hlen), f.substr(at + 4 + hlen, len - hlen)});
    at += 4 + len;
  }
  return blocks;
}

// wavemode selects the file kind: the callers pass 2 for a VOC file and 3 for raw samples.
kvtest::run_result_t play(const std::string &dir, int wavemode, const std::string &file) {
  return kvtest::run_guest(dir, "sb16_play.bin",
                           "sb16: enabled=1, wavemode=" + std::to_string(wavemode) +
                               ", wave=" + file + ", dmatimer=1000000\n");
}

// The three report lines must follow one another directly, so a run with a missing block or an
// extra interrupt count fails here before its files are looked at.
void expect_guest_report(const kvtest::run_result_t &r) {
  EXPECT_NE(std::string::npos, r.out.find("dsp 4.5\nblocks 5\nirqs8 1\n")) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("timeout")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
}

TEST(Sb16Guest, PlaysIntoAVocFileThatSoxReads) {
  const std::string dir = kvtest::make_temp_dir("sb16_guest_voc");
  const std::string voc = dir + "/out.voc";
  expect_guest_report(play(dir, 2, voc));
  const std::string f = kvtest::read_file(voc);
  ASSERT_GE(f.size(), 26u);
  bool terminated = false;
  std::vector<voc_block_t> blocks = voc_blocks(f, &terminated);
  EXPECT_TRUE(terminated);
  // Four 16-bit blocks, one 8-bit block and one silence block; the terminator is not counted.
  ASSERT_EQ(6u, blocks.size());
  // The fields are rate 0x0000AC44 = 44100, 16 bits, 2 channels, format code 4 and four zero
  // bytes. The explicit length 12 is needed because the literal contains zero bytes, at the first
  // of which the string would otherwise end.
  const std::string h16("\x44\xAC\x00\x00\x10\x02\x04\x00\x00\x00\x00\x00", 12);
  std::string played;
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(9, blocks[i].type);
    EXPECT_EQ(h16, blocks[i].header);
    EXPECT_EQ(8192u, blocks[i].data.size());
    played += blocks[i].data;
  }
  // Four blocks of 8192 bytes make 32768, which is the 16384-byte pattern twice. Comparing inside
  // EXPECT_TRUE keeps the binary data out of a failure message.
  EXPECT_TRUE(played == pattern16() + pattern16());
  EXPECT_EQ(9, blocks[4].type);
  // Rate 0x56CE = 22222, 8 bits, 1 channel, format code 0.
  EXPECT_EQ(std::string("\xCE\x56\x00\x00\x08\x01\x00\x00\x00\x00\x00\x00", 12), blocks[4].header);
  EXPECT_TRUE(blocks[4].data == pattern8());
  EXPECT_EQ(3, blocks[5].type);
  // The last byte is a time constant: 0xD3 is 211, and 1000000 / (256 - 211) = 22222, the rate of
  // the 8-bit block before it.
  EXPECT_EQ(std::string("\x00\x01\xD3", 3), blocks[5].header);

  // The 16-bit part alone, through sox.
  int rc = -1;
  kvtest::shell_output("command -v soxi >/dev/null && command -v sox >/dev/null", &rc);
  // The skip comes after the checks on the file's own bytes, so those still run on a host without
  // sox.
  if (rc != 0) GTEST_SKIP() << "sox is not installed (scripts/install-deps)";
  std::string part = f.substr(0, 26);
  // Each of the four blocks takes 4 bytes of type and length, 12 of format and 8192 of samples, so
  // the part ends at 26 + 4 * 8208 = 32858. The cut loses the original terminator, hence the zero
  // byte appended below.
  size_t end16 = 26 + 4 * (4 + 12 + 8192);
  part += f.substr(26, end16 - 26) + std::string(1, '\0');
  const std::string p16 = dir + "/part16.voc";
  kvtest::write_file(p16, part);
  EXPECT_EQ("44100\n", kvtest::shell_output("soxi -r '" + p16 + "'"));
  EXPECT_EQ("2\n", kvtest::shell_output("soxi -c '" + p16 + "'"));
  EXPECT_EQ("16\n", kvtest::shell_output("soxi -b '" + p16 + "'"));
  std::string stat = kvtest::shell_output("sox '" + p16 + "' -n stat 2>&1");
  // 32 KiB of 4-byte frames: 8192 frames, 16384 samples, at 44100 Hz.
  EXPECT_TRUE(std::regex_search(stat, std::regex("Samples read: +16384\n"))) << stat;
  EXPECT_TRUE(std::regex_search(stat, std::regex("Length \\(seconds\\): +0\\.185760\n"))) << stat;
  std::string raw = kvtest::shell_output("sox -V1 '" + p16 + "' -t raw - 2>/dev/null", &rc);
  EXPECT_EQ(0, rc);
  EXPECT_TRUE(raw == pattern16() + pattern16()) << raw.size() << " bytes from sox";
}

// A traced run of the guest in dir with a VOC and a Standard MIDI file,
// from `start` to the end point, where it ends with exit 0 without the
// machine's shutdown; fw are further framework arguments.
kvtest::run_result_t traced_play(const std::string &dir, const std::string &start,
                                 const std::vector<std::string> &fw = {}) {
  const std::string rc_file = dir + "/kavrorc";
  kvtest::write_file(rc_file, kvtest::nullkernel_options(
                                  std::string(KV_TEST_GUEST_DIR) + "/sb16_play.bin", dir,
                                  "sb16: enabled=1, wavemode=2, wave=" + dir +
                                      "/out.voc, midimode=2, midi=" + dir +
                                      "/out.mid, dmatimer=1000000\n"));
  // The outer timeout kills a run that hangs after 60 seconds, so it shows up as a nonzero exit
  // code and not as a stuck test.
  std::vector<std::string> argv = {
      "timeout", "-s", "KILL", "60", KV_TEST_BINARY,
      "-Wt,--elf-file=" + std::string(KV_TEST_GUEST_DIR) + "/sb16_play.elf",
      "-Wt,--start-symbol=" + start, "-Wt,--end-symbol=kv_guest_shutdown",
      "-Wt,--trace-file=" + dir + "/trace.pb", "-Wt,--state-file=" + dir + "/state"};
  // The prefix hands the argument to the framework, like the options above; callers pass it bare,
  // as in "--restore".
  for (const std::string &a : fw) argv.push_back("-Wt," + a);
  argv.insert(argv.end(), {"-q", "-f", rc_file});
  return kvtest::run_process(argv, "", dir, {"HOME=" + dir});
}

TEST(Sb16Guest, ATracedRunEndingAtItsEndPointLeavesFinishedFiles) {
  int rc = -1;
  kvtest::shell_output("command -v soxi >/dev/null && command -v midicsv >/dev/null", &rc);
  if (rc != 0) GTEST_SKIP() << "sox or midicsv is not installed (scripts/install-deps)";
  const std::string dir = kvtest::make_temp_dir("sb16_guest_end");
  const std::string voc = dir + "/out.voc", mid = dir + "/out.mid";
  kvtest::run_result_t r = traced_play(dir, "main");
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  expect_guest_report(r);
  const std::string f = kvtest::read_file(voc);
  bool terminated = false;
  EXPECT_EQ(6u, voc_blocks(f, &terminated).size());
  EXPECT_TRUE(terminated) << "the VOC file ends with its terminator block";
  // The readers get a time limit of their own, so a malformed file that keeps one busy fails the
  // test through rc.
  std::string samples = kvtest::shell_output("timeout 20 soxi -s '" + voc + "' 2>&1", &rc);
  EXPECT_EQ(0, rc) << samples;
  std::string csv = kvtest::shell_output("timeout 20 midicsv '" + mid + "' 2>&1", &rc);
  ASSERT_EQ(0, rc) << csv;
  // The pattern starts at the comma before the event name, which leaves the track and the tick
  // open and pins channel 0, note 60 and velocity 100.
  EXPECT_NE(std::string::npos, csv.find(", Note_on_c, 0, 60, 100\n")) << csv;
  EXPECT_NE(std::string::npos, csv.find(", Note_off_c, 0, 60, 0\n")) << csv;
  EXPECT_NE(std::string::npos, csv.find(", End_track\n0, 0, End_of_file\n")) << csv;
}

TEST(Sb16Guest, ARestoredRunLeavesTheFilesOfTheUnsavedRun) {
  // Saved inside the first 16-bit block, after the note began: the restored
  // run goes on writing both files where the saved one stood.
  const std::string plain = kvtest::make_temp_dir("sb16_guest_plain");
  const std::string restored = kvtest::make_temp_dir("sb16_guest_restored");
  kvtest::run_result_t a = traced_play(plain, "mid_block");
  kvtest::run_result_t b = traced_play(restored, "mid_block", {"--restore"});
  EXPECT_EQ(0, a.exit_code) << a.out << a.err;
  EXPECT_EQ(0, b.exit_code) << b.out << b.err;
  // The report is searched in two pieces here, so other output between the version line and the
  // block count does not matter.
  for (const kvtest::run_result_t *r : {&a, &b}) {
    EXPECT_NE(std::string::npos, r->out.find("dsp 4.5\n")) << r->out;
    EXPECT_NE(std::string::npos, r->out.find("blocks 5\nirqs8 1\n")) << r->out;
  }
  const std::string voc = kvtest::read_file(plain + "/out.voc");
  bool terminated = false;
  EXPECT_EQ(6u, voc_blocks(voc, &terminated).size());
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(voc == kvtest::read_file(restored + "/out.voc"))
      << voc.size() << " bytes unsaved, " << kvtest::read_file(restored + "/out.voc").size()
      << " restored";
  EXPECT_EQ(kvtest::read_file(plain + "/out.mid"), kvtest::read_file(restored + "/out.mid"));
}

TEST(Sb16Guest, PlaysIntoARawFileByteForByte) {
  const std::string dir = kvtest::make_temp_dir("sb16_guest_raw");
  const std::string out = dir + "/out.raw";
  expect_guest_report(play(dir, 3, out));
  const std::string f = kvtest::read_file(out);
  // 2 * 16384 + 1000 = 33768 bytes: the silence at the end of the guest's run adds nothing to a
  // raw file.
  EXPECT_EQ(pattern16().size() * 2 + 1000, f.size());
  EXPECT_TRUE(f == pattern16() + pattern16() + pattern8());
}

}  // namespace
