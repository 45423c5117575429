// XSAVE and XRSTOR through the decoder, with the host processor as the
// oracle for the save area: the same x87 and SSE contents are put into the
// host's registers (FXRSTOR of a built image) and into the emulated
// processor, both save, and the areas are compared byte for byte. The host's
// FNSTENV gives the full tag word the abridged tag byte must unpack to.
//
// Fields the host fills from its own history are not compared as values:
// FOP, FIP, FDP, FCS and FDS come from the host's last x87 instruction, so
// the emulated processor is given the host's values and only their placement
// by operand size is checked; MXCSR_MASK is the host's own, and the
// emulated processor is given it the same way.
#include <gtest/gtest.h>
#include <cpuid.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fpu/fpu_tags.h"

namespace {

using kv_harness::guest_read;
using kv_harness::guest_write;
using kv_harness::step;

const int kOk = -1;
const uint64_t kArea = 0x300000;  // 64-byte aligned guest save area
const size_t kAreaBytes = 576;    // legacy region and header
const uint8_t kFill = 0xA5;

// [rbx] / [ebx] forms; REX.W gives the 64-bit pointer layout.
const uint8_t kXsave[] = {0x0F, 0xAE, 0x23};
const uint8_t kXsave64[] = {0x48, 0x0F, 0xAE, 0x23};
const uint8_t kXrstor[] = {0x0F, 0xAE, 0x2B};
const uint8_t kXrstor64[] = {0x48, 0x0F, 0xAE, 0x2B};

template <size_t N>
int run1(const uint8_t (&b)[N]) {
  return step(b, N);
}

floatx80 fx(uint16_t exp, uint64_t fraction) {
  floatx80 v;
  v.fraction = fraction;
  v.exp = exp;
  return v;
}

// Values of every tag class, and the tag FPU_tagof gives them.
const floatx80 kZero = fx(0x0000, 0);
const floatx80 kNegZero = fx(0x8000, 0);
const floatx80 kOne = fx(0x3FFF, 0x8000000000000000ull);
const floatx80 kNegBig = fx(0xC00A, 0xC90FDAA22168C235ull);
const floatx80 kDenormal = fx(0x0000, 0x0000000000000001ull);
const floatx80 kPseudoDenormal = fx(0x0000, 0x8000000000000005ull);
const floatx80 kUnnormal = fx(0x4000, 0x4000000000000000ull);
const floatx80 kInf = fx(0x7FFF, 0x8000000000000000ull);
const floatx80 kQNaN = fx(0xFFFF, 0xC000000000000000ull);
const floatx80 kSNaN = fx(0x7FFF, 0xA000000000000001ull);
const floatx80 kPseudoInf = fx(0x7FFF, 0);
const floatx80 kMaxNormal = fx(0x7FFE, 0xFFFFFFFFFFFFFFFFull);

// ------------------------------------------------------------ the contents
// What is put into both processors: x87 registers in stack order.
struct fpu_contents_t {
  const char *name;
  uint16_t cwd;
  uint16_t swd;  // without TOP
  unsigned top;
  uint8_t tag_byte;  // abridged, by physical register
  floatx80 st[8];    // ST0..ST7
  uint32_t mxcsr;
};

const fpu_contents_t kContents[] = {
    {"mixed classes, top 5",
     0x0E7F,
     0x0020,
     5,
     0xF8,
     {kOne, kZero, kDenormal, kInf, kSNaN, kNegBig, kUnnormal, kQNaN},
     0x3F80 | MXCSR_PE},
    {"full stack, top 0",
     0x037F,
     0x4100,
     0,
     0xFF,
     {kNegZero, kPseudoDenormal, kPseudoInf, kMaxNormal, kOne, kQNaN, kDenormal, kNegBig},
     0x9F80 | MXCSR_DAZ},
    {"one register, top 7",
     0x027F,
     0x0000,
     7,
     0x80,
     {kNegBig, kOne, kOne, kOne, kOne, kOne, kOne, kOne},
     0x1F80},
};

void xmm_pattern(unsigned n, kv_xmm_reg_t *r) {
  for (unsigned b = 0; b < 16; b++) r->xmm_ubyte[b] = (uint8_t)(0x11 * (n + 1) + 3 * b);
}

// Last-instruction fields for contents that no host saved.
const uint8_t kNoHost[24] = {};

template <typename T>
T get(const uint8_t *p, size_t off) {
  T v;
  memcpy(&v, p + off, sizeof(v));
  return v;
}
template <typename T>
void put(uint8_t *p, size_t off, T v) {
  memcpy(p + off, &v, sizeof(v));
}

// The FXRSTOR image that loads the contents into the host.
void build_fxrstor_image(const fpu_contents_t &c, uint8_t *img) {
  memset(img, 0, 512);
  put<uint16_t>(img, 0, c.cwd);
  put<uint16_t>(img, 2, (uint16_t)(c.swd | (c.top << 11)));
  img[4] = c.tag_byte;
  put<uint32_t>(img, 24, c.mxcsr);
  for (unsigned n = 0; n < 8; n++) {
    put<uint64_t>(img, 32 + 16 * n, c.st[n].fraction);
    put<uint16_t>(img, 40 + 16 * n, c.st[n].exp);
  }
  for (unsigned n = 0; n < 16; n++) {
    kv_xmm_reg_t r;
    xmm_pattern(n, &r);
    memcpy(img + 160 + 16 * n, &r, 16);
  }
}

// ------------------------------------------------------------ host side
bool host_has_xsave() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned xsave = 1u << 26, osxsave = 1u << 27;
  if ((c & (xsave | osxsave)) != (xsave | osxsave)) return false;
  uint32_t lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 3) == 3;
}

