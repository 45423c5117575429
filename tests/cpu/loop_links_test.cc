// In the quiet form the main loop goes from a trace to its successor
// through a link remembered from the last lookup; the plain form looks the
// successor up every time. Each guest below changes what the lookup would
// answer between two runs of one link (the successor's code, its mapping,
// the fetch mode, a breakpoint on it): results, timer firings with their
// ticks, and the breakpoint hooks met on the successor must be the same in
// every form.
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "tests/cpu/loop_support.h"

namespace looptest {
namespace {

enum link_form_t { LINK_FORM_PLAIN, LINK_FORM_QUIET, LINK_FORM_QUIET_BREAKPOINTS };

// kArmPort sets a breakpoint at kSuccessor, kClearPort clears it, as the
// listener manager does.
const uint16_t kArmPort = 0xF6;
const uint16_t kClearPort = 0xF9;
const uint64_t kSuccessor = 0x100015;
const uint32_t kNeverReached = 0xFFFFF000;
bool g_armed = false;

struct piece_t {
  uint32_t at;
  std::vector<uint8_t> bytes;
};

struct link_case_t {
  const char *name;
  const std::vector<piece_t> *code;
  uint32_t entry;
  bool page_tables;  // the two page directories below
  uint32_t remapped;  // the page that directory A maps onto 0x103000
  bool gdt;          // flat 32-bit code and data, 16-bit code at 0x18
  // What shows that the guest met each successor it was meant to: RBX at
  // the end, the breakpoint hooks on the successor while it held one.
  uint64_t rbx;
  unsigned successor_hits;
};

void PrintTo(const link_case_t &c, std::ostream *os) { *os << c.name; }

struct link_run_t {
  std::vector<hook_event_t> events;  // timer firings, arming and the successor's breakpoints
  uint64_t regs[8];
  uint64_t rip, ticks;
};

int g_periodic = -1, g_stop = -1;

void periodic_timer(void *) {
  loop_rec.events.push_back({'C', kv_cpu.get_rip(), kv_pc_system.time_ticks(), 0});
}
void stop_timer(void *) {
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}

void set_breakpoint(bool on) {
  if (on == g_armed) return;
  g_armed = on;
  tesk::breakpoint_filter[tesk::breakpointFilterSlot(kSuccessor)] += on ? 1 : -1;
  if (on) tesk::listening_kinds |= tesk::LISTENING_BREAKPOINT;
  ++tesk::breakpoint_filter_epoch;
  tesk::breakpoints_changed = 1;
}

void links_outp(uint16_t port, uint32_t value, unsigned len) {
  if (port == kArmPort || port == kClearPort) {
    loop_rec.events.push_back({port == kArmPort ? 'K' : 'D', kv_cpu.get_rip(),
                               kv_pc_system.time_ticks(), 0});
    set_breakpoint(port == kArmPort);
  } else {
    loop_outp(port, value, len);
  }
}

void put32(std::vector<uint8_t> &v, uint32_t x) {
  for (unsigned k = 0; k < 4; k++) v.push_back((uint8_t)(x >> (8 * k)));
}

// The successor rewritten by a trace in another page (its immediate is the
// count), between two runs of its predecessor's link.
// as --32:
//   (at 0x100000)
//          mov $40, %ecx
//   1:     call 0x102000
//          jmp 2f
//   2:     add $0x11111111, %ebx
//          dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (at 0x102000)
//          mov %ecx, 0x10000e
//          ret
const std::vector<piece_t> kRewrittenFromAnotherPage = {
    {0x100000,
     {0xB9, 0x28, 0x00, 0x00, 0x00, 0xE8, 0xF6, 0x1F, 0x00, 0x00, 0xEB, 0x00,
      0x81, 0xC3, 0x11, 0x11, 0x11, 0x11, 0x49, 0x75, 0xF0, 0xE6, 0xF4}},
    {0x102000,
     {0x89, 0x0D, 0x0E, 0x00, 0x10, 0x00, 0xC3}}};

// The guests below jump to the successor at linear 0x102000; the code at
// physical 0x102000 adds 1 to EBX, the code at 0x103000 adds 0x100, and both
// jump back to `back`:
//   add $1, %ebx (at 0x103000: add $0x100, %ebx)
//   mov $back, %edx
//   jmp *%edx
std::vector<piece_t> with_successors(const std::vector<uint8_t> &code, uint32_t back) {
  std::vector<uint8_t> one = {0x83, 0xC3, 0x01, 0xBA}, hundred = {0x81, 0xC3, 0x00, 0x01, 0x00, 0x00, 0xBA};
  for (std::vector<uint8_t> *v : {&one, &hundred}) {
    put32(*v, back);
    v->insert(v->end(), {0xFF, 0xE2});
  }
  return {{0x100000, code}, {0x102000, one}, {0x103000, hundred}};
}

// Paging switched on and off before each jump to the successor, whose linear
// page maps to another physical page while paging is on.
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//          mov $0x180000, %eax
//          mov %eax, %cr3
//   1:     mov %cr0, %eax
//          xor $0x80000000, %eax
//          mov %eax, %cr0
//          mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (and the two successors, with_successors)
const std::vector<piece_t> kPagingToggled = with_successors(
    {0xB9, 0x14, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x22,
      0xD8, 0x0F, 0x20, 0xC0, 0x35, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0,
      0xBA, 0x00, 0x20, 0x10, 0x00, 0xFF, 0xE2, 0x49, 0x75, 0xEB, 0xE6, 0xF4},
    0x10001F);

// CR3 switched between two page directories that map the successor's linear
// page to different physical pages.
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//          mov $0x180000, %eax
//          mov %eax, %cr3
//          mov %cr0, %eax
//          or $0x80000000, %eax
//          mov %eax, %cr0
//          mov %cr3, %eax
//   1:     xor $0x2000, %eax
//          mov %eax, %cr3
//          mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (and the two successors, with_successors)
const std::vector<piece_t> kCr3Reloaded = with_successors(
    {0xB9, 0x14, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x22,
      0xD8, 0x0F, 0x20, 0xC0, 0x0D, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0,
      0x0F, 0x20, 0xD8, 0x35, 0x00, 0x20, 0x00, 0x00, 0x0F, 0x22, 0xD8, 0xBA,
      0x00, 0x20, 0x10, 0x00, 0xFF, 0xE2, 0x49, 0x75, 0xEE, 0xE6, 0xF4},
    0x10002A);

// The successor's page table entry moved to another physical page, then
// INVLPG: the same linear successor, other code.
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//          mov $0x180000, %eax
//          mov %eax, %cr3
//          mov %cr0, %eax
//          or $0x80000000, %eax
//          mov %eax, %cr0
//   1:     xorl $0x1000, 0x181408
//          invlpg 0x102000
//          mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (and the two successors, with_successors)
const std::vector<piece_t> kInvlpgRemaps = with_successors(
    {0xB9, 0x14, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x22,
      0xD8, 0x0F, 0x20, 0xC0, 0x0D, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0,
      0x81, 0x35, 0x08, 0x14, 0x18, 0x00, 0x00, 0x10, 0x00, 0x00, 0x0F, 0x01,
      0x3D, 0x00, 0x20, 0x10, 0x00, 0xBA, 0x00, 0x20, 0x10, 0x00, 0xFF, 0xE2,
      0x49, 0x75, 0xE5, 0xE6, 0xF4},
    0x100030);

// An instruction across a page end (add $1, %ebx from 0x101FFE), whose
// first page CR3 maps to another physical page every other time: there it
// reads 81 C7, add $1, %edi. The trace that jumps back to it runs in its
// second page, where building it left the window.
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//          mov $0x180000, %eax
//          mov %eax, %cr3
//          mov %cr0, %eax
//          or $0x80000000, %eax
//          mov %eax, %cr0
//          mov %cr3, %eax
//          jmp 0x101FFE
//   (at 0x101FFE: 81 C3; at 0x103FFE: 81 C7)
//   (at 0x102000)
//          .long 1
//          xor $0x2000, %eax
//          mov %eax, %cr3
//          jmp 1f
//   1:     dec %ecx
//          jz 2f
//          jmp 0x101FFE
//   2:     out %al, $0xF4
const std::vector<piece_t> kPageSplitRemapped = {
    {0x100000,
     {0xB9, 0x14, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x22,
      0xD8, 0x0F, 0x20, 0xC0, 0x0D, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0,
      0x0F, 0x20, 0xD8, 0xE9, 0xDE, 0x1F, 0x00, 0x00}},
    {0x101FFE, {0x81, 0xC3}},
    {0x103FFE, {0x81, 0xC7}},
    {0x102000,
     {0x01, 0x00, 0x00, 0x00, 0x35, 0x00, 0x20, 0x00, 0x00, 0x0F, 0x22, 0xD8,
      0xEB, 0x00, 0x49, 0x74, 0x05, 0xE9, 0xE8, 0xFF, 0xFF, 0xFF, 0xE6, 0xF4}}};

// The same bytes run as 32-bit code (mov eax, 0x00C30001; ret) and, from
// real mode, as 16-bit code (mov ax, 1; ret); entered at 0x8000.
// as --32:
//   (at 0x8000)
//          lgdt 0x7000
//          mov $0x7000, %esp
//          mov $10, %ecx
//   pm:    xor %eax, %eax
//          call x
//          add %eax, %ebx
//          ljmp $0x18, $rm16
//          .code16
//   rm16:  mov %cr0, %eax
//          and $0xFE, %al
//          mov %eax, %cr0
//          ljmp $0, $rm
//   rm:    xor %eax, %eax
//          call x
//          add %eax, %ebx
//          mov %cr0, %eax
//          or $1, %al
//          mov %eax, %cr0
//          ljmpl $0x08, $pm2
//          .code32
//   pm2:   dec %ecx
//          jnz pm
//          out %al, $0xF4
//   x:     .byte 0xB8, 0x01, 0x00, 0xC3, 0x00, 0xC3
const std::vector<piece_t> kSixteenAndThirtyTwoBit = {
    {0x8000,
     {0x0F, 0x01, 0x15, 0x00, 0x70, 0x00, 0x00, 0xBC, 0x00, 0x70, 0x00, 0x00,
      0xB9, 0x0A, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xE8, 0x34, 0x00, 0x00, 0x00,
      0x01, 0xC3, 0xEA, 0x21, 0x80, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x20, 0xC0,
      0x24, 0xFE, 0x0F, 0x22, 0xC0, 0xEA, 0x2E, 0x80, 0x00, 0x00, 0x66, 0x31,
      0xC0, 0xE8, 0x18, 0x00, 0x66, 0x01, 0xC3, 0x0F, 0x20, 0xC0, 0x0C, 0x01,
      0x0F, 0x22, 0xC0, 0x66, 0xEA, 0x47, 0x80, 0x00, 0x00, 0x08, 0x00, 0x49,
      0x75, 0xC7, 0xE6, 0xF4, 0xB8, 0x01, 0x00, 0xC3, 0x00, 0xC3}}};

// A breakpoint set on the successor (out 0xF6) and cleared again (out 0xF9).
// as --32:
//   (at 0x100000)
//          mov $10, %ecx
//   1:     cmp $7, %ecx
//          jne 2f
//          out %al, $0xF6
//   2:     cmp $3, %ecx
//          jne 3f
//          out %al, $0xF9
//   3:     jmp 4f
//   4:     add %ecx, %eax
//          dec %ecx
//          jnz 1b
//          out %al, $0xF4
const std::vector<piece_t> kBreakpointSetAndCleared = {
    {0x100000,
     {0xB9, 0x0A, 0x00, 0x00, 0x00, 0x83, 0xF9, 0x07, 0x75, 0x02, 0xE6, 0xF6,
      0x83, 0xF9, 0x03, 0x75, 0x02, 0xE6, 0xF9, 0xEB, 0x00, 0x01, 0xC8, 0x49,
      0x75, 0xEB, 0xE6, 0xF4}}};

// The guests below reach a successor in another page (at 0x102000) through
// a link that holds between the changes, which the quiet form must see.

// The successor across pages rewritten once (its immediate becomes 0x100).
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//   1:     cmp $10, %ecx
//          jne 2f
//          movl $0x100, 0x102002
//   2:     mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (at 0x102000)
//          add $1, %ebx (81 C3, imm32)
//          mov $back, %edx
//          jmp *%edx
const std::vector<piece_t> kAcrossPagesRewritten = {
    {0x100000,
     {0xB9, 0x14, 0x00, 0x00, 0x00, 0x83, 0xF9, 0x0A, 0x75, 0x0A, 0xC7, 0x05,
      0x02, 0x20, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0xBA, 0x00, 0x20, 0x10,
      0x00, 0xFF, 0xE2, 0x49, 0x75, 0xE7, 0xE6, 0xF4}},
    {0x102000, {0x81, 0xC3, 0x01, 0x00, 0x00, 0x00, 0xBA, 0x1B, 0x00, 0x10, 0x00, 0xFF, 0xE2}}};

// Every fourth time the successor's page table entry moves to the other
// physical page without INVLPG, and a read of 0x502000 (the same TLB slot)
// evicts the old translation, so that the fetch walks the tables again.
// as --32:
//   (at 0x100000)
//          mov $20, %ecx
//          movl $0x181003, 0x180004
//          mov $0x180000, %eax
//          mov %eax, %cr3
//          mov %cr0, %eax
//          or $0x80000000, %eax
//          mov %eax, %cr0
//   1:     test $3, %ecx
//          jnz 2f
//          xorl $0x1000, 0x181408
//          mov 0x502000, %eax
//   2:     mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (and the two successors, with_successors)
const std::vector<piece_t> kAcrossPagesTlbRefilled = with_successors(
    {0xB9, 0x14, 0x00, 0x00, 0x00, 0xC7, 0x05, 0x04, 0x00, 0x18, 0x00, 0x03,
     0x10, 0x18, 0x00, 0xB8, 0x00, 0x00, 0x18, 0x00, 0x0F, 0x22, 0xD8, 0x0F,
     0x20, 0xC0, 0x0D, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0, 0xF7, 0xC1,
     0x03, 0x00, 0x00, 0x00, 0x75, 0x0F, 0x81, 0x35, 0x08, 0x14, 0x18, 0x00,
     0x00, 0x10, 0x00, 0x00, 0xA1, 0x00, 0x20, 0x50, 0x00, 0xBA, 0x00, 0x20,
     0x10, 0x00, 0xFF, 0xE2, 0x49, 0x75, 0xDF, 0xE6, 0xF4},
    0x100040);

// Every fourth time CS switches between bases 0 (0x08) and 0x100000 (0x20).
// Linear 0x200000 maps onto the loop's page, so the loop runs at the same
// EIP from a window built alike under both; its successor's EIP 0x102000 is
// linear 0x102000 under one and 0x202000, mapped onto 0x103000, under the
// other.
// as --32:
//   (at 0x100000)
//          lgdt 0x7000
//          mov $20, %ecx
//          movl $0x100003, 0x181800
//          movl $0x103003, 0x181808
//          mov $0x180000, %eax
//          mov %eax, %cr3
//          mov %cr0, %eax
//          or $0x80000000, %eax
//          mov %eax, %cr0
//   1:     test $3, %ecx
//          jnz 2f
//          test $4, %ecx
//          jz 3f
//          ljmp $0x08, $2f
//   3:     ljmp $0x20, $2f
//   2:     mov $0x102000, %edx
//          jmp *%edx
//   back:  dec %ecx
//          jnz 1b
//          out %al, $0xF4
//   (and the two successors, with_successors)
const std::vector<piece_t> kAcrossPagesCsBaseChanged = with_successors(
    {0x0F, 0x01, 0x15, 0x00, 0x70, 0x00, 0x00, 0xB9, 0x14, 0x00, 0x00, 0x00,
     0xC7, 0x05, 0x00, 0x18, 0x18, 0x00, 0x03, 0x00, 0x10, 0x00, 0xC7, 0x05,
     0x08, 0x18, 0x18, 0x00, 0x03, 0x30, 0x10, 0x00, 0xB8, 0x00, 0x00, 0x18,
     0x00, 0x0F, 0x22, 0xD8, 0x0F, 0x20, 0xC0, 0x0D, 0x00, 0x00, 0x00, 0x80,
     0x0F, 0x22, 0xC0, 0xF7, 0xC1, 0x03, 0x00, 0x00, 0x00, 0x75, 0x16, 0xF7,
     0xC1, 0x04, 0x00, 0x00, 0x00, 0x74, 0x07, 0xEA, 0x51, 0x00, 0x10, 0x00,
     0x08, 0x00, 0xEA, 0x51, 0x00, 0x10, 0x00, 0x20, 0x00, 0xBA, 0x00, 0x20,
     0x10, 0x00, 0xFF, 0xE2, 0x49, 0x75, 0xD8, 0xE6, 0xF4},
    0x100058);

class LoopLinks : public LoopFixture, public ::testing::WithParamInterface<link_case_t> {
 protected:
  void TearDown() override {
    for (int *t : {&g_periodic, &g_stop})
      if (*t >= 0) {
        kv_pc_system.deactivate_timer((unsigned)*t);
        kv_pc_system.unregisterTimer((unsigned)*t);
        *t = -1;
      }
    set_breakpoint(false);
    if (form_ == LINK_FORM_QUIET_BREAKPOINTS) {
      --tesk::breakpoint_filter[tesk::breakpointFilterSlot(kNeverReached)];
      ++tesk::breakpoint_filter_epoch;
    }
    tesk::listening_kinds = 0;
    tesk::breakpoints_changed = 0;
    form_ = LINK_FORM_QUIET;
    LoopFixture::TearDown();
  }

