// Exact output lines of the disassembler for the prefix rules, the table
// walk, the operand and memory forms of both syntaxes and the branch forms.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"

namespace {

// Only ATT is tested for by name; run() treats every other value as Intel.
enum { INTEL = 0, ATT = 1 };

// One row of the table: the decoder settings, the input bytes and the exact result expected. The
// rows use positional initialisers, so the order of these fields is part of the table's format,
// and a new or moved field means editing each row.
struct line_case_t {
  // Takes 16, 32 or 64. run() turns it into the two mode flags of disasm(): 16 gives false/false,
  // 32 gives true/false and 64 gives true/true.
  unsigned bits;
  int syntax;
  // Affects displacements and branch offsets only. With the displacement byte 0xfc in 32-bit code,
  // false prints [esp-4] and true prints [esp+0xfffffffc], the value cut to the address width.
  // Immediates and direct addresses come out in hex either way.
  bool hex;
  // The target in parentheses is base + ip + length + offset. For base 0x1000, ip 0x100 and the
  // 5-byte call with offset 0x100 this gives 0x1205. Lines without a relative branch don't show
  // either value.
  kv_address base, ip;
  // Holds just the encoding itself; run() supplies the zero bytes that follow it, so a row can be
  // shorter than the 16 bytes the decoder may look at.
  std::vector<uint8_t> bytes;
  // The length disasm() must return, prefixes and operand bytes included and the zero padding left
  // out.
  unsigned len;
  // Compared character by character, so the trailing space after a mnemonic without operands, as
  // in "nop " or "(invalid) ", has to be kept.
  const char *text;
};

// Decodes one row with a decoder of its own, so a syntax or hex setting from one row can't carry
// over into the next and the rows may stand in any order. The text is returned and the length goes
// out through len.
std::string run(const line_case_t &c, unsigned *len) {
  kv_disassembler_c d;
  if (c.syntax == ATT) d.set_syntax_att();
  else d.set_syntax_intel();
  d.offset_mode_hex = c.hex;
  // The decoder gets a bare pointer and no length, so it must always have 16 readable bytes behind
  // it. The zero fill also keeps the result repeatable if it looks beyond a short encoding.
  uint8_t buf[16] = {0};
  // The clamp keeps a row with more than 16 bytes from overrunning buf; the excess is dropped.
  memcpy(buf, c.bytes.data(), c.bytes.size() < 16 ? c.bytes.size() : 16);
  // disasm() isn't told the size of this buffer, so it has to have the full KV_DISASM_TEXT_SIZE.
  char text[KV_DISASM_TEXT_SIZE];
  *len = d.disasm(c.bits != 16, c.bits == 64, c.base, c.ip, buf, text);
  // The conversion to std::string copies the line before the local array goes away.
  return text;
}

// As base this drops the absolute target: the bytes eb fe print as "jmp .-2" instead of "jmp .-2
// (0x00000100)". A base of 0 is an ordinary base and still prints the target.
const kv_address NOB = KV_DISASM_NO_BASE;

// Where a behaviour depends on the mode, the same bytes appear in neighbouring rows with one
// setting changed, so a failure points at the rule that broke. Worked example for the 16-bit wrap:
// ip 0xfff0 plus length 3 plus offset 0x1000 is 0x10ff3, which wraps to 0x0ff3; adding base
// 0x10000 gives 0x10ff3. Adding the base before wrapping would lose it, and not wrapping would
// give 0x20ff3.
const line_case_t cases[] = {
    // Prefixes: F2/F3 override 66 for the SSE group, in either order.
    {32, INTEL, false, 0, 0, {0x66, 0xf3, 0x0f, 0x10, 0xc1}, 5, "movss xmm0, xmm1"},
    {32, INTEL, false, 0, 0, {0xf3, 0x66, 0x0f, 0x10, 0xc1}, 5, "movss xmm0, xmm1"},
    {32, INTEL, false, 0, 0, {0xf2, 0x0f, 0x10, 0xc1}, 4, "movsd xmm0, xmm1"},
    // A REX prefix counts only directly before the opcode.
    {64, INTEL, false, 0, 0, {0x48, 0x66, 0x89, 0xc0}, 4, "mov ax, ax"},
    {64, INTEL, false, 0, 0, {0x66, 0x48, 0x89, 0xc0}, 4, "mov rax, rax"},
    // Branch hints.
    {32, INTEL, false, 0, 0x100, {0x2e, 0x74, 0x05}, 3, "jz .+5 (0x00000108), not taken"},
    {32, INTEL, false, 0, 0x100, {0x3e, 0x74, 0x05}, 3, "jz .+5 (0x00000108), taken"},
    {32, INTEL, false, 0, 0x100, {0x2e, 0x0f, 0x85, 0x00, 0x01, 0x00, 0x00}, 7,
     "jnz .+256 (0x00000207), not taken"},
    // 90: pause, xchg with r8, nop.
    {32, INTEL, false, 0, 0, {0xf3, 0x90}, 2, "pause "},
    {64, INTEL, false, 0, 0, {0x41, 0x90}, 2, "xchg r8d, eax"},
    {64, INTEL, false, 0, 0, {0x49, 0x90}, 2, "xchg r8, rax"},
    {64, INTEL, false, 0, 0, {0x90}, 1, "nop "},
    // Printed prefixes.
    {32, INTEL, false, 0, 0, {0xf0, 0x01, 0x00}, 3, "lock add dword ptr ds:[eax], eax"},
    {32, ATT, false, 0, 0, {0xf0, 0x01, 0x00}, 3, "lock addl %eax, %ds:(%eax)"},
    {16, INTEL, false, 0, 0, {0xf3, 0xa4}, 2, "rep movs byte ptr es:[di], byte ptr ds:[si]"},
    {32, INTEL, false, 0, 0, {0xf2, 0xae}, 2, "repne scas byte ptr es:[edi], al"},
    // Segments in 64-bit code: ES/CS/SS/DS overrides are ignored.
    {64, INTEL, false, 0, 0, {0x26, 0x8b, 0x00}, 3, "mov eax, dword ptr ds:[rax]"},
    {64, INTEL, false, 0, 0, {0x64, 0x8b, 0x00}, 3, "mov eax, dword ptr fs:[rax]"},
    {32, INTEL, false, 0, 0, {0x26, 0x8b, 0x00}, 3, "mov eax, dword ptr es:[eax]"},
    // E3 by address size.
    {32, INTEL, false, 0, 0x100, {0xe3, 0x10}, 2, "jecxz .+16 (0x00000112)"},
    {32, INTEL, false, 0, 0x100, {0x67, 0xe3, 0x10}, 3, "jcxz .+16 (0x00000113)"},
    {64, INTEL, false, 0, 0x100, {0xe3, 0x10}, 2, "jrcxz .+16 (0x0000000000000112)"},
    {64, INTEL, false, 0, 0x100, {0x67, 0xe3, 0x10}, 3, "jecxz .+16 (0x0000000000000113)"},

    // Memory forms, both syntaxes.
    {32, INTEL, false, 0, 0, {0x8b, 0x04, 0x24}, 3, "mov eax, dword ptr ss:[esp]"},
    {32, ATT, false, 0, 0, {0x8b, 0x04, 0x24}, 3, "movl %ss:(%esp), %eax"},
    {32, INTEL, false, 0, 0, {0x8b, 0x44, 0x24, 0xfc}, 4, "mov eax, dword ptr ss:[esp-4]"},
    {32, INTEL, true, 0, 0, {0x8b, 0x44, 0x24, 0xfc}, 4, "mov eax, dword ptr ss:[esp+0xfffffffc]"},
    {32, ATT, false, 0, 0, {0x8b, 0x44, 0x24, 0xfc}, 4, "movl %ss:-4(%esp), %eax"},
    {32, ATT, true, 0, 0, {0x8b, 0x44, 0x24, 0xfc}, 4, "movl %ss:0xfffffffc(%esp), %eax"},
    {16, INTEL, false, 0, 0, {0x8b, 0x00}, 2, "mov ax, word ptr ds:[bx+si]"},
    {16, INTEL, false, 0, 0, {0x8b, 0x46, 0x02}, 3, "mov ax, word ptr ss:[bp+2]"},
    {16, INTEL, true, 0, 0, {0x8b, 0x46, 0xfe}, 3, "mov ax, word ptr ss:[bp+0xfffe]"},
    {16, INTEL, false, 0, 0, {0x8b, 0x06, 0x34, 0x12}, 4, "mov ax, word ptr ds:0x1234"},
    {16, ATT, false, 0, 0, {0x8b, 0x00}, 2, "movw %ds:(%bx,%si,1), %ax"},
    {16, ATT, false, 0, 0, {0x8b, 0x46, 0x02}, 3, "movw %ss:2(%bp,1), %ax"},
    {16, INTEL, false, 0, 0, {0x8b, 0x43, 0x02}, 3, "mov ax, word ptr ss:[bp+di+2]"},
    {32, INTEL, false, 0, 0, {0x8b, 0x05, 0x78, 0x56, 0x34, 0x12}, 6,
     "mov eax, dword ptr ds:0x12345678"},
    {64, INTEL, false, 0, 0, {0x8b, 0x05, 0x78, 0x56, 0x34, 0x12}, 6,
     "mov eax, dword ptr ds:[rip+305419896]"},
    {64, INTEL, true, 0, 0, {0x8b, 0x05, 0xf0, 0xff, 0xff, 0xff}, 6,
     "mov eax, dword ptr ds:[rip+0xfffffffffffffff0]"},
    {64, ATT, false, 0, 0, {0x67, 0x8b, 0x05, 0x10, 0x00, 0x00, 0x00}, 7,
     "movl %ds:16(%eip), %eax"},
    // SIB: index 4 is no index without REX.X and r12 with it.
    {64, INTEL, false, 0, 0, {0x8b, 0x04, 0x24}, 3, "mov eax, dword ptr ss:[rsp]"},
    {64, INTEL, false, 0, 0, {0x42, 0x8b, 0x04, 0x24}, 4, "mov eax, dword ptr ss:[rsp+r12]"},
    {64, INTEL, false, 0, 0, {0x41, 0x8b, 0x04, 0x24}, 4, "mov eax, dword ptr ds:[r12]"},
    {64, INTEL, false, 0, 0, {0x41, 0x8b, 0x45, 0x08}, 4, "mov eax, dword ptr ds:[r13+8]"},
    {32, INTEL, false, 0, 0, {0x8b, 0x04, 0x8d, 0x00, 0x10, 0x00, 0x00}, 7,
     "mov eax, dword ptr ds:[ecx*4+4096]"},
    {32, ATT, false, 0, 0, {0x8b, 0x04, 0x8d, 0x00, 0x10, 0x00, 0x00}, 7,
     "movl %ds:4096(,%ecx,4), %eax"},
    {32, INTEL, false, 0, 0, {0x8b, 0x04, 0x0d, 0x00, 0x10, 0x00, 0x00}, 7,
     "mov eax, dword ptr ds:[ecx+4096]"},
    {32, INTEL, false, 0, 0, {0x8b, 0x44, 0xb5, 0xfc}, 4, "mov eax, dword ptr ss:[ebp+esi*4-4]"},
    {32, ATT, false, 0, 0, {0x8b, 0x44, 0xb5, 0xfc}, 4, "movl %ss:-4(%ebp,%esi,4), %eax"},
    {32, INTEL, false, 0, 0, {0x8b, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00}, 7,
     "mov eax, dword ptr ds:0x10"},
    // Memory only in register form.
    {32, INTEL, false, 0, 0, {0x8d, 0xc0}, 2, "lea eax, (bad)"},
    // Control registers are register forms whatever the mod bits say.
    {32, INTEL, false, 0, 0, {0x0f, 0x20, 0x00}, 3, "mov eax, cr0"},
    {32, ATT, false, 0, 0, {0x0f, 0x22, 0xd8}, 3, "movl %eax, %cr3"},
    {64, INTEL, false, 0, 0, {0x44, 0x0f, 0x22, 0xc0}, 4, "mov cr8, rax"},
    // Byte registers with and without REX.
    {64, INTEL, false, 0, 0, {0x88, 0xe0}, 2, "mov al, ah"},
    {64, INTEL, false, 0, 0, {0x40, 0x88, 0xe0}, 3, "mov al, spl"},
    {64, INTEL, false, 0, 0, {0x45, 0x88, 0xc8}, 3, "mov r8b, r9b"},

    // Immediates and their AT&T forms.
    {32, INTEL, false, 0, 0, {0x83, 0xc0, 0xfc}, 3, "add eax, 0xfffffffc"},
    {16, INTEL, false, 0, 0, {0x83, 0xc0, 0xfc}, 3, "add ax, 0xfffc"},
    {64, INTEL, false, 0, 0, {0x48, 0x83, 0xc0, 0xff}, 4, "add rax, 0xffffffffffffffff"},
    {64, ATT, false, 0, 0, {0x48, 0x83, 0xc0, 0xff}, 4, "addq $0xffffffffffffffff, %rax"},
    {64, INTEL, false, 0, 0, {0x48, 0xb8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 10,
     "mov rax, 0x8877665544332211"},
    {64, INTEL, false, 0, 0, {0x48, 0xc7, 0xc0, 0x00, 0x00, 0x00, 0x80}, 7,
     "mov rax, 0xffffffff80000000"},
    {32, INTEL, false, 0, 0, {0xb0, 0x7f}, 2, "mov al, 0x7f"},
    {32, INTEL, false, 0, 0, {0xd1, 0xe0}, 2, "shl eax, 1"},
    {32, ATT, false, 0, 0, {0xd1, 0xe0}, 2, "shll $1, %eax"},
    {32, INTEL, false, 0, 0, {0xc8, 0x10, 0x00, 0x02}, 4, "enter 0x0010, 0x02"},
    {32, ATT, false, 0, 0, {0xc8, 0x10, 0x00, 0x02}, 4, "enter $0x02, $0x0010"},
    {32, INTEL, false, 0, 0, {0x66, 0x0f, 0x78, 0xc1, 0x04, 0x08}, 6, "extrq xmm1, 0x04, 0x08"},
    {32, ATT, false, 0, 0, {0x66, 0x0f, 0x78, 0xc1, 0x04, 0x08}, 6, "extrq $0x08, $0x04, %xmm1"},
    // Direct offsets by address size.
    {64, INTEL, false, 0, 0, {0xa0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 9,
     "mov al, byte ptr ds:0x1122334455667788"},
    {64, INTEL, false, 0, 0, {0x67, 0xa1, 0x10, 0x00, 0x00, 0x00}, 6, "mov eax, dword ptr ds:0x10"},
    {16, INTEL, false, 0, 0, {0xa1, 0x34, 0x12}, 3, "mov ax, word ptr ds:0x1234"},
    {16, ATT, false, 0, 0, {0x26, 0xa3, 0x34, 0x12}, 4, "movw %ax, %es:0x1234"},
    // Far pointers: selector after the offset in the bytes.
    {16, INTEL, false, 0, 0, {0xea, 0x78, 0x56, 0x34, 0x12}, 5, "jmp far 1234:5678"},
    {32, INTEL, false, 0, 0, {0x9a, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00}, 7,
     "call far 0010:12345678"},
    // String operands by address size and syntax.
    {16, ATT, false, 0, 0, {0xa4}, 1, "movsb %ds:(%si), %es:(%di)"},
    {64, INTEL, false, 0, 0, {0x67, 0xa5}, 2, "movs dword ptr es:[edi], dword ptr ds:[esi]"},
    {64, INTEL, false, 0, 0, {0x48, 0xad}, 2, "lods rax, qword ptr ds:[rsi]"},
    {32, INTEL, false, 0, 0, {0x64, 0xac}, 2, "lods al, byte ptr fs:[esi]"},

    // Relative branches and their targets.
    {32, INTEL, false, 0, 0x100, {0xeb, 0xfe}, 2, "jmp .-2 (0x00000100)"},
    {32, INTEL, false, NOB, 0x100, {0xeb, 0xfe}, 2, "jmp .-2"},
    {32, INTEL, true, 0, 0x100, {0xeb, 0xfe}, 2, "jmp .+0xfffffffe (0x00000100)"},
    {16, INTEL, true, 0, 0x100, {0xeb, 0xfe}, 2, "jmp .+0xfffe (0x00000100)"},
    {64, INTEL, true, 0, 0x100, {0xeb, 0xfe}, 2,
     "jmp .+0xfffffffffffffffe (0x0000000000000100)"},
    {32, INTEL, false, 0x1000, 0x100, {0xe8, 0x00, 0x01, 0x00, 0x00}, 5,
     "call .+256 (0x00001205)"},
    // 16-bit offsets wrap inside the segment; the base is added after.
    {16, INTEL, false, 0x10000, 0xfff0, {0xe9, 0x00, 0x10}, 3, "jmp .+4096 (0x00010ff3)"},
    {64, INTEL, false, 0, 0xfffffffffffffff0ull, {0xe9, 0x20, 0x00, 0x00, 0x00}, 5,
     "jmp .+32 (0x0000000000000015)"},

    // Tables: x87 register and memory forms, 3DNow!, prefix-only rows.
    {32, INTEL, false, 0, 0, {0xd9, 0xc0}, 2, "fld st(0)"},
    {32, INTEL, false, 0, 0, {0xd9, 0xc3}, 2, "fld st(3)"},
    {32, INTEL, false, 0, 0, {0xd9, 0x00}, 2, "fld dword ptr ds:[eax]"},
    {32, ATT, false, 0, 0, {0xd9, 0x00}, 2, "flds %ds:(%eax)"},
    {32, INTEL, false, 0, 0, {0xdb, 0x28}, 2, "fld tbyte ptr ds:[eax]"},
    {32, INTEL, false, 0, 0, {0xdc, 0xe9}, 2, "fsub st(1), st(0)"},
    {32, ATT, false, 0, 0, {0xd8, 0xc1}, 2, "fadd %st(1), %st(0)"},
    {32, INTEL, false, 0, 0, {0xdf, 0xe0}, 2, "fnstsw ax"},
    {32, INTEL, false, 0, 0, {0x0f, 0x0f, 0xc1, 0x9e}, 4, "pfadd mm0, mm1"},
    {32, INTEL, false, 0, 0, {0x0f, 0x0f, 0x40, 0x08, 0xb4}, 5,
     "pfmul mm0, qword ptr ds:[eax+8]"},
    {32, INTEL, false, 0, 0, {0x0f, 0x0f, 0xc1, 0x00}, 4, "(invalid) "},
    {32, INTEL, false, 0, 0, {0x66, 0x0f, 0x6c, 0xc1}, 4, "punpcklqdq xmm0, xmm1"},
    {32, INTEL, false, 0, 0, {0x0f, 0x6c, 0xc1}, 3, "(invalid) "},
    {32, INTEL, false, 0, 0, {0xf3, 0x0f, 0xb8, 0xc1}, 4, "popcnt eax, ecx"},
    {32, INTEL, false, 0, 0, {0x0f, 0xb8, 0xc1}, 3, "(invalid) "},
    {32, INTEL, false, 0, 0, {0xf2, 0x0f, 0xf0, 0x00}, 4, "lddqu xmm0, dqword ptr ds:[eax]"},
    // Three-byte opcodes and operand-size groups.
    {32, INTEL, false, 0, 0, {0x66, 0x0f, 0x38, 0x00, 0xc1}, 5, "pshufb xmm0, xmm1"},
    {32, INTEL, false, 0, 0, {0x0f, 0x38, 0x00, 0xc1}, 4, "pshufb mm0, mm1"},
    {64, INTEL, false, 0, 0, {0x66, 0x48, 0x0f, 0x3a, 0x16, 0xc1, 0x05}, 7,
     "pextrq rcx, xmm0, 0x05"},
    {64, INTEL, false, 0, 0, {0x66, 0x0f, 0x3a, 0x16, 0xc1, 0x05}, 6, "pextrd ecx, xmm0, 0x05"},
    {32, INTEL, false, 0, 0, {0xf2, 0x0f, 0x38, 0xf1, 0xc1}, 5, "crc32 eax, ecx"},
    {32, INTEL, false, 0, 0, {0x66, 0xf2, 0x0f, 0x38, 0xf1, 0xc1}, 6, "crc32 eax, cx"},
    {32, INTEL, false, 0, 0, {0x0f, 0x38, 0xf0, 0x00}, 4, "movbe eax, dword ptr ds:[eax]"},
    // Groups split by mod and by rm.
    {32, INTEL, false, 0, 0, {0x0f, 0x01, 0xc8}, 3, "monitor "},
    {32, INTEL, false, 0, 0, {0x0f, 0x01, 0x10}, 3, "lgdt ds:[eax]"},
    {64, INTEL, false, 0, 0, {0x0f, 0x01, 0xf8}, 3, "swapgs "},
    {32, INTEL, false, 0, 0, {0x0f, 0xae, 0xe8}, 3, "lfence "},
    {32, INTEL, false, 0, 0, {0x0f, 0xae, 0x38}, 3, "clflush byte ptr ds:[eax]"},
    {64, INTEL, false, 0, 0, {0xf3, 0x0f, 0xae, 0xc0}, 4, "rdfsbase eax"},
    {64, INTEL, false, 0, 0, {0x0f, 0xae, 0xc0}, 3, "(invalid) "},
    // 64-bit code: removed one-byte opcodes, 64-bit defaults.
    {64, INTEL, false, 0, 0, {0x06}, 1, "(invalid) "},
    {64, INTEL, false, 0, 0, {0x50}, 1, "push rax"},
    {64, INTEL, false, 0, 0, {0x66, 0x50}, 2, "push ax"},
    {64, INTEL, false, 0, 0, {0x41, 0x5f}, 2, "pop r15"},
    {64, INTEL, false, 0, 0, {0x48, 0x63, 0xc1}, 3, "movsxd rax, ecx"},
    {64, INTEL, false, 0, 0, {0xff, 0x20}, 2, "jmp qword ptr ds:[rax]"},
    {32, INTEL, false, 0, 0, {0x40}, 1, "inc eax"},
    {16, INTEL, false, 0, 0, {0x48}, 1, "dec ax"},
};

TEST(DisasmLines, ExactTextAndLength) {
  // The checks in this loop are EXPECT, not ASSERT, so one wrong row doesn't hide the rows after
  // it.
  for (const auto &c : cases) {
    unsigned len = 0;
    std::string text = run(c, &len);
    std::string what;
    // to_string() promotes the byte to int, so the failure message lists the bytes in decimal:
    // 0x66 shows up as 102.
    for (uint8_t b : c.bytes) what += std::to_string(b) + " ";
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(c.text, text) << c.bits << "-bit " << (c.syntax == ATT ? "AT&T " : "") << what;
    EXPECT_EQ(c.len, len) << c.text;
  }
}

// Toggles a single object back and forth, because register names and default-segment tables are
// state inside the decoder. If a toggle changed the flag but left one of them behind, the same
// bytes would print a mix of both syntaxes.
TEST(DisasmLines, SyntaxSwitchRebuildsNamesAndSegments) {
  kv_disassembler_c d;
  // 0x44 is mod 01, reg 0, rm 4, so a SIB byte and an 8-bit displacement follow. 0x24 selects base
  // 4 (esp) with no index, and 0x08 is the displacement. A stack base is used so that the segment
  // name is not the plain ds.
  const uint8_t bytes[16] = {0x8b, 0x44, 0x24, 0x08};
  char text[KV_DISASM_TEXT_SIZE];
  // The first toggle has to land in AT&T, which also shows that a new object starts in Intel
  // syntax.
  d.toggle_syntax_mode();
  EXPECT_FALSE(d.intel_mode);
  d.disasm(true, false, 0, 0, bytes, text);
  EXPECT_STREQ("movl %ss:8(%esp), %eax", text);
  // Reads the table directly, as the decoded line above goes through base 4 and says nothing about
  // entry 5, ebp.
  EXPECT_STREQ("%ss", d.sreg_mod01or10_base32[5]);
  d.toggle_syntax_mode();
  EXPECT_TRUE(d.intel_mode);
  d.disasm(true, false, 0, 0, bytes, text);
  EXPECT_STREQ("mov eax, dword ptr ss:[esp+8]", text);
  // Default segments: SS for stack bases, DS for the others (r12, r13 too).
  EXPECT_STREQ("ss", d.sreg_mod00_base32[4]);
  // With mod 00, base 5 means a 32-bit displacement and no ebp, so the stack segment doesn't apply
  // here, unlike in the mod 01 and 10 table.
  EXPECT_STREQ("ds", d.sreg_mod00_base32[5]);
  // r12 and r13 share their low three bits with esp and ebp (12 is 8+4, 13 is 8+5). A table filled
  // from those bits alone would wrongly give them ss.
  EXPECT_STREQ("ds", d.sreg_mod00_base32[12]);
  EXPECT_STREQ("ds", d.sreg_mod01or10_base32[13]);
  // In 16-bit addressing rm 6 is bp plus displacement for mod 01 and 10, but a bare 16-bit address
  // for mod 00. That is why the same index gives ss here and ds in the next check.
  EXPECT_STREQ("ss", d.sreg_mod01or10_rm16[6]);
  EXPECT_STREQ("ds", d.sreg_mod00_rm16[6]);
}

// Checks the shared global object and not a local one. It relies on no other test in the program
// leaving that object in AT&T syntax.
TEST(DisasmLines, GlobalObjectStartsInIntelSyntax) {
  const uint8_t bytes[16] = {0x90};
  char text[KV_DISASM_TEXT_SIZE];
  EXPECT_TRUE(disassembler.intel_mode);
  EXPECT_EQ(1u, disassembler.disasm(true, false, 0, 0, bytes, text));
  EXPECT_STREQ("nop ", text);
}

// The decoder reads at most the 16 bytes it is given, however many prefixes
// or operand bytes the encoding asks for.
TEST(DisasmLines, NeverReadsPastSixteenBytes) {
  // Protection works on whole pages, so the size must come from the running system.
  long page = sysconf(_SC_PAGESIZE);
  uint8_t *mem = (uint8_t *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap() reports failure with MAP_FAILED, which is not a null pointer.
  ASSERT_NE(MAP_FAILED, (void *)mem);
  // Makes the second page inaccessible, so a read even one byte too far faults at once instead of
  // quietly returning a neighbouring value.
  ASSERT_EQ(0, mprotect(mem + page, page, PROT_NONE));
  // Places the buffer so that its last byte is the last one of the readable page. With 4096-byte
  // pages it covers offsets 4080 to 4095, and bytes[16] is already in the protected page.
  uint8_t *bytes = mem + page - 16;
  // Each entry needs exactly 16 bytes, since the copy below has a fixed size. The first two never
  // reach an opcode. The third ends on a SIB byte (81 84 88), so its displacement would start at
  // byte 16. The fourth ends on the last opcode byte of 0f 3a 0f, leaving no ModRM byte. The fifth
  // holds a complete 10-byte mov in 64-bit code.
  const std::vector<std::vector<uint8_t>> inputs = {
      std::vector<uint8_t>(16, 0x66),
      std::vector<uint8_t>(16, 0xf3),
      {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x81, 0x84,
       0x88},
      {0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0x0f, 0x3a,
       0x0f},
      {0x48, 0xb8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x90, 0x90, 0x90, 0x90,
       0x48},
  };
  char text[KV_DISASM_TEXT_SIZE];
  // Covers 32-bit and 64-bit code only; 16-bit code gets its turn in the random loop.
  for (bool is64 : {false, true}) {
    for (const auto &in : inputs) {
      memcpy(bytes, in.data(), 16);
      unsigned len = disassembler.disasm(true, is64, 0, 0, bytes, text);
      // The wording of a cut-off instruction is left open. What counts is progress, since a length
      // of 0 would keep a caller that steps by it on the same spot.
      EXPECT_GT(len, 0u);
      EXPECT_LT(strlen(text), (size_t)KV_DISASM_TEXT_SIZE);
    }
  }
  // Random bytes in every mode and syntax: a length, a terminated line.
  kv_disassembler_c d;
  // A fixed seed gives the same byte sequence on each run, so the n printed by a failure can be
  // reproduced.
  uint32_t seed = 12345;
  for (int n = 0; n < 30000; n++) {
    for (unsigned i = 0; i < 16; i++) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, as the low bits of a generator modulo 2^32 repeat after very short
      // periods.
      bytes[i] = (uint8_t)(seed >> 16);
    }
    // Toggles before n = 0, 3, 6 and so on, so three rounds share a syntax: 0 to 2 run in AT&T, 3
    // to 5 in Intel. As the mode also changes with n % 3, each mode meets both syntaxes.
    if (n % 3 == 0) d.toggle_syntax_mode();
    d.offset_mode_hex = n & 1;
    // n % 3 picks the mode: 0 is 16-bit, 1 is 32-bit and 2 is 64-bit. Bit 2 of n switches between
    // a printed target and none, and n itself serves as ip.
    unsigned len = d.disasm(n % 3 != 0, n % 3 == 2, (n & 4) ? 0 : KV_DISASM_NO_BASE, n, bytes,
                            text);
    // ASSERT stops at the first bad round, so a broken decoder doesn't report thousands of
    // failures.
    ASSERT_GE(len, 1u) << n;
    // The limit is above 16 on purpose of the check: the returned length may count operand bytes
    // beyond the buffer, so it is not the number of bytes read.
    ASSERT_LE(len, 26u) << n;
    ASSERT_LT(strlen(text), (size_t)KV_DISASM_TEXT_SIZE);
  }
  // Unmaps from mem, the start of the mapping, and not from bytes, which points inside it; the
  // size takes in the protected page too.
  munmap(mem, 2 * page);
}

}  // namespace