struct host_result_t {
  alignas(64) uint8_t xsave[1024];
  alignas(16) uint8_t fxsave[512];
  uint8_t env[28];  // FNSTENV, 32-bit protected-mode layout
};

// Loads the contents into the host's x87/SSE registers, saves them with
// XSAVE (RFBM 3) when `with_xsave` and with FXSAVE, stores the environment,
// and puts the host's own state back, all in one block the compiler cannot
// split.
void host_save(const fpu_contents_t &c, bool rex_w, bool with_xsave, host_result_t *out) {
  alignas(16) static uint8_t orig[512];
  alignas(16) static uint8_t img[512];
  build_fxrstor_image(c, img);
  memset(out->xsave, kFill, sizeof(out->xsave));
  memset(out->xsave + 512, 0, 64);
  memset(out->fxsave, kFill, sizeof(out->fxsave));
  if (with_xsave && rex_w) {
    asm volatile(
        "fxsave64 (%[orig])\n\tfxrstor64 (%[img])\n\txsave64 (%[xs])\n\t"
        "fxsave64 (%[fx])\n\tfnstenv (%[env])\n\tfxrstor64 (%[orig])"
        :
        : [orig] "r"(orig), [img] "r"(img), [xs] "r"(out->xsave), [fx] "r"(out->fxsave),
          [env] "r"(out->env), "a"(3), "d"(0)
        : "memory");
  } else if (with_xsave) {
    asm volatile(
        "fxsave64 (%[orig])\n\tfxrstor64 (%[img])\n\txsave (%[xs])\n\t"
        "fxsave (%[fx])\n\tfnstenv (%[env])\n\tfxrstor64 (%[orig])"
        :
        : [orig] "r"(orig), [img] "r"(img), [xs] "r"(out->xsave), [fx] "r"(out->fxsave),
          [env] "r"(out->env), "a"(3), "d"(0)
        : "memory");
  } else if (rex_w) {
    asm volatile(
        "fxsave64 (%[orig])\n\tfxrstor64 (%[img])\n\tfxsave64 (%[fx])\n\t"
        "fnstenv (%[env])\n\tfxrstor64 (%[orig])"
        :
        : [orig] "r"(orig), [img] "r"(img), [fx] "r"(out->fxsave), [env] "r"(out->env)
        : "memory");
  } else {
    asm volatile(
        "fxsave64 (%[orig])\n\tfxrstor64 (%[img])\n\tfxsave (%[fx])\n\t"
        "fnstenv (%[env])\n\tfxrstor64 (%[orig])"
        :
        : [orig] "r"(orig), [img] "r"(img), [fx] "r"(out->fxsave), [env] "r"(out->env)
        : "memory");
  }
}

uint16_t host_tag_word(const host_result_t &h) { return get<uint16_t>(h.env, 8); }

// ------------------------------------------------------------ emulated side
class Xsave : public ::testing::Test {
 protected:
  void SetUp() override { machine(kv_harness::KV_H_LONG64); }

  void machine(kv_harness::cpu_setup_t mode) {
    kv_harness::cpu_setup(mode);
    kv_cpu.cr4.set_OSXSAVE(1);
    kv_cpu.cr4.set_OSFXSR(1);
    kv_cpu.xcr0.val32 = KV_XCR0_FPU_MASK | KV_XCR0_SSE_MASK;
    kv_cpu.mxcsr_mask = 0xFFFF;
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kArea;
    set_rfbm(3);
    fill_area();
  }

  static void set_rfbm(uint32_t eax) {
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = eax;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0xFFFFFFFF;  // ignored
  }

  static void fill_area() {
    uint8_t b[kAreaBytes];
    memset(b, kFill, 512);
    memset(b + 512, 0, kAreaBytes - 512);
    guest_write(kArea, b, sizeof(b));
  }

  static void area(uint8_t *b) { guest_read(kArea, b, kAreaBytes); }