  // Page directory A (0x180000) maps the first 4 MiB onto themselves but
  // the page `remapped` onto 0x103000; B (0x182000) maps all of them onto
  // themselves.
  void write_page_tables(uint32_t remapped) {
    for (uint32_t dir : {0x180000u, 0x182000u}) {
      std::vector<uint8_t> pde, pt;
      put32(pde, (dir + 0x1000) | 3);
      poke(dir, pde);
      for (uint32_t n = 0; n < 1024; n++)
        put32(pt, (n << 12 == remapped && dir == 0x180000u ? 0x103000u : n << 12) | 3);
      poke(dir + 0x1000, pt);
    }
  }
  // GDTR at 0x7000 (limit, base 0x7010); the table at 0x7010; 0x20 is
  // flat 32-bit code from base 0x100000.
  void write_gdt() {
    std::vector<uint8_t> gdtr = {0x27, 0x00}, gdt;
    put32(gdtr, 0x7010);
    poke(0x7000, gdtr);
    for (uint64_t d : {0x0ull, 0x00CF9A000000FFFFull, 0x00CF92000000FFFFull, 0x00009A000000FFFFull,
                       0x00CF9A100000FFFFull}) {
      put32(gdt, (uint32_t)d);
      put32(gdt, (uint32_t)(d >> 32));
    }
    poke(0x7010, gdt);
  }

