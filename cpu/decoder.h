// The instruction decoder: x86 bytes to a kvInstruction_c, through the
// generated tables of cpu/opcodes_map.def and the opcode table of
// cpu/opcodes.def (handlers, features, names).
#ifndef KV_CPU_DECODER_H
#define KV_CPU_DECODER_H

#include <cstdint>

#include "cpu/instr.h"
#include "cpu/kv_ia_opcodes.h"

// Attr bits of a decoder table row (ORed along the path; the group kind is
// replaced at each level).
#define KvImmediate_None 0
#define KvImmediate_I1 1
#define KvImmediate_Ib 2
#define KvImmediate_Ib_SE 3
#define KvImmediate_Iw 4
#define KvImmediate_Id 5
#define KvImmediate_O 6
#define KvImmediate_Iq 7
#define KvImmediate_BrOff8 8
#define KvImmediateMask 0x000F

#define KvGroupKindMask 0x00F0
#define KvPrefixSSE66 0x0010
#define KvPrefixSSEF3 0x0020
#define KvPrefixSSEF2 0x0030
#define KvPrefixSSE 0x0040
#define KvGroupN 0x0050
#define KvSplitGroupN 0x0060
#define KvFPEscape 0x0070
#define Kv3ByteOp 0x0080
#define KvOSizeGrp 0x0090

#define KvImmediate_Ib2 0x0100
#define KvImmediate_Iw2 0x0200
#define KvImmediate2Mask 0x0300
#define KvLockable 0x0400
#define KvArithDstRM 0x0800
#define KvTraceEnd 0x1000

struct KvOpcodeInfo_t {
  uint16_t Attr;
  uint16_t IA;
  const KvOpcodeInfo_t *AnotherArray;
};

// One row of the opcode table.
struct kvIAOpcodeTable {
  KvExecutePtr_tR execute1;  // memory form; null when there is none
  KvExecutePtr_tR execute2;  // register form
  uint32_t flags;
};
#define KV_OPCODE_NEEDS_SSE 0x1

extern const KvOpcodeInfo_t KvOpcodeInfo32[1024];
extern const KvOpcodeInfo_t KvOpcodeInfo64[1536];
extern const uint8_t KvOpcodeHasModrm32[512];
extern const uint8_t KvOpcodeHasModrm64[512];

// As configured: rows of absent features run KvError (init_FetchDecodeTables).
extern kvIAOpcodeTable KvOpcodesTable[KV_IA_LAST];
// The rows before feature removal.
extern const kvIAOpcodeTable KvOpcodesTableDefault[KV_IA_LAST];
extern const uint32_t KvOpcodeFeatures[KV_IA_LAST];
extern const char *const KvOpcodeNamesTable[KV_IA_LAST];
// KvNoSSE once it exists, else KvError.
extern const KvExecutePtr_tR kv_no_sse_handler;
// Handlers of the opcode table that are built (diagnostics and tests).
extern const unsigned kv_bound_handler_count;

// Return -1 when the instruction needs more than remainingInPage bytes
// (or more than 15), 1 when the trace must end after it, 0 otherwise.
int fetchDecode32(const uint8_t *iptr, kvInstruction_c *i, unsigned remainingInPage);
int fetchDecode64(const uint8_t *iptr, kvInstruction_c *i, unsigned remainingInPage);

// Applies isa_extensions_bitmask to the opcode table.
void init_FetchDecodeTables();

// "KV_IA_..." or null above the last opcode.
const char *get_kv_opcode_name(uint16_t ia_opcode);

#endif