  // The contents as the emulated processor holds them. The last-instruction
  // fields are the host's (see the head of the file), read from `host` in
  // the layout of its operand size.
  static void load_contents(const fpu_contents_t &c, uint16_t twd, const uint8_t *host,
                            bool rex_w, uint32_t mxcsr_mask) {
    i387_t &f = kv_cpu.the_i387;
    f.cwd = c.cwd;
    f.swd = (uint16_t)(c.swd | 0x3800);  // stale TOP bits: never seen
    f.tos = (uint8_t)c.top;
    f.twd = twd;
    for (unsigned n = 0; n < 8; n++) f.st_space[(c.top + n) & 7] = c.st[n];
    f.foo = get<uint16_t>(host, 6);
    if (rex_w) {
      f.fip = get<uint64_t>(host, 8);
      f.fdp = get<uint64_t>(host, 16);
      f.fcs = f.fds = 0x1234;  // not stored in this layout
    } else {
      f.fip = get<uint32_t>(host, 8) | 0xABCD000000000000ull;  // high half not stored
      f.fcs = get<uint16_t>(host, 12);
      f.fdp = get<uint32_t>(host, 16);
      f.fds = get<uint16_t>(host, 20);
    }
    kv_cpu.mxcsr.mxcsr = c.mxcsr;
    kv_cpu.mxcsr_mask = mxcsr_mask;
    for (unsigned n = 0; n < 16; n++) xmm_pattern(n, &kv_cpu.xmm[n]);
  }
};

std::string diff_bytes(const uint8_t *want, const uint8_t *got, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to; k++) {
    if (want[k] == got[k]) continue;
    char line[64];
    snprintf(line, sizeof(line), " [%zu] host %02x kv %02x", k, want[k], got[k]);
    out += line;
  }
  return out;
}

struct form_t {
  const char *name;
  kv_harness::cpu_setup_t mode;
  bool rex_w;
  size_t xmm_end;  // end of the XMM registers the mode saves
};

const form_t kForms[] = {
    {"XSAVE in 64-bit mode", kv_harness::KV_H_LONG64, false, 416},
    {"XSAVE64", kv_harness::KV_H_LONG64, true, 416},
    {"XSAVE in 32-bit mode", kv_harness::KV_H_PROT32, false, 288},
};

TEST_F(Xsave, AreaMatchesTheHostsXsave) {
  if (!host_has_xsave()) GTEST_SKIP() << "host has no XSAVE enabled by its OS";
  static host_result_t h;
  for (const form_t &form : kForms) {
    for (const fpu_contents_t &c : kContents) {
      const std::string what = std::string(form.name) + ", " + c.name;
      host_save(c, form.rex_w, true, &h);
      machine(form.mode);
      load_contents(c, host_tag_word(h), h.xsave, form.rex_w, get<uint32_t>(h.xsave, 28));
      ASSERT_EQ(kOk, form.rex_w ? run1(kXsave64) : run1(kXsave)) << what;
      uint8_t got[kAreaBytes];
      area(got);
      EXPECT_EQ("", diff_bytes(h.xsave, got, 0, form.xmm_end)) << what;
      // 32-bit mode leaves XMM8-XMM15 alone; nothing saves into 416-511.
      for (size_t k = form.xmm_end; k < 512; k++)
        ASSERT_EQ(kFill, got[k]) << what << " byte " << k << " written";
      EXPECT_EQ("", diff_bytes(h.xsave, got, 512, kAreaBytes)) << what << " (header)";
      EXPECT_EQ(3u, get<uint64_t>(got, 512)) << what;
    }
  }
}

// FXSAVE needs no OS support: its legacy image is what XSAVE must produce in
// bytes 0-415.
TEST_F(Xsave, LegacyRegionMatchesTheHostsFxsave) {
  static host_result_t h;
  for (const form_t &form : kForms) {
    for (const fpu_contents_t &c : kContents) {
      const std::string what = std::string(form.name) + ", " + c.name;
      host_save(c, form.rex_w, false, &h);
      machine(form.mode);
      load_contents(c, host_tag_word(h), h.fxsave, form.rex_w, get<uint32_t>(h.fxsave, 28));
      ASSERT_EQ(kOk, form.rex_w ? run1(kXsave64) : run1(kXsave)) << what;
      uint8_t got[kAreaBytes];
      area(got);
      EXPECT_EQ("", diff_bytes(h.fxsave, got, 0, form.xmm_end)) << what;
    }
  }
}