  link_run_t run_in(link_form_t form) {
    const link_case_t &c = GetParam();
    SetUp();
    kv_registry_links_t links = {};
    links.outp = links_outp;
    links.IAC = loop_iac;
    links.end_IAC = loop_end_iac;
    kv_set_registry_links(&links);
    g_periodic = kv_pc_system.register_timer_ticks(nullptr, periodic_timer, 7, true, true,
                                                   "links periodic");
    g_stop = kv_pc_system.register_timer_ticks(nullptr, stop_timer, 30000, false, true, "links stop");
    protected_mode(c.entry);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x300000;
    for (const piece_t &p : *c.code) poke(p.at, p.bytes);
    if (c.page_tables) write_page_tables(c.remapped);
    if (c.gdt) write_gdt();
    form_ = form;
    // A breakpoint the prefilter cannot narrow down sends every trace to
    // the plain form, which looks up each successor.
    if (form == LINK_FORM_PLAIN)
      tesk::listening_kinds = tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION;
    if (form == LINK_FORM_QUIET_BREAKPOINTS) {
      tesk::listening_kinds = tesk::LISTENING_BREAKPOINT;
      ++tesk::breakpoint_filter[tesk::breakpointFilterSlot(kNeverReached)];
      ++tesk::breakpoint_filter_epoch;
    }
    run();
    link_run_t r;
    bool armed = false;
    for (const hook_event_t &e : loop_rec.events) {
      if (e.kind == 'K' || e.kind == 'D') armed = e.kind == 'K';
      // The plain form meets every instruction's hook; the successor's
      // count while it holds a breakpoint.
      if (e.kind != 'B' || (armed && e.rip == kSuccessor)) r.events.push_back(e);
    }
    for (unsigned n = 0; n < 8; n++) r.regs[n] = reg(n);
    r.rip = reg(KV_64BIT_REG_RIP);
    r.ticks = kv_pc_system.time_ticks();
    TearDown();
    return r;
  }

