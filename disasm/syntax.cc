// Register-name tables of the two syntaxes and the switching between them.
#include "disasm/disasm.h"

// Holds one set of register-name tables for each syntax and switches the disassembler between them
// by repointing its table members. The constructor selects Intel; either setter changes intel_mode
// and all the pointers together, then rebuilds the default-segment arrays from the new segment
// names. The operand printers read names through these members, so a switch applies to whatever is
// printed next. Rows follow the processor's register numbers, with 8-15 reached through REX.
static const char *const intel_general_16bit_regname[16] = {
    "ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
    "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
static const char *const intel_general_32bit_regname[16] = {
    "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
    "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
static const char *const intel_general_64bit_regname[16] = {
    "rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
    "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
// Used when a REX prefix is present: numbers 4-7 are then spl to dil instead of ah to bh.
static const char *const intel_general_8bit_regname_rex[16] = {
    "al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil",
    "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
// Eight entries are enough, since numbers above 7 need a REX prefix and so the other table.
static const char *const intel_general_8bit_regname[8] = {
    "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// seg_override indexes this table too. The last two entries cover the values of a 3-bit field that
// name no segment register.
static const char *const intel_segment_name[8] = {
    "es", "cs", "ss", "ds", "fs", "gs", "??", "??"};
// Indexed by the low three bits of rm. Entry 6 (bp) applies only with mod 1 or 2.
static const char *const intel_index16[8] = {
    "bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};

// The AT&T tables must keep the order of the Intel ones, because the same numbers index both.
static const char *const att_general_16bit_regname[16] = {
    "%ax", "%cx", "%dx", "%bx", "%sp", "%bp", "%si", "%di",
    "%r8w", "%r9w", "%r10w", "%r11w", "%r12w", "%r13w", "%r14w", "%r15w"};
static const char *const att_general_32bit_regname[16] = {
    "%eax", "%ecx", "%edx", "%ebx", "%esp", "%ebp", "%esi", "%edi",
    "%r8d", "%r9d", "%r10d", "%r11d", "%r12d", "%r13d", "%r14d", "%r15d"};
static const char *const att_general_64bit_regname[16] = {
    "%rax", "%rcx", "%rdx", "%rbx", "%rsp", "%rbp", "%rsi", "%rdi",
    "%r8", "%r9", "%r10", "%r11", "%r12", "%r13", "%r14", "%r15"};
static const char *const att_general_8bit_regname_rex[16] = {
    "%al", "%cl", "%dl", "%bl", "%spl", "%bpl", "%sil", "%dil",
    "%r8b", "%r9b", "%r10b", "%r11b", "%r12b", "%r13b", "%r14b", "%r15b"};
static const char *const att_general_8bit_regname[8] = {
    "%al", "%cl", "%dl", "%bl", "%ah", "%ch", "%dh", "%bh"};
static const char *const att_segment_name[8] = {
    "%es", "%cs", "%ss", "%ds", "%fs", "%gs", "%??", "%??"};
// The comma separates base and index, so the printer's (%s,1) yields (%bx,%si,1).
static const char *const att_index16[8] = {
    "%bx,%si", "%bx,%di", "%bp,%si", "%bp,%di", "%si", "%di", "%bp", "%bx"};

kv_disassembler_c::kv_disassembler_c()
    : intel_mode(true), offset_mode_hex(false), db_eip(0), db_base(0), instruction(nullptr),
      disbufptr(nullptr), disbufend(nullptr), resolve_modrm(nullptr) {
  set_syntax_intel();
}

void kv_disassembler_c::set_syntax_intel() {
  intel_mode = true;
  general_16bit_regname = intel_general_16bit_regname;
  general_8bit_regname = intel_general_8bit_regname;
  general_32bit_regname = intel_general_32bit_regname;
  general_8bit_regname_rex = intel_general_8bit_regname_rex;
  general_64bit_regname = intel_general_64bit_regname;
  segment_name = intel_segment_name;
  index16 = intel_index16;
  // Must come after segment_name is set, since it copies pointers out of that table.
  initialize_modrm_segregs();
}

void kv_disassembler_c::set_syntax_att() {
  intel_mode = false;
  general_16bit_regname = att_general_16bit_regname;
  general_8bit_regname = att_general_8bit_regname;
  general_32bit_regname = att_general_32bit_regname;
  general_8bit_regname_rex = att_general_8bit_regname_rex;
  general_64bit_regname = att_general_64bit_regname;
  segment_name = att_segment_name;
  index16 = att_index16;
  initialize_modrm_segregs();
}

// Goes by intel_mode, so setting that flag directly would leave the name tables in the other
// syntax.
void kv_disassembler_c::toggle_syntax_mode() {
  if (intel_mode) set_syntax_att();
  else set_syntax_intel();
}

// Default segment of each memory form: SS for stack-based bases, else DS.
void kv_disassembler_c::initialize_modrm_segregs() {
  const char *ds = segment_name[3], *ss = segment_name[2];
  for (unsigned n = 0; n < 16; n++) {
    // With mod 0, base 5 means no base register, hence DS; only esp or rsp (4) gives SS. r12 is
    // number 12 and stays with DS.
    sreg_mod00_base32[n] = (n == 4) ? ss : ds;
    sreg_mod01or10_base32[n] = (n == 4 || n == 5) ? ss : ds;
  }
  for (unsigned n = 0; n < 8; n++) {
    // Forms 2 and 3 are bp+si and bp+di. Form 6 is a bare address with mod 0 but bp with mod 1 or
    // 2, so only the second table gives it SS.
    sreg_mod00_rm16[n] = (n == 2 || n == 3) ? ss : ds;
    sreg_mod01or10_rm16[n] = (n == 2 || n == 3 || n == 6) ? ss : ds;
  }
}