// XRSTOR of the host's own image gives the registers that were put into the
// host, and the tag word the host's FNSTENV reports for them.
TEST_F(Xsave, XrstorOfTheHostsImageGivesItsRegistersAndTagWord) {
  const bool xs = host_has_xsave();
  static host_result_t h;
  for (const form_t &form : kForms) {
    for (const fpu_contents_t &c : kContents) {
      const std::string what = std::string(form.name) + ", " + c.name;
      host_save(c, form.rex_w, xs, &h);
      machine(form.mode);
      // Without XSAVE on the host, its FXSAVE image and a header of ours.
      uint8_t image[kAreaBytes];
      memcpy(image, xs ? h.xsave : h.fxsave, 512);
      memset(image + 512, 0, kAreaBytes - 512);
      if (xs)
        memcpy(image + 512, h.xsave + 512, 64);
      else
        image[512] = 3;
      guest_write(kArea, image, sizeof(image));
      memset(&kv_cpu.the_i387, 0x5A, sizeof(kv_cpu.the_i387));
      memset(kv_cpu.xmm, 0x5A, sizeof(kv_cpu.xmm));
      kv_cpu.mxcsr_mask = get<uint32_t>(image, 28);
      ASSERT_EQ(kOk, form.rex_w ? run1(kXrstor64) : run1(kXrstor)) << what;

      const i387_t &f = kv_cpu.the_i387;
      EXPECT_EQ(c.cwd, f.cwd) << what;
      EXPECT_EQ(get<uint16_t>(h.env, 4), (f.swd & ~0x3800) | (f.tos << 11)) << what;
      EXPECT_EQ(c.top, f.tos) << what;
      EXPECT_EQ(host_tag_word(h), f.twd) << what;
      for (unsigned n = 0; n < 8; n++) {
        const floatx80 &r = f.st_space[(c.top + n) & 7];
        EXPECT_EQ(c.st[n].fraction, r.fraction) << what << " ST" << n;
        EXPECT_EQ(c.st[n].exp, r.exp) << what << " ST" << n;
      }
      EXPECT_EQ(c.mxcsr, kv_cpu.mxcsr.mxcsr) << what;
      const unsigned nxmm = form.mode == kv_harness::KV_H_LONG64 ? 16 : 8;
      for (unsigned n = 0; n < 16; n++) {
        kv_xmm_reg_t want;
        if (n < nxmm)
          xmm_pattern(n, &want);
        else
          memset(&want, 0x5A, sizeof(want));
        EXPECT_EQ(0, memcmp(&want, &kv_cpu.xmm[n], 16)) << what << " XMM" << n;
      }
      // The pointers come back in the layout of the operand size.
      EXPECT_EQ(get<uint16_t>(image, 6) & 0x7FF, f.foo) << what;
      if (form.rex_w) {
        EXPECT_EQ(get<uint64_t>(image, 8), f.fip) << what;
        EXPECT_EQ(get<uint64_t>(image, 16), f.fdp) << what;
        EXPECT_EQ(0u, f.fcs) << what;
        EXPECT_EQ(0u, f.fds) << what;
      } else {
        EXPECT_EQ(get<uint32_t>(image, 8), f.fip) << what;
        EXPECT_EQ(get<uint16_t>(image, 12), f.fcs) << what;
        EXPECT_EQ(get<uint32_t>(image, 16), f.fdp) << what;
        EXPECT_EQ(get<uint16_t>(image, 20), f.fds) << what;
      }
    }
  }
}

// The host stores zero selectors, so their places are checked here: without
// REX.W FCS and FDS sit beside 32-bit pointers, with it the pointers take 64
// bits and the selectors come back as 0.
TEST_F(Xsave, LastInstructionPointersByOperandSize) {
  for (bool rex_w : {false, true}) {
    machine(kv_harness::KV_H_LONG64);
    i387_t &f = kv_cpu.the_i387;
    f.foo = 0x5AB;
    f.fip = 0x1122334455667788ull;
    f.fdp = 0x99AABBCCDDEEFF00ull;
    f.fcs = 0x0023;
    f.fds = 0x002B;
    ASSERT_EQ(kOk, rex_w ? run1(kXsave64) : run1(kXsave));
    uint8_t got[kAreaBytes];
    area(got);
    EXPECT_EQ(0x5ABu, get<uint16_t>(got, 6));
    EXPECT_EQ(0, got[5]);
    if (rex_w) {
      EXPECT_EQ(f.fip, get<uint64_t>(got, 8));
      EXPECT_EQ(f.fdp, get<uint64_t>(got, 16));
    } else {
      EXPECT_EQ(0x55667788u, get<uint32_t>(got, 8));
      EXPECT_EQ(0x23u, get<uint32_t>(got, 12));
      EXPECT_EQ(0xDDEEFF00u, get<uint32_t>(got, 16));
      EXPECT_EQ(0x2Bu, get<uint32_t>(got, 20));
    }
    // Back in: the opcode keeps 11 bits.
    put<uint16_t>(got, 6, 0xFFFF);
    guest_write(kArea, got, sizeof(got));
    memset(&f, 0, sizeof(f));
    ASSERT_EQ(kOk, rex_w ? run1(kXrstor64) : run1(kXrstor));
    EXPECT_EQ(0x7FFu, f.foo);
    EXPECT_EQ(rex_w ? 0x1122334455667788ull : 0x55667788ull, f.fip);
    EXPECT_EQ(rex_w ? 0x99AABBCCDDEEFF00ull : 0xDDEEFF00ull, f.fdp);
    EXPECT_EQ(rex_w ? 0u : 0x23u, f.fcs);
    EXPECT_EQ(rex_w ? 0u : 0x2Bu, f.fds);
  }
}

