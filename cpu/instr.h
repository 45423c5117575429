// The decoded instruction: what the decoder (decoder.h) fills in and every
// instruction handler reads. Lives in the decoded-trace cache's pool, so it
// is a plain record without constructor or destructor.
#ifndef KV_CPU_INSTR_H
#define KV_CPU_INSTR_H

#include <cstdint>

class kvInstruction_c;

typedef void (*KvExecutePtr_tR)(kvInstruction_c *i);
// Returns the memory operand's offset within segment seg().
typedef uint64_t (*KvResolvePtr_tR)(kvInstruction_c *i);

// The handler the decoder binds to a memory form: the generic handler's
// twin for the address form `resolve` computes and the segment `seg`, where
// it has one (the hot moves and loaders), else the generic handler itself.
KvExecutePtr_tR kv_form_handler(KvExecutePtr_tR generic, KvResolvePtr_tR resolve, unsigned seg);

// Indices into metaData.
#define KV_INSTR_METADATA_SEG 0
#define KV_INSTR_METADATA_B1 1
#define KV_INSTR_METADATA_NNN 2
#define KV_INSTR_METADATA_RM 3
#define KV_INSTR_METADATA_BASE 4
#define KV_INSTR_METADATA_INDEX 5
#define KV_INSTR_METADATA_SCALE 6
#define KV_INSTR_METADATA_MODRM 7

// Bits of metaInfo1.
#define KV_INSTR_AS32 0x01
#define KV_INSTR_AS64 0x02
#define KV_INSTR_OS32 0x04
#define KV_INSTR_OS64 0x08
#define KV_INSTR_MODC0 0x10
#define KV_INSTR_EXTEND8BIT 0x20
#define KV_INSTR_REP_SHIFT 6

class kvInstruction_c {
 public:
  KvExecutePtr_tR execute;
  // Memory forms: the register-form handler a generic loader runs next.
  KvExecutePtr_tR execute2;
  KvResolvePtr_tR ResolveModrm;

  struct {
    uint16_t ia_opcode;
    uint8_t ilen;
    uint8_t metaInfo1;
  } metaInfo;

  uint8_t metaData[8];
  // The opcode an x87 instruction records as FOP: the escape byte's low
  // three bits above the ModRM byte, filled by the decoder with the ModRM
  // byte (of any instruction; only the x87 handlers read it).
  uint16_t x87_fop;

  union {
    struct {
      union {
        uint32_t Id;
        uint16_t Iw;
        uint8_t Ib;
      };
      union {
        uint32_t displ32u;
        uint16_t displ16u;
        uint16_t Iw2;
        uint8_t Ib2;
      };
    } modRMForm;
    struct {
      uint64_t Iq;
    } IqForm;
  };

  unsigned getIaOpcode() const { return metaInfo.ia_opcode; }
  unsigned ilen() const { return metaInfo.ilen; }
  unsigned as32L() const { return metaInfo.metaInfo1 & KV_INSTR_AS32; }
  unsigned as64L() const { return (metaInfo.metaInfo1 >> 1) & 1; }
  unsigned os32L() const { return (metaInfo.metaInfo1 >> 2) & 1; }
  unsigned os64L() const { return (metaInfo.metaInfo1 >> 3) & 1; }
  unsigned modC0() const { return (metaInfo.metaInfo1 >> 4) & 1; }
  unsigned extend8bitL() const { return (metaInfo.metaInfo1 >> 5) & 1; }
  unsigned repUsedL() const { return metaInfo.metaInfo1 >> KV_INSTR_REP_SHIFT; }
  // Index into the address-size mask table: bits 0-1 of metaInfo1.
  unsigned asize() const { return metaInfo.metaInfo1 & 3; }

  unsigned seg() const { return metaData[KV_INSTR_METADATA_SEG]; }
  unsigned b1() const { return metaData[KV_INSTR_METADATA_B1]; }
  unsigned nnn() const { return metaData[KV_INSTR_METADATA_NNN]; }
  unsigned rm() const { return metaData[KV_INSTR_METADATA_RM]; }
  unsigned sibBase() const { return metaData[KV_INSTR_METADATA_BASE]; }
  unsigned sibIndex() const { return metaData[KV_INSTR_METADATA_INDEX]; }
  unsigned sibScale() const { return metaData[KV_INSTR_METADATA_SCALE]; }
  unsigned modrm() const { return metaData[KV_INSTR_METADATA_MODRM]; }
  unsigned x87_opcode() const { return x87_fop; }

  uint8_t Ib() const { return modRMForm.Ib; }
  uint16_t Iw() const { return modRMForm.Iw; }
  uint32_t Id() const { return modRMForm.Id; }
  uint16_t displ16u() const { return modRMForm.displ16u; }
  uint32_t displ32u() const { return modRMForm.displ32u; }
  uint16_t Iw2() const { return modRMForm.Iw2; }
  uint8_t Ib2() const { return modRMForm.Ib2; }
  uint64_t Iq() const { return IqForm.Iq; }
};

#endif
