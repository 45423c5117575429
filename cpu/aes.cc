// AES rounds (AESENC, AESENCLAST, AESDEC, AESDECLAST), AESIMC and
// AESKEYGENASSIST on the FIPS-197 state (byte b of the register is row
// b mod 4, column b div 4), and the carry-less multiply PCLMULQDQ.
#include "cpu/aes.h"

#include "cpu/cpu.h"
#include "cpu/instr.h"

namespace {

// GF(2^8) with x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  // Shift-and-add multiplication: p gathers a times each set bit of b, while a is doubled once per
  // round. For a = 0x80 and b = 2, the first round turns a into 0x1B and the second adds it,
  // giving 0x1B.
  uint8_t p = 0;
  for (int k = 0; k < 8; k++) {
    if (b & 1) p ^= a;
    // The top bit is saved before the shift drops it; 0x1B is the polynomial without its x^8 term.
    const bool carry = a & 0x80;
    a = (uint8_t)(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return p;
}

// v is widened to int before the shifts, so the cast is what discards the bits above the byte.
constexpr uint8_t rotl8(uint8_t v, int n) { return (uint8_t)((v << n) | (v >> (8 - n))); }

struct sbox_tables_t {
  uint8_t forward[256];
  uint8_t inverse[256];
};

// The S-box from its definition: the multiplicative inverse (through the
// powers of the generator 3) followed by the affine map; the inverse S-box
// by inverting the table.
constexpr sbox_tables_t make_sboxes() {
  // The powers of 3 pass through all 255 nonzero bytes before repeating. log[0] has no meaning and
  // stays 0; the loop below handles x = 0 apart.
  uint8_t power[255] = {}, log[256] = {};
  uint8_t p = 1;
  for (int k = 0; k < 255; k++) {
    power[k] = p;
    log[p] = (uint8_t)k;
    p = (uint8_t)(p ^ (uint8_t)(p << 1) ^ (p & 0x80 ? 0x1B : 0));  // p x 3
  }
  sbox_tables_t t = {};
  for (int x = 0; x < 256; x++) {
    // If x is 3^k, its inverse is 3^(255-k): log[2] is 25 and power[230] is 0x8D. The remainder
    // matters for x = 1, whose log of 0 would otherwise index one past the end of power.
    const uint8_t inv = x ? power[(255 - log[x]) % 255] : 0;
    const uint8_t s = (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    t.forward[x] = s;
    // The forward map is one-to-one, so this fills the whole inverse table.
    t.inverse[s] = (uint8_t)x;
  }
  return t;
}

constexpr sbox_tables_t kSboxes = make_sboxes();

// Products by the column-mixing coefficients, one table per coefficient.
struct mul_tables_t {
  uint8_t by[15][256];  // by[c][x] = c x in GF(2^8), for c in 2, 3, 9, 11, 13, 14
};
constexpr mul_tables_t make_mul_tables() {
  mul_tables_t t = {};
  // Rows for other coefficients stay zero. A factor of 1 therefore has to use the plain byte, as
  // MixColumns does, and not by[1].
  const int coefficients[6] = {2, 3, 9, 11, 13, 14};
  for (int c : coefficients)
    for (int x = 0; x < 256; x++) t.by[c][x] = gf_mul((uint8_t)x, (uint8_t)c);
  return t;
}
constexpr mul_tables_t kMul = make_mul_tables();
static_assert(kSboxes.forward[0x00] == 0x63 && kSboxes.forward[0x53] == 0xED, "S-box of FIPS-197");

}  // namespace

// The extern declaration in cpu/aes.h gives this const pointer external linkage; without it the
// name would be local to this translation unit.
const uint8_t *const sbox_transformation = kSboxes.forward;
const uint8_t *const inverse_sbox_transformation = kSboxes.inverse;

namespace {

void ShiftRows(kv_xmm_reg_t &s) {
  // The copy is needed because bytes move between columns: s[1] takes t[5], and s[13] wraps round
  // to t[1].
  const kv_xmm_reg_t t = s;
  for (unsigned c = 0; c < 4; c++)
    for (unsigned r = 0; r < 4; r++) s.xmm_ubyte[r + 4 * c] = t.xmm_ubyte[r + 4 * ((c + r) & 3)];
}
void InverseShiftRows(kv_xmm_reg_t &s) {
  const kv_xmm_reg_t t = s;
  for (unsigned c = 0; c < 4; c++)
    for (unsigned r = 0; r < 4; r++) s.xmm_ubyte[r + 4 * c] = t.xmm_ubyte[r + 4 * ((c + 4 - r) & 3)];
}
void SubBytes(kv_xmm_reg_t &s) {
  for (unsigned b = 0; b < 16; b++) s.xmm_ubyte[b] = sbox_transformation[s.xmm_ubyte[b]];
}
void InverseSubBytes(kv_xmm_reg_t &s) {
  for (unsigned b = 0; b < 16; b++) s.xmm_ubyte[b] = inverse_sbox_transformation[s.xmm_ubyte[b]];
}
void MixColumns(kv_xmm_reg_t &s) {
  for (unsigned c = 0; c < 4; c++) {
    uint8_t *a = &s.xmm_ubyte[4 * c];
    // All four inputs are saved first, since each output byte depends on the whole column.
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const uint8_t(&m)[15][256] = kMul.by;
    a[0] = (uint8_t)(m[2][a0] ^ m[3][a1] ^ a2 ^ a3);
    a[1] = (uint8_t)(a0 ^ m[2][a1] ^ m[3][a2] ^ a3);
    a[2] = (uint8_t)(a0 ^ a1 ^ m[2][a2] ^ m[3][a3]);
    a[3] = (uint8_t)(m[3][a0] ^ a1 ^ a2 ^ m[2][a3]);
  }
}

uint32_t SubWord(uint32_t w) {
  uint32_t r = 0;
  for (unsigned k = 0; k < 4; k++) r |= (uint32_t)sbox_transformation[(w >> (8 * k)) & 0xFF] << (8 * k);
  return r;
}
// Byte 0 of the word is its lowest, so the FIPS-197 left rotation is a right shift here:
// 0x04030201 becomes 0x01040302.
uint32_t RotWord(uint32_t w) { return (w >> 8) | (w << 24); }

void xor_key(kv_xmm_reg_t &s, const kv_xmm_reg_t &key) {
  s.xmm_u64[0] ^= key.xmm_u64[0];
  s.xmm_u64[1] ^= key.xmm_u64[1];
}

}  // namespace

void AES_InverseMixColumns(kv_xmm_reg_t &s) {
  for (unsigned c = 0; c < 4; c++) {
    uint8_t *a = &s.xmm_ubyte[4 * c];
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const uint8_t(&m)[15][256] = kMul.by;
    a[0] = (uint8_t)(m[14][a0] ^ m[11][a1] ^ m[13][a2] ^ m[9][a3]);
    a[1] = (uint8_t)(m[9][a0] ^ m[14][a1] ^ m[11][a2] ^ m[13][a3]);
    a[2] = (uint8_t)(m[13][a0] ^ m[9][a1] ^ m[14][a2] ^ m[11][a3]);
    a[3] = (uint8_t)(m[11][a0] ^ m[13][a1] ^ m[9][a2] ^ m[14][a3]);
  }
}

// The key is read before the state is written: nnn and rm may be the same.
void kv_cpu_c::AESENC_VdqWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t s = kv_cpu.xmm[i->nnn()];
  const kv_xmm_reg_t key = kv_cpu.xmm[i->rm()];
  ShiftRows(s);
  SubBytes(s);
  MixColumns(s);
  xor_key(s, key);
  kv_cpu.xmm[i->nnn()] = s;
}

void kv_cpu_c::AESENCLAST_VdqWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t s = kv_cpu.xmm[i->nnn()];
  const kv_xmm_reg_t key = kv_cpu.xmm[i->rm()];
  ShiftRows(s);
  SubBytes(s);
  // The last round leaves out MixColumns.
  xor_key(s, key);
  kv_cpu.xmm[i->nnn()] = s;
}

