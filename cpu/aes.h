// AES tables and the shared inverse column mixing of the AES instructions.
#ifndef KV_CPU_AES_H
#define KV_CPU_AES_H

#include <cstdint>

#include "cpu/xmm.h"

extern const uint8_t *const sbox_transformation;          // FIPS-197 S-box
extern const uint8_t *const inverse_sbox_transformation;  // its inverse

// InvMixColumns of FIPS-197 on the state layout of the AES instructions.
void AES_InverseMixColumns(kv_xmm_reg_t &state);

#endif
