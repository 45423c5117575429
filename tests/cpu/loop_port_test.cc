// OUT through the main loop and its permission check: real mode, IOPL, and
// the I/O permission bitmap of the task-state segment.

#include "tests/cpu/loop_support.h"

namespace looptest {
namespace {

std::vector<std::pair<uint16_t, uint32_t>> outs;
void record_outp(uint16_t port, uint32_t value, unsigned len) {
  if (port == kStopPort) return loop_outp(port, value, len);
  outs.push_back({port, value | (len << 28)});
}

class LoopPort : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    outs.clear();
    kv_registry_links_t reg = {};
    reg.outp = record_outp;
    kv_set_registry_links(&reg);
  }
  // Protected mode at CPL cpl with IOPL iopl and a 32-bit TSS at 0x8000
  // whose bitmap (at offset 0x68) denies the ports in `denied`.
  void tss_machine(unsigned cpl, unsigned iopl, std::vector<uint16_t> denied,
                   uint32_t limit = 0x68 + 0x2000) {
    protected_mode(0x1000);
    kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = (uint8_t)cpl;
    kv_cpu.user_pl = cpl == 3;
    kv_cpu_c::setEFlags(0x2 | (iopl << 12));
    kv_cpu.tr.cache.valid = SegValidCache;
    kv_cpu.tr.cache.type = 0xB;
    kv_cpu.tr.cache.u.segment.base = 0x8000;
    kv_cpu.tr.cache.u.segment.limit_scaled = limit;
    poke(0x8000 + 102, {0x68, 0x00});
    std::vector<uint8_t> map(0x2000, 0);
    for (uint16_t p : denied) map[p >> 3] |= (uint8_t)(1u << (p & 7));
    poke(0x8068, map);
  }
  bool allowed(uint16_t port, unsigned len) {
    bool r = false;
    if (kvtest::guarded([&] { r = kv_cpu_c::allow_io(nullptr, port, len); }).raised) {
      ADD_FAILURE() << "allow_io raised an exception";
      return false;
    }
    return r;
  }
};

TEST_F(LoopPort, OutFormsWriteTheirWidthToTheirPort) {
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0xFFFFFFFF11223344ull;
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0xFFFF0378;
  // out 0x80,al; out 0x80,ax; out 0x80,eax; out dx,al; out dx,ax; out dx,eax
  poke(0x1000, cat({{0xE6, 0x80, 0xE7, 0x80, 0x66, 0xE7, 0x80, 0xEE, 0xEF, 0x66, 0xEF}, stop()}));
  run();
  const std::vector<std::pair<uint16_t, uint32_t>> want = {
      {0x80, 0x44 | 1u << 28},  {0x80, 0x3344 | 2u << 28},  {0x80, 0x11223344 | 4u << 28},
      {0x378, 0x44 | 1u << 28}, {0x378, 0x3344 | 2u << 28}, {0x378, 0x11223344 | 4u << 28}};
  EXPECT_EQ(want, outs);
}

TEST_F(LoopPort, PermissionByModeIoplAndBitmap) {
  real_mode(0x1000);
  EXPECT_TRUE(allowed(0x80, 1));
  tss_machine(0, 0, {0x80});
  EXPECT_TRUE(allowed(0x80, 1)) << "CPL <= IOPL needs no bitmap";
  tss_machine(3, 0, {0x80, 0x108});
  EXPECT_FALSE(allowed(0x80, 1));
  EXPECT_TRUE(allowed(0x81, 1));
  EXPECT_FALSE(allowed(0x7F, 2)) << "a word at 0x7F covers 0x80";
  // Port 0x107 with two bytes tests bits 7 and 8: two bitmap bytes.
  EXPECT_FALSE(allowed(0x107, 2));
  EXPECT_TRUE(allowed(0x106, 2));
  // Virtual-8086 mode consults the bitmap even with IOPL 3.
  tss_machine(3, 3, {0x80});
  kv_cpu.eflags |= EFlagsVMMask;
  EXPECT_FALSE(allowed(0x80, 1));
  kv_cpu.eflags &= ~EFlagsVMMask;
  EXPECT_TRUE(allowed(0x80, 1));
}

TEST_F(LoopPort, BadTaskStateSegmentsRefuse) {
  tss_machine(3, 0, {});
  kv_cpu.tr.cache.type = 0x3;  // 16-bit TSS
  EXPECT_FALSE(allowed(0x80, 1));
  tss_machine(3, 0, {}, 102);
  EXPECT_FALSE(allowed(0x80, 1));
  tss_machine(3, 0, {}, 0x68 + 0x10);  // the bitmap ends before port 0x80's byte
  EXPECT_FALSE(allowed(0x80, 1));
  EXPECT_TRUE(allowed(0x20, 1));
}

TEST_F(LoopPort, RefusedOutRaisesGpBeforeTheDevice) {
  tss_machine(3, 0, {0x80});
  loop_rec.stop_on_exception = true;
  record_hooks(true);
  poke(0x1000, cat({{0xE6, 0x80}, stop()}));
  run();
  EXPECT_EQ((unsigned)KV_GP_EXCEPTION, kv_cpu.pending_exception_vector);
  EXPECT_TRUE(outs.empty());
}

}  // namespace
}  // namespace looptest