// ------------------------------------------------------------ components
TEST_F(Xsave, SseOnlySaveKeepsTheX87AreaAndItsHeaderBit) {
  for (uint64_t bv0 : {0ull, 1ull}) {
    machine(kv_harness::KV_H_LONG64);
    guest_write(kArea + 512, &bv0, 8);
    load_contents(kContents[0], 0, kNoHost, false, 0xFFFF);
    set_rfbm(2);
    ASSERT_EQ(kOk, run1(kXsave));
    uint8_t got[kAreaBytes];
    area(got);
    for (size_t k = 0; k < 24; k++) EXPECT_EQ(kFill, got[k]) << k;
    for (size_t k = 32; k < 160; k++) EXPECT_EQ(kFill, got[k]) << k;
    EXPECT_EQ(kContents[0].mxcsr, get<uint32_t>(got, 24));
    EXPECT_EQ(0xFFFFu, get<uint32_t>(got, 28));
    EXPECT_EQ(0, memcmp(&kv_cpu.xmm[15], got + 400, 16));
    EXPECT_EQ(bv0 | 2, get<uint64_t>(got, 512));
  }
}

TEST_F(Xsave, X87OnlySaveLeavesMxcsrAndXmmAlone) {
  load_contents(kContents[1], 0x1234, kNoHost,
                false, 0xFFFF);
  kv_cpu.xcr0.val32 = KV_XCR0_FPU_MASK;  // EAX asks for SSE, XCR0 refuses it
  set_rfbm(3);
  ASSERT_EQ(kOk, run1(kXsave));
  uint8_t got[kAreaBytes];
  area(got);
  EXPECT_EQ(kContents[1].cwd, get<uint16_t>(got, 0));
  for (size_t k = 24; k < 32; k++) EXPECT_EQ(kFill, got[k]) << k;
  for (size_t k = 160; k < 512; k++) EXPECT_EQ(kFill, got[k]) << k;
  EXPECT_EQ(1u, get<uint64_t>(got, 512));
}

// XSTATE_BV 0: the x87 state initialised and the XMM registers zeroed, while
// MXCSR is still taken from the area.
TEST_F(Xsave, XrstorOfInitialisedComponents) {
  load_contents(kContents[0], 0, kNoHost,
                false, 0xFFFF);
  const uint32_t mxcsr = 0x1F80 | MXCSR_ZE;
  guest_write(kArea + 24, &mxcsr, 4);
  const uint64_t zero = 0;
  guest_write(kArea + 512, &zero, 8);
  ASSERT_EQ(kOk, run1(kXrstor));
  const i387_t &f = kv_cpu.the_i387;
  EXPECT_EQ(0x037Fu, f.cwd);
  EXPECT_EQ(0u, f.swd);
  EXPECT_EQ(0xFFFFu, f.twd);
  EXPECT_EQ(0u, f.tos);
  EXPECT_EQ(0u, f.foo | f.fcs | f.fds);
  EXPECT_EQ(0u, f.fip | f.fdp);
  for (unsigned p = 0; p < 8; p++) EXPECT_EQ(0u, f.st_space[p].fraction | f.st_space[p].exp) << p;
  for (unsigned n = 0; n < 16; n++) EXPECT_EQ(0u, kv_cpu.xmm[n].xmm_u64[0] | kv_cpu.xmm[n].xmm_u64[1]) << n;
  EXPECT_EQ(mxcsr, kv_cpu.mxcsr.mxcsr);

  // With EAX = 1 only the x87 state is touched, in 32-bit mode only XMM0-7.
  machine(kv_harness::KV_H_PROT32);
  for (unsigned n = 0; n < 16; n++) xmm_pattern(n, &kv_cpu.xmm[n]);
  kv_cpu.mxcsr.mxcsr = 0x1F80;
  guest_write(kArea + 24, &mxcsr, 4);
  const uint64_t sse_only = 2;
  guest_write(kArea + 512, &sse_only, 8);
  set_rfbm(1);
  kv_cpu.the_i387.cwd = 0x1234;
  ASSERT_EQ(kOk, run1(kXrstor));
  EXPECT_EQ(0x037Fu, kv_cpu.the_i387.cwd) << "x87 requested, not in the image: initialised";
  EXPECT_EQ(0x1F80u, kv_cpu.mxcsr.mxcsr) << "SSE not requested";
  set_rfbm(3);
  guest_write(kArea + 512, &zero, 8);
  ASSERT_EQ(kOk, run1(kXrstor));
  kv_xmm_reg_t want;
  for (unsigned n = 0; n < 16; n++) {
    if (n < 8)
      memset(&want, 0, 16);
    else
      xmm_pattern(n, &want);
    EXPECT_EQ(0, memcmp(&want, &kv_cpu.xmm[n], 16)) << "XMM" << n;
  }
}

