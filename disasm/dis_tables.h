// The constant tables that drive the disassembler (defined in dis_tables.cc,
// which disasm/tools/gen_dis_tables.py writes).
#ifndef KV_DISASM_DIS_TABLES_H
#define KV_DISASM_DIS_TABLES_H

#include "disasm/disasm.h"

// 1 where a ModRM byte follows the opcode, indexed like the main tables.
extern const uint8_t instruction_has_modrm[512];

// Main tables: rows 0x000-0x0ff one-byte opcodes, 0x100-0x1ff 0F xx.
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes16[512];
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes32[512];
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64w[512];
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64d[512];
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64q[512];

// Register forms of the x87 escapes: (opcode - 0xD8) * 64 + (modrm & 0x3f).
extern const KvDisasmOpcodeInfo_t KvDisasmOpcodeInfoFP[512];
extern const KvDisasmOpcodeTable_t KvDisasm3DNowGroup[256];
extern const KvDisasmOpcodeTable_t KvDisasmGroupSSE_ERR[4];

extern const KvDisasmOpcodeInfo_t Ia_Invalid;
extern const KvDisasmOpcodeInfo_t Ia_nop;
extern const KvDisasmOpcodeInfo_t Ia_pause;
extern const KvDisasmOpcodeInfo_t Ia_jecxz_Jb;

#endif