  link_form_t form_ = LINK_FORM_QUIET;
};

TEST_P(LoopLinks, EveryFormMeetsTheSameSuccessor) {
  const link_run_t plain = run_in(LINK_FORM_PLAIN);
  ASSERT_EQ(0u, plain.regs[KV_64BIT_REG_RCX]) << "the guest did not run its loop to the end";
  EXPECT_EQ(GetParam().rbx, plain.regs[KV_64BIT_REG_RBX]);
  unsigned hits = 0;
  for (const hook_event_t &e : plain.events) hits += e.kind == 'B';
  EXPECT_EQ(GetParam().successor_hits, hits);
  for (link_form_t form : {LINK_FORM_QUIET, LINK_FORM_QUIET_BREAKPOINTS}) {
    SCOPED_TRACE(form == LINK_FORM_QUIET ? "quiet" : "quiet, breakpoints waiting");
    const link_run_t r = run_in(form);
    EXPECT_EQ(plain.ticks, r.ticks);
    EXPECT_EQ(plain.rip, r.rip);
    for (unsigned n = 0; n < 8; n++) EXPECT_EQ(plain.regs[n], r.regs[n]) << "register " << n;
    ASSERT_EQ(plain.events.size(), r.events.size());
    for (size_t k = 0; k < r.events.size(); k++)
      EXPECT_TRUE(plain.events[k].kind == r.events[k].kind && plain.events[k].rip == r.events[k].rip &&
                  plain.events[k].tick == r.events[k].tick)
          << "event " << k << ": " << plain.events[k].kind << " at tick " << plain.events[k].tick
          << " / " << r.events[k].kind << " at tick " << r.events[k].tick;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guests, LoopLinks,
    ::testing::Values(
        // 40 + 39 + ... + 1
        link_case_t{"SuccessorRewrittenFromAnotherPage", &kRewrittenFromAnotherPage, 0x100000,
                    false, 0, false, 820, 0},
        // Ten times each of the two successors.
        link_case_t{"PagingSwitchedOnAndOff", &kPagingToggled, 0x100000, true, 0x102000, false,
                    0xA0A, 0},
        link_case_t{"Cr3Reloaded", &kCr3Reloaded, 0x100000, true, 0x102000, false, 0xA0A, 0},
        link_case_t{"InvlpgRemapsTheSuccessor", &kInvlpgRemaps, 0x100000, true, 0x102000,
                    false, 0xA0A, 0},
        link_case_t{"SixteenAndThirtyTwoBitCode", &kSixteenAndThirtyTwoBit, 0x8000, false, 0, true,
                    10 * (0xC30001 + 1), 0},
        // Set with ECX 7, cleared with ECX 3.
        link_case_t{"BreakpointSetAndClearedOnTheSuccessor", &kBreakpointSetAndCleared, 0x100000,
                    false, 0, false, 0, 4},
        // Ten times each of the two readings.
        link_case_t{"PageSplitSuccessorRemapped", &kPageSplitRemapped, 0x100000, true, 0x101000,
                    false, 10, 0},
        // Ten times 1, ten times 0x100.
        link_case_t{"AcrossPagesSuccessorRewritten", &kAcrossPagesRewritten, 0x100000, false, 0,
                    false, 0xA0A, 0},
        // Twelve times the successor at 0x102000, eight times the one at 0x103000.
        link_case_t{"AcrossPagesSuccessorRemappedWithoutInvlpg", &kAcrossPagesTlbRefilled,
                    0x100000, true, 0x102000, false, 0x80C, 0},
        link_case_t{"AcrossPagesSuccessorUnderAnotherCsBase", &kAcrossPagesCsBaseChanged, 0x100000,
                    true, 0x3FF000, true, 0x80C, 0}),
    [](const ::testing::TestParamInfo<link_case_t> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace looptest