// The exception summary is recomputed from the restored words.
TEST_F(Xsave, XrstorRecomputesErrorSummaryAndBusy) {
  struct {
    uint16_t cwd, swd, want_swd;
  } cases[] = {
      {0x037B, 0x0004, 0x8084},  // ZE flagged, ZM clear: pending
      {0x037F, 0x8084, 0x0004},  // ES and B stored, every flag masked: cleared
      {0x037F, 0x2841, 0x2841 & ~0x3800},
  };
  for (const auto &k : cases) {
    machine(kv_harness::KV_H_LONG64);
    uint8_t img[kAreaBytes] = {};
    put<uint16_t>(img, 0, k.cwd);
    put<uint16_t>(img, 2, k.swd);
    put<uint32_t>(img, 24, 0x1F80);
    img[512] = 1;
    guest_write(kArea, img, sizeof(img));
    ASSERT_EQ(kOk, run1(kXrstor));
    EXPECT_EQ(k.want_swd, kv_cpu.the_i387.swd & ~0x3800) << std::hex << k.swd;
    EXPECT_EQ((k.swd >> 11) & 7, kv_cpu.the_i387.tos);
  }
}

// ------------------------------------------------------------ faults
struct snapshot_t {
  i387_t fpu;
  kv_xmm_reg_t xmm[KV_XMM_REGISTERS];
  uint32_t mxcsr;
  uint8_t area[kAreaBytes];
};

void take(snapshot_t *s) {
  memset(s, 0, sizeof(*s));
  s->fpu = kv_cpu.the_i387;
  memcpy(s->xmm, kv_cpu.xmm, sizeof(s->xmm));
  s->mxcsr = kv_cpu.mxcsr.mxcsr;
  guest_read(kArea, s->area, kAreaBytes);
}

bool same(const snapshot_t &a, const snapshot_t &b) {
  // Field by field: i387_t has padding.
  const i387_t &x = a.fpu, &y = b.fpu;
  bool ok = x.cwd == y.cwd && x.swd == y.swd && x.twd == y.twd && x.foo == y.foo &&
            x.fip == y.fip && x.fdp == y.fdp && x.fcs == y.fcs && x.fds == y.fds && x.tos == y.tos;
  for (unsigned p = 0; p < 8; p++)
    ok = ok && x.st_space[p].fraction == y.st_space[p].fraction && x.st_space[p].exp == y.st_space[p].exp;
  return ok && !memcmp(a.xmm, b.xmm, sizeof(a.xmm)) && a.mxcsr == b.mxcsr &&
         !memcmp(a.area, b.area, sizeof(a.area));
}

// A valid image that differs from the processor in every component.
void write_good_image() {
  uint8_t img[kAreaBytes] = {};
  put<uint16_t>(img, 0, 0x0272);
  put<uint16_t>(img, 2, 0x1800);
  img[4] = 0xFF;
  for (unsigned n = 0; n < 8; n++) put<uint16_t>(img, 40 + 16 * n, 0x3FFF);
  put<uint32_t>(img, 24, 0x1F81);
  memset(img + 160, 0x77, 256);
  img[512] = 3;
  guest_write(kArea, img, sizeof(img));
}

