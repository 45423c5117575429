// NE2000 registers and remote DMA on the in-process machine: port scripts
// from a hardware reset (PROM, CRDA, the read wrap, send-packet, ISR and
// IMR, reset), guest misuse and what it logs, chip-memory accesses across a
// window's end, the PCI form (configuration space, BAR moves, interrupt
// pin, a second card on a taken slot), a back-end name no locator knows,
// and two cards through a saved-state folder.
#include <gtest/gtest.h>

#include "config.h"
#include "iodev/platform/pci2isa.h"
#include "ne2k_fixture.h"
#include "iodev/pci_fixture.h"

namespace {

using namespace ne2ktest;

// Republishes the protected port helpers of Ne2kMachine as public forwarders, because run_script
// is a free function and reaches the fixture only through a pointer.
class Ne2kRegs : public Ne2kMachine {
 public:
  void out_(unsigned o, uint32_t v, unsigned l) { out(o, v, l); }
  uint32_t in_(unsigned o, unsigned l) { return in(o, l); }
  int line_(unsigned irq) { return line(irq); }
};

// One access at a card offset: 'o' writes value, 'i' reads and expects it;
// `line` is the card's interrupt line afterwards (-1: not looked at).
struct step_t {
  // Only 'o' is tested for, so another letter here would run as a read.
  char op;
  uint8_t offset;
  // For a write this is the data put on the port; for a read it is the exact value expected back,
  // at the full width of len. A two-byte PROM read thus expects 0x5252, the same station address
  // byte twice.
  uint32_t value;
  // Access width in bytes, passed straight to the port call. It matters at the data port, where
  // one access moves len bytes of the remote transfer.
  unsigned len;
  int line;
};

// A script assumes the state right after a hardware reset, so it must select its own page, data
// width and transfer count and may not lean on the script before it.
struct script_t {
  const char *name;
  std::vector<step_t> steps;
  const char *logged;  // a line the script must log, or none
};

// MAC 52:54:00:ab:cd:ef, card 0 at IRQ 9.
const std::vector<script_t> scripts = {
    {"hardware reset state",
     {{'i', 0x00, 0x21, 1, 0}, {'i', 0x07, 0x80, 1, 0}, {'o', 0x00, 0xA1, 1, -1},
      {'i', 0x0E, 0x04, 1, -1}, {'i', 0x0F, 0x00, 1, -1}, {'i', 0x00, 0xA1, 1, -1}},
     nullptr},
    {"PROM in word mode",
     {{'o', 0x0E, 0x49, 1, -1}, {'o', 0x08, 0x00, 1, -1}, {'o', 0x09, 0x00, 1, -1},
      {'o', 0x0A, 32, 1, -1},   {'o', 0x0B, 0x00, 1, -1}, {'o', 0x00, 0x0A, 1, -1},
      {'i', 0x10, 0x5252, 2, -1}, {'i', 0x10, 0x5454, 2, -1}, {'i', 0x10, 0x0000, 2, -1},
      {'i', 0x10, 0xABAB, 2, -1}, {'i', 0x10, 0xCDCD, 2, -1}, {'i', 0x10, 0xEFEF, 2, -1},
      {'i', 0x10, 0x5757, 2, -1}, {'i', 0x08, 0x0E, 1, -1},   {'i', 0x07, 0x00, 1, -1}},
     nullptr},
    {"PROM in byte mode, rdma done",
     {{'o', 0x0E, 0x48, 1, -1}, {'o', 0x0F, 0x40, 1, 0}, {'o', 0x0A, 4, 1, -1},
      {'o', 0x00, 0x0A, 1, -1}, {'i', 0x10, 0x52, 1, 0}, {'i', 0x10, 0x52, 1, 0},
      {'i', 0x10, 0x54, 1, 0},  {'i', 0x10, 0x54, 1, 1}, {'i', 0x07, 0x40, 1, 1},
      {'o', 0x07, 0x40, 1, 0}},
     nullptr},
    {"RSAR moves CRDA",
     {{'o', 0x08, 0x34, 1, -1}, {'i', 0x08, 0x34, 1, -1}, {'i', 0x09, 0x00, 1, -1},
      {'o', 0x09, 0x56, 1, -1}, {'i', 0x08, 0x34, 1, -1}, {'i', 0x09, 0x56, 1, -1},
      {'o', 0x08, 0x1234, 2, -1}, {'i', 0x08, 0x34, 1, -1}, {'i', 0x09, 0x12, 1, -1}},
     nullptr},
    {"remote read wraps from PSTOP to PSTART",
     {{'o', 0x0E, 0x49, 1, -1},  {'o', 0x01, 0x46, 1, -1},   {'o', 0x02, 0x80, 1, -1},
      {'o', 0x08, 0x7FFE, 2, -1}, {'o', 0x0A, 2, 2, -1},     {'o', 0x00, 0x12, 1, -1},
      {'o', 0x10, 0xBEEF, 2, -1}, {'i', 0x08, 0x00, 1, -1},  {'i', 0x09, 0x46, 1, -1},
      {'o', 0x08, 0x4600, 2, -1}, {'o', 0x0A, 2, 2, -1},     {'o', 0x10, 0xCAFE, 2, -1},
      {'o', 0x08, 0x7FFE, 2, -1}, {'o', 0x0A, 4, 2, -1},     {'o', 0x00, 0x0A, 1, -1},
      {'i', 0x10, 0xBEEF, 2, -1}, {'i', 0x10, 0xCAFE, 2, -1}, {'i', 0x09, 0x46, 1, -1}},
     nullptr},
    {"send packet takes RSAR from BNRY and RBCR from the header",
     {{'o', 0x0E, 0x49, 1, -1}, {'o', 0x03, 0x4C, 1, -1},  {'o', 0x08, 0x4C00, 2, -1},
      {'o', 0x0A, 4, 2, -1},    {'o', 0x00, 0x12, 1, -1},  {'o', 0x10, 0x4D01, 2, -1},
      {'o', 0x10, 0x0140, 2, -1}, {'o', 0x00, 0x1A, 1, -1}, {'i', 0x08, 0x00, 1, -1},
      {'i', 0x09, 0x4C, 1, -1}, {'i', 0x10, 0x4D01, 2, -1}, {'i', 0x10, 0x0140, 2, -1}},
     "Sending buffer #x4c00 length 320"},
    {"ISR write-1-to-clear keeps the reset bit",
     {{'o', 0x0E, 0x49, 1, -1}, {'o', 0x0A, 0, 2, -1}, {'o', 0x00, 0x0A, 1, -1},
      {'i', 0x07, 0x40, 1, -1}, {'o', 0x00, 0x21, 1, -1}, {'i', 0x07, 0xC0, 1, -1},
      {'o', 0x07, 0xFF, 1, -1}, {'i', 0x07, 0x80, 1, -1}},
     nullptr},
    {"IMR raises and lowers at once",
     {{'o', 0x0A, 0, 2, -1},    {'o', 0x00, 0x0A, 1, -1}, {'i', 0x07, 0x40, 1, 0},
      {'o', 0x0F, 0x40, 1, 1},  {'i', 0x00, 0x0A, 1, 1},  {'o', 0x0F, 0x3F, 1, 0},
      {'o', 0x0F, 0x41, 1, 1},  {'o', 0x07, 0x01, 1, 1},  {'o', 0x07, 0x40, 1, 0}},
     nullptr},
    {"software reset through the reset port",
     {{'o', 0x00, 0x22, 1, -1}, {'o', 0x07, 0xFF, 1, -1}, {'i', 0x07, 0x00, 1, -1},
      {'i', 0x1F, 0x00, 1, -1}, {'i', 0x07, 0x80, 1, -1}, {'i', 0x00, 0x22, 1, -1}},
     nullptr},
    {"page 1: station address, CURR, multicast filter",
     {{'o', 0x00, 0x61, 1, -1}, {'i', 0x01, 0x00, 1, -1}, {'o', 0x01, 0x52, 1, -1},
      {'i', 0x01, 0x52, 1, -1}, {'o', 0x06, 0x11, 1, -1}, {'i', 0x06, 0x11, 1, -1}, {'o', 0x07, 0x4D, 1, -1}, {'o', 0x0B, 0x80, 1, -1},
      {'i', 0x07, 0x4D, 1, -1}, {'i', 0x0B, 0x80, 1, -1}, {'i', 0x00, 0x61, 1, -1},
      {'o', 0x00, 0xA1, 1, -1}, {'o', 0x00, 0x21, 1, -1}},
     "Physical address set to 52:00:00:00:00:11"},
    {"page 2 reads back page 0 writes",
     {{'o', 0x01, 0x46, 1, -1}, {'o', 0x02, 0x80, 1, -1}, {'o', 0x04, 0x40, 1, -1},
      {'o', 0x0C, 0x1E, 1, -1}, {'o', 0x0D, 0x10, 1, -1}, {'o', 0x0E, 0x49, 1, -1},
      {'o', 0x0F, 0x15, 1, -1}, {'o', 0x00, 0xA1, 1, -1}, {'i', 0x01, 0x46, 1, -1},
      {'i', 0x02, 0x80, 1, -1}, {'i', 0x04, 0x40, 1, -1}, {'i', 0x0C, 0x1E, 1, -1},
      {'i', 0x0D, 0x10, 1, -1}, {'i', 0x0E, 0x49, 1, -1}, {'i', 0x0F, 0x15, 1, -1},
      {'i', 0x08, 0xFF, 1, -1}, {'o', 0x00, 0x21, 1, -1}},
     "reserved read - page 2, register 0x08"},
    {"ISA reserved registers",
     {{'i', 0x0A, 0xFF, 1, -1}, {'i', 0x0B, 0xFF, 1, -1}},
     "reserved read - page 0, 0xb"},
};

// Plays the steps in order against the card and checks after each access. It uses EXPECT, so a
// mismatch is reported and the remaining steps still run, possibly from a state they did not plan
// for. It never looks at sc.logged; the calling test does that, since only the caller knows when
// the log was last cleared.
void run_script(Ne2kRegs *t, const script_t &sc) {
  for (size_t i = 0; i < sc.steps.size(); i++) {
    const step_t &st = sc.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (st.op == 'o')
      t->out_(st.offset, st.value, st.len);
    else
      EXPECT_EQ(st.value, t->in_(st.offset, st.len));
    // The line is sampled after the access, so a step shows the effect of its own read or write.
    // In the byte-mode PROM script the count is 4 and IMR is 0x40: three reads leave IRQ 9 low,
    // and the fourth ends the transfer and raises it. The 9 is fixed here, so scripts with line
    // checks fit only a card on that IRQ.
    if (st.line >= 0) {
      EXPECT_EQ(st.line, t->line_(9));
    }
  }
}

TEST_F(Ne2kRegs, RegisterAndRemoteDmaScripts) {
  start();
  for (const script_t &sc : scripts) {
    SCOPED_TRACE(sc.name);
    // The machine is built once and reset for each script. The log is cleared after the reset, not
    // before, so that a message from the reset or from an earlier script cannot satisfy this
    // script's expected line.
    DEV_reset_devices(KV_RESET_HARDWARE);
    log->clear();
    run_script(this, sc);
    // A null entry means the log is not examined; it does not demand that the script stays silent.
    if (sc.logged) {
      EXPECT_TRUE(log->has(sc.logged)) << log->text();
    }
  }
}

// Has the same fields as script_t, but its test also requires that the card still answers once the
// steps are over.
struct misuse_t {
  const char *name;
  std::vector<step_t> steps;
  const char *logged;
};

// Being logged does not always mean being dropped, so the reads after a bad access pin down what
// it did. The page 2 write of 0x77 does read back. The word write in byte mode leaves the remote
// address at 0x4000, while the word read with a count of 1 still returns 0x5252. The four-byte ISA
// read gives all ones and leaves the low address byte at 0.
const std::vector<misuse_t> misuses = {
    {"page 2 write", {{'o', 0x00, 0xA1, 1, -1}, {'o', 0x03, 0x77, 1, -1}, {'i', 0x03, 0x77, 1, -1}},
     "page 2 write to register 0x03, len=1, value=0x0077"},
    {"page 2 reserved write", {{'o', 0x00, 0xA1, 1, -1}, {'o', 0x09, 0x01, 1, -1}},
     ">>PANIC<< page 2 write to reserved register 0x09"},
    {"page 3 write", {{'o', 0x00, 0xE1, 1, -1}, {'o', 0x05, 0x01, 1, -1}, {'i', 0x05, 0, 1, -1}},
     "page 3 write register 0x05 attempted"},
    {"page 3 read", {{'o', 0x00, 0xE1, 1, -1}, {'i', 0x03, 0, 1, -1}},
     "page 3 read register 0x03 attempted"},
    {"TCR inhibit-CRC", {{'o', 0x0D, 0x01, 1, -1}}, ">>PANIC<< TCR write, inhibit-CRC not supported"},
    {"TCR reserved bits", {{'o', 0x0D, 0x20, 1, -1}}, "TCR write, reserved bits set"},
    {"IMR reserved bit", {{'o', 0x0F, 0x80, 1, -1}}, "IMR write, reserved bit set"},
    {"word write in byte mode",
     {{'o', 0x0E, 0x48, 1, -1}, {'o', 0x08, 0x4000, 2, -1}, {'o', 0x0A, 2, 2, -1},
      {'o', 0x00, 0x12, 1, -1}, {'o', 0x10, 0x1234, 2, -1}, {'i', 0x08, 0x00, 1, -1},
      {'i', 0x09, 0x40, 1, -1}},
     ">>PANIC<< dma write length 2 on byte mode operation"},
    {"word read of page 0", {{'i', 0x03, 0, 2, -1}}, "bad length! page 0 read from register 0x03, len=2"},
    {"remote read past its count",
     {{'o', 0x0E, 0x49, 1, -1}, {'o', 0x0A, 1, 2, -1}, {'o', 0x00, 0x0A, 1, -1},
      {'i', 0x10, 0x5252, 2, -1}},
     "ne2K: dma read underrun iolen=2 remote_bytes=1"},
    {"dword access in the ISA form",
     {{'o', 0x0E, 0x49, 1, -1}, {'o', 0x0A, 4, 2, -1}, {'o', 0x00, 0x0A, 1, -1},
      {'i', 0x10, 0xFFFFFFFF, 4, -1}, {'i', 0x08, 0x00, 1, -1}},
     nullptr},
};

TEST_F(Ne2kRegs, GuestMisuseIsLoggedAndIgnored) {
  start();
  for (const misuse_t &m : misuses) {
    SCOPED_TRACE(m.name);
    DEV_reset_devices(KV_RESET_HARDWARE);
    log->clear();
    // The log line is passed as null because run_script ignores it; the check follows here,
    // against the log cleared just above.
    run_script(this, {m.name, m.steps, nullptr});
    if (m.logged) {
      EXPECT_TRUE(log->has(m.logged)) << log->text();
    }
    // Still a working card.
    out_(0x00, 0x21, 1);
    // The steps may have left page 2 or 3 selected. The command register sits at offset 0 on these
    // pages too, so writing 0x21 returns to page 0 from there, and reading it back shows that the
    // card still decodes its ports.
    EXPECT_EQ(0x21u, in_(0x00, 1));
  }
}

// Each case loads the remote address and the byte count with word writes and then starts the
// transfer: command 0x0A reads, 0x12 writes. Both registers must be loaded again every time,
// because a transfer advances the address and uses up the count. Chip memory spans 0x4000 to
// 0xBFFF and the PROM starts at 0, so a word at the edge has one byte inside and one outside.
TEST_F(Ne2kRegs, WordsAcrossAWindowEndTouchOnlyTheBytesInside) {
  start();
  out(0x0E, 0x49);
  // Memory window end: the word at 0xBFFF reads its inside byte and 0xFF.
  card->s.mem[KV_NE2K_MEMSIZE - 1] = 0x5A;
  out(0x08, 0xBFFF, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x0A);
  // The low byte is the 0x5A planted in the last memory cell; the high byte would come from
  // 0xC000, where there is nothing, and reads as 0xFF.
  EXPECT_EQ(0xFF5Au, in(0x10, 2));
  EXPECT_TRUE(log->has("unaligned chipmem word read")) << log->text();
  // PROM end, then beyond it.
  out(0x08, 0x001F, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x0A);
  // 0x57 is the last PROM byte, at 0x1F; address 0x20 is already outside and supplies 0xFF.
  EXPECT_EQ(0xFF57u, in(0x10, 2));
  out(0x08, 0x2000, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x0A);
  // Address 0x2000 lies between the PROM and the memory window, so both bytes are missing.
  EXPECT_EQ(0xFFFFu, in(0x10, 2));
  // A word write at 0xBFFF stores its low byte only; one at 0x3FFF its high.
  uint8_t before = card->s.mem[0];
  out(0x08, 0xBFFF, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x12);
  out(0x10, 0x1122, 2);
  EXPECT_EQ(0x22, card->s.mem[KV_NE2K_MEMSIZE - 1]);
  // Had the address past the end wrapped to the start of the array, the high byte 0x11 would have
  // landed in cell 0.
  EXPECT_EQ(before, card->s.mem[0]);
  out(0x08, 0x3FFF, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x12);
  out(0x10, 0x3344, 2);
  // The low byte 0x44 belongs to 0x3FFF, below the window, and is lost; the high byte 0x33 belongs
  // to 0x4000, which is cell 0.
  EXPECT_EQ(0x33, card->s.mem[0]);
  // The PROM is read only.
  out(0x08, 0x0000, 2);
  out(0x0A, 2, 2);
  out(0x00, 0x12);
  out(0x10, 0x0000, 2);
  EXPECT_EQ(0x52, card->s.macaddr[0]);
}

// A back-end name the factory does not know: reported, then "null".
TEST_F(Ne2kRegs, UnknownBackEndFallsBackToNull) {
  // The name table is global, so the entry is swapped only while the machine is built and then put
  // back for later tests. The swap and the parameter must both come before start(), which creates
  // the back-end.
  const char *saved = kv_eth_module_names[5];
  kv_eth_module_names[5] = "nowhere";
  SIM->get_param_enum("network.ne2k0.ethmod")->set(5);
  start();
  kv_eth_module_names[5] = saved;
  EXPECT_TRUE(log->has(">>PANIC<< could not find eth module nowhere")) << log->text();
  EXPECT_TRUE(log->has("could not find eth module nowhere - using null instead")) << log->text();
  ASSERT_NE(nullptr, card->ethdev);
  // The head of the readable log shows that the null back-end really took over, here with an empty
  // interface name.
  EXPECT_NE(std::string::npos,
            kvtest::read_file(dir + "/ne2k-txdump.txt").find("net IF = \nMAC address = "));
}

// Gives the two cards clearly different values, saves, wipes, restores and compares, so a field
// left out of the saved state or mixed up between the cards shows as a difference.
TEST_F(Ne2kRegs, TwoCardsKeepTheirOwnStateThroughASavedStateFolder) {
  start(2);
  kv_ne2k_c *card1 = theNE2kDevice[1];
  ASSERT_NE(nullptr, card1);
  EXPECT_EQ(0x300u, card1->s.base_address);
  // Different rings, filters and memory on the two cards.
  setup_ring(0x46, 0x80, 0x4D, 0x4C, 0x04, 0x01);
  rx(frame_to(kMac, 100));
  kv_ne2k_c *card0 = card;
  // The port helpers work through card and base, so both must change together for setup_ring to
  // program the second card. The first card stays reachable through card0.
  card = card1;
  base = 0x300;
  uint8_t hash[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  setup_ring(0x50, 0xA0, 0x60, 0x5F, 0x0C, 0x05, hash);
  out(0x08, 0x9ABC, 2);
  DEV_register_state();
  // The state of the first card sits under ne2k and that of the second under ne2k1, which keeps
  // equal field names apart.
  ASSERT_NE(nullptr, SIM->get_param("kavro.ne2k.CR.start"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.ne2k1.mchash.0x07"));
  const std::string folder = kvtest::make_temp_dir("ne2k_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Static because the structure holds the card's whole packet memory, which is large for a stack
  // frame.
  static kv_ne2k_t saved0, saved1;
  memcpy(&saved0, &card0->s, sizeof(kv_ne2k_t));
  memcpy(&saved1, &card1->s, sizeof(kv_ne2k_t));
  // Everything saved is cleared: all before the PROM, and the memory.
  for (kv_ne2k_c *c : {card0, card1}) {
    // Without this wipe the comparison would pass even if the restore did nothing. The fields from
    // macaddr on, apart from mem, are left alone, so the test says nothing about restoring them.
    memset(&c->s, 0, offsetof(kv_ne2k_t, macaddr));
    memset(c->s.mem, 0, sizeof(c->s.mem));
  }
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(0, memcmp(&saved0, &card0->s, sizeof(kv_ne2k_t)));
  EXPECT_EQ(0, memcmp(&saved1, &card1->s, sizeof(kv_ne2k_t)));
  // The comparison alone would also pass if the set-up had never taken effect, so a few values are
  // pinned. CURR was set to 0x4D, and the 100-byte frame with its header fits in one 256-byte
  // page, which moves it to 0x4E.
  EXPECT_EQ(0x4E, card0->s.curr_page);
  EXPECT_EQ(0x9ABC, card1->s.remote_start);
  EXPECT_EQ(8, card1->s.mchash[7]);
}

// ------------------------------------------------------------ the PCI form

class Ne2kPci : public Ne2kMachine {
 protected:
  // The PCI settings have to be in place before build(), which creates the devices from them.
  // Unlike start(), this leaves base at 0: BAR0 holds no address after the reset, so a test must
  // write BAR0 and set base itself before using in() or out().
  void start_pci(int cards = 1) {
    set_bool("pci.i440fx_support", true);
    SIM->get_param_string("pci.slot.1")->set("ne2k");
    for (int n = 0; n < cards; n++) enable(n);
    build();
    DEV_reset_devices(KV_RESET_HARDWARE);
    card = theNE2kDevice[0];
    ASSERT_NE(nullptr, card);
  }
  // Device number in the upper five bits and function in the lower three: 0x10 is device 2,
  // function 0.
  static const unsigned kFn = 0x10;  // slot 1
};

TEST_F(Ne2kPci, ConfigurationSpaceAndBarMoves) {
  start_pci();
  using namespace pcitest;
  // Little-endian double word: the vendor ID 0x10EC is in the low half, the device ID 0x8029 in
  // the high half.
  EXPECT_EQ(0x802910ECu, cfg_read(kFn, 0x00, 4));
  EXPECT_EQ(0x02u, cfg_read(kFn, 0x0B, 1));
  EXPECT_EQ(0x00u, cfg_read(kFn, 0x0A, 1));
  EXPECT_EQ(0x01u, cfg_read(kFn, 0x3D, 1));
  // Bit 0 marks an I/O BAR; the address part is still zero.
  EXPECT_EQ(0x00000001u, cfg_read(kFn, 0x10, 4));
  // Size probe: 32 ports.
  cfg_write(kFn, 0x10, 0xFFFFFFFF, 4);
  // The address bits that stay 0 give the size: masking off the I/O flag leaves 0xFFFFFFE0, whose
  // two's complement is 0x20.
  EXPECT_EQ(0xFFFFFFE1u, cfg_read(kFn, 0x10, 4));
  cfg_write(kFn, 0x10, 0xC000, 4);
  EXPECT_TRUE(log->has("new base address: 0xc000")) << log->text();
  // The flag in bit 0 is fixed, so 0xC000 reads back as 0xC001.
  EXPECT_EQ(0xC001u, cfg_read(kFn, 0x10, 4));
  base = 0xC000;
  EXPECT_EQ(0x21u, in(0x00));
  // Offsets 0x0A and 0x0B are reserved in the ISA form and read 0xFF there; the PCI form answers
  // with two identification bytes.
  EXPECT_EQ(0x50u, in(0x0A));
  EXPECT_EQ(0x43u, in(0x0B));
  out(0x00, 0xE1);
  EXPECT_EQ(0x40u, in(0x05));
  EXPECT_EQ(0x00u, in(0x03));
  out(0x00, 0x21);
  // The data port takes double words here.
  out(0x0E, 0x49);
  out(0x0A, 8, 2);
  out(0x00, 0x0A);
  // The remote address is still 0 from the reset, so this reads the doubled station address from
  // the PROM: bytes 52 52 54 54 and then 00 00 ab ab, lowest address in the lowest byte.
  EXPECT_EQ(0x54545252u, in(0x10, 4));
  EXPECT_EQ(0xABAB0000u, in(0x10, 4));
  EXPECT_EQ(0u, card->s.remote_bytes);
  // Moved again: the old ports answer all ones.
  cfg_write(kFn, 0x10, 0xC101, 4);
  EXPECT_EQ(0xFFu, kv_devices.inp(0xC000, 1));
  base = 0xC100;
  // The last command written at the old ports was 0x0A, so a BAR move carries the register state
  // along and does not reset the card.
  EXPECT_EQ(0x0Au, in(0x00));
  // Read-only and masked bytes; a write into 0x14-0x33 is ignored.
  cfg_write(kFn, 0x04, 0xFFFF, 2);
  // Only the two lowest command bits, I/O and memory decoding, can be set.
  EXPECT_EQ(0x03u, cfg_read(kFn, 0x04, 2));
  cfg_write(kFn, 0x3C, 0x0B0B, 2);
  // The word covers two registers: the interrupt line at 0x3C takes 0x0B, while the pin at 0x3D
  // keeps its 1.
  EXPECT_EQ(0x010Bu, cfg_read(kFn, 0x3C, 2));
  EXPECT_TRUE(log->has("new irq line = 11")) << log->text();
  cfg_write(kFn, 0x14, 0xFFFFFFFF, 4);
  EXPECT_EQ(0u, cfg_read(kFn, 0x14, 4));
}

// Calls the card's handlers directly with spans that run past the last configuration byte. Writing
// 0xAABBCCDD at 0xFE stores DD and CC and drops the other two bytes; reading four bytes back gives
// 0xCCDD, with zeros for the part outside.
TEST_F(Ne2kPci, AccessesAtTheSpaceEndStopAtByte255) {
  start_pci();
  card->pci_write_handler(0xFE, 0xAABBCCDD, 4);
  EXPECT_EQ(0xCCDDu, card->pci_read_handler(0xFE, 4));
  card->pci_write_handler(0xFD, 0x11223344, 4);
  // From 0xFD three bytes fit: 44, 33 and 22, the last of them at 0xFF, where the next read finds
  // it alone.
  EXPECT_EQ(0x223344u, card->pci_read_handler(0xFD, 4));
  EXPECT_EQ(0x22u, card->pci_read_handler(0xFF, 2));
}

TEST_F(Ne2kPci, InterruptPinReachesTheRoutedLine) {
  start_pci();
  using namespace pcitest;
  cfg_write(kFn, 0x10, 0xC001, 4);
  cfg_write(0x08, 0x61, 11, 1);  // slot 1 pin A is PIRQB
  base = 0xC000;
  // A remote read with a count of zero completes at once and sets ISR bit 0x40, a cheap way to get
  // an interrupt pending. The line rises only when the IMR write unmasks that bit, and falls when
  // the bit is written back to ISR.
  out(0x0A, 0, 2);
  out(0x00, 0x0A);
  out(0x0F, 0x40);
  EXPECT_EQ(1, line(11));
  out(0x07, 0x40);
  EXPECT_EQ(0, line(11));
  // A transmit does not need the start bit in this form.
  out(0x00, 0x21);
  out(0x0F, 0x02);
  out(0x04, 0x40);
  out(0x05, 60);
  // 0x24 holds the transmit bit but not the start bit 0x02. The frame is 60 bytes from page 0x40;
  // the high byte of the length is not written and is still 0 from the reset.
  out(0x00, 0x24);
  EXPECT_FALSE(log->has("dev in reset")) << log->text();
  EXPECT_EQ(60u, kvtest::read_file(dir + "/ne2k-tx.log").size());
}

// Both cards ask for slot 1 and the first one keeps it. The second object still exists, so code
// that walks theNE2kDevice meets a card that has neither a PCI function nor ports.
TEST_F(Ne2kPci, SecondCardOnATakenSlotStaysWithoutPorts) {
  start_pci(2);
  kv_ne2k_c *second = theNE2kDevice[1];
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(card->has_ports());
  EXPECT_FALSE(second->has_ports());
  EXPECT_TRUE(log->has("no PCI function for NE2000 PCI NIC (slot taken)")) << log->text();
  using namespace pcitest;
  cfg_write(kFn, 0x10, 0xC001, 4);
  base = 0xC000;
  EXPECT_EQ(0x21u, in(0x00));
  // The configuration write to the slot reached only the first card.
  EXPECT_EQ(0u, second->s.base_address);
  // Its interrupt reaches nothing, and reception into it is harmless.
  second->pci_write_handler(0x10, 0xD001, 4);
  // Even a BAR write handed straight to the second card's handler opens no ports, so the address
  // reads as an empty bus.
  EXPECT_EQ(0xFFu, kv_devices.inp(0xD000, 1));
}

}  // namespace