void kv_cpu_c::AESDEC_VdqWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t s = kv_cpu.xmm[i->nnn()];
  const kv_xmm_reg_t key = kv_cpu.xmm[i->rm()];
  InverseShiftRows(s);
  InverseSubBytes(s);
  // Columns are unmixed before the key is added, so the middle round keys must have gone through
  // AESIMC first.
  AES_InverseMixColumns(s);
  xor_key(s, key);
  kv_cpu.xmm[i->nnn()] = s;
}

void kv_cpu_c::AESDECLAST_VdqWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t s = kv_cpu.xmm[i->nnn()];
  const kv_xmm_reg_t key = kv_cpu.xmm[i->rm()];
  InverseShiftRows(s);
  InverseSubBytes(s);
  xor_key(s, key);
  kv_cpu.xmm[i->nnn()] = s;
}

void kv_cpu_c::AESIMC_VdqWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t s = kv_cpu.xmm[i->rm()];
  AES_InverseMixColumns(s);
  kv_cpu.xmm[i->nnn()] = s;
}

void kv_cpu_c::AESKEYGENASSIST_VdqWdqIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t &src = kv_cpu.xmm[i->rm()];
  const uint32_t rcon = i->Ib();
  const uint32_t x1 = SubWord(src.xmm_u32[1]), x3 = SubWord(src.xmm_u32[3]);
  kv_xmm_reg_t r;
  r.xmm_u32[0] = x1;
  r.xmm_u32[1] = RotWord(x1) ^ rcon;
  r.xmm_u32[2] = x3;
  // The result is built in r and stored whole, because src refers to the live register and may be
  // the destination.
  r.xmm_u32[3] = RotWord(x3) ^ rcon;
  kv_cpu.xmm[i->nnn()] = r;
}

void kv_cpu_c::PCLMULQDQ_VdqWdqIbR(kvInstruction_c *i) {
  // Immediate bit 0 picks the half of the first operand and bit 4 that of the second. Both are
  // read before the destination is written.
  const uint64_t a = kv_cpu.xmm[i->nnn()].xmm_u64[i->Ib() & 1];
  uint64_t b = kv_cpu.xmm[i->rm()].xmm_u64[(i->Ib() >> 4) & 1];
  uint64_t lo = 0, hi = 0;
  // Stops when no bits of b are left, so b = 0 gives zero at once. Partial products are combined
  // by XOR: 3 times 3 is 3 ^ 6 = 5.
  for (unsigned k = 0; b; k++, b >>= 1)
    if (b & 1) {
      lo ^= a << k;
      // For k = 0 nothing spills into the high half, and a shift by 64 would be undefined.
      if (k) hi ^= a >> (64 - k);
    }
  kv_cpu.xmm[i->nnn()].xmm_u64[0] = lo;
  kv_cpu.xmm[i->nnn()].xmm_u64[1] = hi;
}