TEST_F(Xsave, FaultsLeaveProcessorAndAreaUnchanged) {
  struct fault_case_t {
    const char *name;
    bool restore;        // XRSTOR of the good image, else XSAVE
    unsigned patch_at;   // 0: none; else a 4-byte value written there
    uint32_t patch;
    int xstate_bv;       // -1: the image's (3)
    uint32_t xcr0;
    uint32_t mxcsr_mask;
    bool ts, osxsave;
    uint64_t rbx_add;    // added to the area address
    uint64_t ds_base;    // 32-bit protected mode with this DS base when not 0
    int vector;
  };
  const fault_case_t cases[] = {
      {"XSAVE, area 16-byte aligned", false, 0, 0, -1, 3, 0xFFFF, false, true, 16, 0, KV_GP_EXCEPTION},
      {"XRSTOR, area 32-byte aligned", true, 0, 0, -1, 3, 0xFFFF, false, true, 32, 0, KV_GP_EXCEPTION},
      {"XSAVE, DS base breaks the alignment", false, 0, 0, -1, 3, 0xFFFF, false, true, 0, 0x10,
       KV_GP_EXCEPTION},
      {"XSAVE, CR4.OSXSAVE clear", false, 0, 0, -1, 3, 0xFFFF, false, false, 0, 0, KV_UD_EXCEPTION},
      {"XRSTOR, CR4.OSXSAVE clear", true, 0, 0, -1, 3, 0xFFFF, false, false, 0, 0, KV_UD_EXCEPTION},
      {"XSAVE, CR0.TS set", false, 0, 0, -1, 3, 0xFFFF, true, true, 0, 0, KV_NM_EXCEPTION},
      {"XRSTOR, CR0.TS set", true, 0, 0, -1, 3, 0xFFFF, true, true, 0, 0, KV_NM_EXCEPTION},
      {"XRSTOR, XSTATE_BV bit outside XCR0", true, 0, 0, -1, 1, 0xFFFF, false, true, 0, 0,
       KV_GP_EXCEPTION},
      {"XRSTOR, XSTATE_BV bit 2", true, 0, 0, 7, 3, 0xFFFF, false, true, 0, 0, KV_GP_EXCEPTION},
      {"XRSTOR, reserved header word at 520", true, 524, 0x01000000, -1, 3, 0xFFFF, false, true, 0,
       0, KV_GP_EXCEPTION},
      {"XRSTOR, reserved header word at 528", true, 528, 1, -1, 3, 0xFFFF, false, true, 0, 0,
       KV_GP_EXCEPTION},
      {"XRSTOR, MXCSR bit 16", true, 24, 0x11F80, -1, 3, 0xFFFF, false, true, 0, 0,
       KV_GP_EXCEPTION},
      {"XRSTOR, MXCSR DAZ without the SSE2 mask", true, 24, 0x1FC0, -1, 3, 0xFFBF, false, true, 0,
       0, KV_GP_EXCEPTION},
      {"XRSTOR, bad MXCSR with the XMM registers initialised", true, 24, 0x80001F80, 1, 3, 0xFFFF,
       false, true, 0, 0, KV_GP_EXCEPTION},
  };
  for (const fault_case_t &k : cases) {
    machine(k.ds_base ? kv_harness::KV_H_PROT32 : kv_harness::KV_H_LONG64);
    load_contents(kContents[0], 0x0FFF, kNoHost, false, 0xFFFF);
    if (k.restore) write_good_image();
    if (k.patch_at) guest_write(kArea + k.patch_at, &k.patch, 4);
    if (k.xstate_bv >= 0) {
      const uint64_t bv = (uint64_t)k.xstate_bv;
      guest_write(kArea + 512, &bv, 8);
    }
    kv_cpu.xcr0.val32 = k.xcr0;
    kv_cpu.mxcsr_mask = k.mxcsr_mask;
    kv_cpu.cr0.set_TS(k.ts);
    kv_cpu.cr4.set_OSXSAVE(k.osxsave);
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kArea + k.rbx_add;
    kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base = k.ds_base;
    snapshot_t before, after;
    take(&before);
    EXPECT_EQ(k.vector, k.restore ? run1(kXrstor) : run1(kXsave)) << k.name;
    take(&after);
    EXPECT_TRUE(same(before, after)) << k.name;
  }
}

// With 16-bit addressing the offsets wrap at 64 KiB: an area at 0xFE00 has
// its header at offset 0 of the segment. A segment limit between the two then
// faults XRSTOR in the middle of the XMM registers, after the header, the x87
// image and MXCSR were read; the processor must still be as it was.
TEST_F(Xsave, AddressSizeWrapsTheAreaAndALateFaultChangesNothing) {
  const uint8_t xsave_a16[] = {0x67, 0x0F, 0xAE, 0x27};   // xsave [bx]
  const uint8_t xrstor_a16[] = {0x67, 0x0F, 0xAE, 0x2F};  // xrstor [bx]
  const uint64_t base = kArea - 0xFE00;                    // 64-byte aligned
  machine(kv_harness::KV_H_PROT32);
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base = base;
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0xFE00;
  load_contents(kContents[0], 0x0FFF, kNoHost, false, 0xFFFF);
  uint64_t bv = 0;
  guest_write(base, &bv, 8);
  ASSERT_EQ(kOk, run1(xsave_a16));
  guest_read(base, &bv, 8);
  EXPECT_EQ(3u, bv) << "header at the wrapped offset";
  uint8_t got[512];
  guest_read(kArea, got, sizeof(got));
  EXPECT_EQ(kContents[0].cwd, get<uint16_t>(got, 0));
  EXPECT_EQ(0, memcmp(&kv_cpu.xmm[7], got + 272, 16));

  // An image that differs in every component, cut off by the limit at XMM6.
  uint8_t img[512] = {};
  put<uint16_t>(img, 0, 0x0272);
  put<uint32_t>(img, 24, 0x1F81);
  memset(img + 160, 0x77, 256);
  guest_write(kArea, img, sizeof(img));
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFF00;
  snapshot_t before, after;
  take(&before);
  EXPECT_EQ(KV_GP_EXCEPTION, run1(xrstor_a16));
  take(&after);
  EXPECT_TRUE(same(before, after));
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFFFF;
  ASSERT_EQ(kOk, run1(xrstor_a16));
  EXPECT_EQ(0x0272u, kv_cpu.the_i387.cwd);
  EXPECT_EQ(0x77777777u, kv_cpu.xmm[7].xmm_u32[3]);
}

