// The back-end layer: the factory by exact name, the set-up script runner
// (arguments, empty environment, exit status, a signal, a script that cannot
// start) and the readable packet log, and the "null" back-end's two logs and
// their failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "iodev/network/eth.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

const uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

struct rx_sink_t {
  std::vector<std::vector<uint8_t>> frames;
};
rx_sink_t sink;
void test_rxh(void *, const void *buf, unsigned len) {
  const uint8_t *b = (const uint8_t *)buf;
  sink.frames.emplace_back(b, b + len);
}

// Runs in a scratch working folder: the null back-end writes its logs there.
class EthBackend : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("eth");
    char *cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    free(cwd);
    ASSERT_EQ(0, chdir(dir.c_str()));
    sink = rx_sink_t();
    dev = new logfunctions();
    dev->put("NE2K");
  }
  void TearDown() override {
    delete dev;
    ASSERT_EQ(0, chdir(old_cwd.c_str()));
    DeviceMachine::TearDown();
  }
  void write_script(const std::string &name, const std::string &body) {
    kvtest::write_file(dir + "/" + name, "#!/bin/sh\n" + body);
    ASSERT_EQ(0, chmod((dir + "/" + name).c_str(), 0755));
  }

  std::string dir, old_cwd;
  logfunctions *dev = nullptr;
};

TEST_F(EthBackend, FactoryKnowsNamesExactlyAndSaysNothingOfOthers) {
  for (const char *name : {"Null", "NULL", "null ", "", "bogus", "vnet0"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, eth_locator_c::create(name, "xl0", mac, test_rxh, dev, "none"));
  }
  EXPECT_EQ(nullptr, eth_locator_c::create(nullptr, "xl0", mac, test_rxh, dev, "none"));
  EXPECT_FALSE(log->has("[NE2K ]")) << log->text();
  eth_pktmover_c *null = eth_locator_c::create("null", "xl0", mac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, null);
  EXPECT_TRUE(log->has("[NE2K ] null network driver")) << log->text();
  delete null;
}

TEST_F(EthBackend, ScriptGetsTheInterfaceAndNoEnvironment) {
  const std::string out = dir + "/seen";
  // Perl adds no variable of its own, so %ENV is what the script was given.
  kvtest::write_file(dir + "/setup.pl",
                     "#!/usr/bin/perl\n"
                     "open(my $f, '>', '" + out + "') or die;\n"
                     "print $f \"$0|@ARGV|\" . scalar(@ARGV) . \"\\n\";\n"
                     "print $f \"$_=$ENV{$_}\\n\" for sort keys %ENV;\n"
                     "close $f; exit 3;\n");
  ASSERT_EQ(0, chmod((dir + "/setup.pl").c_str(), 0755));
  EXPECT_EQ(3, execute_script(dev, (dir + "/setup.pl").c_str(), "tap7"));
  EXPECT_EQ(dir + "/setup.pl|tap7|1\n", kvtest::read_file(out));
  // A relative name is taken from the working folder.
  EXPECT_EQ(3, execute_script(dev, "setup.pl", "tap8"));
  EXPECT_EQ(dir + "/setup.pl|tap8|1\n", kvtest::read_file(out));
  EXPECT_TRUE(log->has("Executing script '" + dir + "/setup.pl tap8'")) << log->text();
}

TEST_F(EthBackend, ScriptStatusForASignalAndForAScriptThatCannotStart) {
  write_script("killed.sh", "kill -9 $$\n");
  EXPECT_EQ(-1, execute_script(dev, "killed.sh", "tap0"));
  write_script("ok.sh", "exit 0\n");
  EXPECT_EQ(0, execute_script(dev, "ok.sh", "tap0"));
  // Not executable, or not there: the child's exec fails.
  kvtest::write_file(dir + "/plain.sh", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(0, chmod((dir + "/plain.sh").c_str(), 0644));
  EXPECT_EQ(255, execute_script(dev, "plain.sh", "tap0"));
  EXPECT_EQ(255, execute_script(dev, "missing.sh", "tap0"));
  // A name longer than any fixed buffer still resolves.
  std::string deep = dir;
  for (int i = 0; i < 6; i++) {
    deep += "/" + std::string(100, 'a' + i);
    ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
  }
  ASSERT_EQ(0, chdir(deep.c_str()));
  kvtest::write_file(deep + "/s.sh", "#!/bin/sh\nexit 7\n");
  ASSERT_EQ(0, chmod((deep + "/s.sh").c_str(), 0755));
  EXPECT_EQ(7, execute_script(dev, "s.sh", "tap0"));
}

// Packet-log text of frames of n bytes 0, 1, 2, ...
std::string pktlog(const std::vector<uint8_t> &frame, bool host_to_guest) {
  FILE *f = tmpfile();
  write_pktlog_txt(f, frame.data(), (unsigned)frame.size(), host_to_guest);
  std::string s = kvtest::stream_text(f);
  fclose(f);
  return s;
}

TEST(PacketLog, HeadLineSixteenBytesALineAndTheDashes) {
  EXPECT_EQ("a packet from guest to host, length 3\n01 02 ab \n--\n",
            pktlog({0x01, 0x02, 0xAB}, false));
  std::vector<uint8_t> f17;
  for (int i = 0; i < 17; i++) f17.push_back((uint8_t)(0xF0 + i));
  EXPECT_EQ("a packet from host to guest, length 17\n"
            "f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n"
            "00 \n--\n",
            pktlog(f17, true));
  EXPECT_EQ("a packet from guest to host, length 0\n\n--\n", pktlog({}, false));
}

TEST_F(EthBackend, NullLogsEveryFrameRawAndReadable) {
  eth_pktmover_c *null = eth_locator_c::create("null", "eth9", mac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, null);
  std::vector<uint8_t> a(60), b(60);
  for (int i = 0; i < 60; i++) {
    a[i] = (uint8_t)i;
    b[i] = (uint8_t)(0xFF - i);
  }
  null->sendpkt(a.data(), 60);
  null->sendpkt(b.data(), 60);
  // Nothing is ever received, however long the poll runs.
  kv_pc_system.tickn(5000);
  EXPECT_TRUE(sink.frames.empty());
  std::string raw = kvtest::read_file(dir + "/ne2k-tx.log");
  EXPECT_EQ(std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()), raw);
  std::string txt = kvtest::read_file(dir + "/ne2k-txdump.txt");
  EXPECT_EQ(0u, txt.find("null packetmover readable log file\nnet IF = eth9\n"
                         "MAC address = 52:54:00:12:34:56\n--\n"))
      << txt;
  EXPECT_EQ(2u, kvtest::count_of(txt, "a packet from guest to host, length 60\n"));
  EXPECT_NE(std::string::npos, txt.find(pktlog(b, false))) << txt;
  delete null;
}

TEST_F(EthBackend, NullLogsThatCannotBeCreatedAreReportedAndSendsGoOn) {
  // Directories of the logs' names: no process can open them for writing.
  ASSERT_EQ(0, mkdir((dir + "/ne2k-tx.log").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/ne2k-txdump.txt").c_str(), 0755));
  eth_pktmover_c *null = eth_locator_c::create("null", "", mac, test_rxh, dev, "");
  ASSERT_NE(nullptr, null);
  EXPECT_TRUE(log->has(">>PANIC<< open ne2k-tx.log failed")) << log->text();
  EXPECT_TRUE(log->has(">>PANIC<< open ne2k-txdump.txt failed")) << log->text();
  uint8_t frame[60] = {1, 2, 3};
  null->sendpkt(frame, sizeof(frame));
  delete null;
}

}  // namespace