// The image that faulted above loads once the fault is gone.
TEST_F(Xsave, GoodImageOfTheFaultTableLoads) {
  write_good_image();
  ASSERT_EQ(kOk, run1(kXrstor));
  EXPECT_EQ(0x0272u, kv_cpu.the_i387.cwd);
  EXPECT_EQ(3u, kv_cpu.the_i387.tos);
  EXPECT_EQ(0xAAAAu, kv_cpu.the_i387.twd) << "exponent set, integer bit clear: unnormal, special";
  EXPECT_EQ(0x1F81u, kv_cpu.mxcsr.mxcsr);
  EXPECT_EQ(0x7777777777777777ull, kv_cpu.xmm[15].xmm_u64[1]);
  // In 64-bit mode the segment base of DS does not count for the alignment.
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base = 0x10;
  EXPECT_EQ(kOk, run1(kXsave));
}

// ------------------------------------------------------------ tag helpers
TEST(X87Tags, ClassOfEachValue) {
  const struct {
    const char *name;
    floatx80 v;
    unsigned tag;
  } cases[] = {
      {"+0", kZero, FPU_Tag_Zero},
      {"-0", kNegZero, FPU_Tag_Zero},
      {"1.0", kOne, FPU_Tag_Valid},
      {"negative normal", kNegBig, FPU_Tag_Valid},
      {"largest normal", kMaxNormal, FPU_Tag_Valid},
      {"denormal", kDenormal, FPU_Tag_Special},
      {"pseudo-denormal", kPseudoDenormal, FPU_Tag_Special},
      {"unnormal", kUnnormal, FPU_Tag_Special},
      {"infinity", kInf, FPU_Tag_Special},
      {"-infinity", fx(0xFFFF, 0x8000000000000000ull), FPU_Tag_Special},
      {"quiet NaN", kQNaN, FPU_Tag_Special},
      {"signalling NaN", kSNaN, FPU_Tag_Special},
      {"pseudo-infinity", kPseudoInf, FPU_Tag_Special},
  };
  for (const auto &c : cases) EXPECT_EQ(c.tag, FPU_tagof(c.v)) << c.name;
}

TEST(X87Tags, PackAbridgesEmptyOnly) {
  const struct {
    uint16_t twd;
    uint8_t byte;
  } cases[] = {
      {0xFFFF, 0x00}, {0x0000, 0xFF}, {0x3FFF, 0x80}, {0x5555, 0xFF},
      {0xAAAA, 0xFF}, {0xFFFC, 0x01}, {0xF3CF, 0x24}, {0x7FFD, 0x81},
  };
  for (const auto &c : cases) EXPECT_EQ(c.byte, kv_cpu_c::pack_FPU_TW(c.twd)) << std::hex << c.twd;
}

TEST(X87Tags, UnpackClassifiesTheRegistersItKeeps) {
  const floatx80 regs[8] = {kZero, kOne, kDenormal, kInf, kQNaN, kUnnormal, kNegBig, kPseudoInf};
  for (unsigned p = 0; p < 8; p++) kv_cpu.the_i387.st_space[p] = regs[p];
  const struct {
    uint16_t byte;
    uint16_t twd;
  } cases[] = {
      {0x00, 0xFFFF},    // all empty, whatever the contents
      {0xFF, 0x8AA1},    // 2 0 2 2 2 2 0 1 from register 7 down
      {0x01, 0xFFFD},    // only +0: zero
      {0x42, 0xCFF3},    // 1.0 and the negative normal: valid
      {0x1FF, 0x8AA1},   // only the low 8 bits count
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.twd, kv_cpu_c::unpack_FPU_TW(c.byte)) << std::hex << c.byte;
  // Round trip through the abridged byte keeps empty/non-empty.
  for (unsigned b = 0; b < 256; b++)
    ASSERT_EQ(b, kv_cpu_c::pack_FPU_TW(kv_cpu_c::unpack_FPU_TW((uint16_t)b))) << b;
}

}  // namespace
