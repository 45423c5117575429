// Lane rules of the packed integer instructions, written once for one
// 64-bit chunk: an MMX handler applies a rule to its register, an XMM
// handler to both halves of its register. Rules whose lanes never cross a
// 64-bit boundary live here; the others are told where they are used.
#ifndef KV_CPU_SIMD_LANES_H
#define KV_CPU_SIMD_LANES_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kv_simd {

typedef uint64_t (*chunk_op_t)(uint64_t a, uint64_t b);

// r[k] = f(a[k], b[k]) over the lanes of type T in one chunk.
template <typename T, typename F>
inline uint64_t map2(uint64_t a, uint64_t b, F f) {
  const unsigned n = 8 / sizeof(T);
  T x[n], y[n], r[n];
  memcpy(x, &a, 8);
  memcpy(y, &b, 8);
  for (unsigned k = 0; k < n; k++) r[k] = f(x[k], y[k]);
  uint64_t out;
  memcpy(&out, r, 8);
  return out;
}

// The exact value clamped to the lane type's range.
template <typename T>
inline T saturate(int64_t v) {
  if (v < (int64_t)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > (int64_t)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return (T)v;
}

// ---------------------------------------------------------- add, subtract
template <typename T>
inline uint64_t padd(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return (T)(x + y); });
}
template <typename T>
inline uint64_t psub(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return (T)(x - y); });
}
// T picks the width and the signedness of the clamp.
template <typename T>
inline uint64_t padds(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return saturate<T>((int64_t)x + (int64_t)y); });
}
template <typename T>
inline uint64_t psubs(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return saturate<T>((int64_t)x - (int64_t)y); });
}

// ---------------------------------------------------------- compares
template <typename T>
inline uint64_t pcmpeq(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return x == y ? (T)~(T)0 : (T)0; });
}
// T signed.
template <typename T>
inline uint64_t pcmpgt(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return x > y ? (T)-1 : (T)0; });
}

// ---------------------------------------------------------- minimum, maximum, average
template <typename T>
inline uint64_t pmin(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return y < x ? y : x; });
}
template <typename T>
inline uint64_t pmax(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return y > x ? y : x; });
}
// T unsigned; the sum keeps its carry.
template <typename T>
inline uint64_t pavg(uint64_t a, uint64_t b) {
  return map2<T>(a, b, [](T x, T y) { return (T)(((uint32_t)x + (uint32_t)y + 1) >> 1); });
}

// ---------------------------------------------------------- absolute value, sign
// T signed; op1 is not read. The most negative value stays as it is, which
// is its magnitude as an unsigned lane.
template <typename T>
inline uint64_t pabs(uint64_t, uint64_t b) {
  typedef typename std::make_unsigned<T>::type U;
  return map2<T>(b, b, [](T, T y) { return (T)(y < 0 ? (U)(0 - (U)y) : (U)y); });
}
template <typename T>
inline uint64_t psign(uint64_t a, uint64_t b) {
  typedef typename std::make_unsigned<T>::type U;
  return map2<T>(a, b, [](T x, T y) { return y < 0 ? (T)(U)(0 - (U)x) : y == 0 ? (T)0 : x; });
}

// ---------------------------------------------------------- bitwise
inline uint64_t pand(uint64_t a, uint64_t b) { return a & b; }
inline uint64_t pandn(uint64_t a, uint64_t b) { return ~a & b; }
inline uint64_t por(uint64_t a, uint64_t b) { return a | b; }
inline uint64_t pxor(uint64_t a, uint64_t b) { return a ^ b; }

// ---------------------------------------------------------- multiplies
// Word lanes, the product formed exactly in 32 bits.
inline uint64_t pmullw(uint64_t a, uint64_t b) {
  return map2<int16_t>(a, b, [](int16_t x, int16_t y) { return (int16_t)(uint16_t)((int32_t)x * y); });
}
inline uint64_t pmulhw(uint64_t a, uint64_t b) {
  return map2<int16_t>(a, b, [](int16_t x, int16_t y) { return (int16_t)(uint16_t)((uint32_t)((int32_t)x * y) >> 16); });
}
inline uint64_t pmulhuw(uint64_t a, uint64_t b) {
  return map2<uint16_t>(a, b, [](uint16_t x, uint16_t y) { return (uint16_t)(((uint32_t)x * y) >> 16); });
}
// Bits 0-15 of ((p >> 14) + 1) >> 1, the shifts arithmetic.
inline uint64_t pmulhrsw(uint64_t a, uint64_t b) {
  return map2<int16_t>(a, b, [](int16_t x, int16_t y) {
    const int32_t p = (int32_t)x * y;
    return (int16_t)(uint16_t)(uint32_t)(((p >> 14) + 1) >> 1);
  });
}
// Doubleword lane 0 of the chunk times lane 0: the full 64-bit product.
inline uint64_t pmuludq(uint64_t a, uint64_t b) { return (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu); }
inline uint64_t pmuldq(uint64_t a, uint64_t b) {
  return (uint64_t)((int64_t)(int32_t)(uint32_t)a * (int64_t)(int32_t)(uint32_t)b);
}
inline uint64_t pmulld(uint64_t a, uint64_t b) {
  return map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return (uint32_t)((uint64_t)x * y); });
}
// Pairs of signed word products summed modulo 2^32.
inline uint64_t pmaddwd(uint64_t a, uint64_t b) {
  int16_t x[4], y[4];
  memcpy(x, &a, 8);
  memcpy(y, &b, 8);
  uint32_t r[2];
  for (unsigned k = 0; k < 2; k++)
    r[k] = (uint32_t)((int64_t)x[2 * k] * y[2 * k] + (int64_t)x[2 * k + 1] * y[2 * k + 1]);
  uint64_t out;
  memcpy(&out, r, 8);
  return out;
}
// Unsigned op1 bytes times signed op2 bytes, pairs summed and clamped.
inline uint64_t pmaddubsw(uint64_t a, uint64_t b) {
  uint8_t x[8];
  int8_t y[8];
  memcpy(x, &a, 8);
  memcpy(y, &b, 8);
  int16_t r[4];
  for (unsigned k = 0; k < 4; k++)
    r[k] = saturate<int16_t>((int32_t)x[2 * k] * y[2 * k] + (int32_t)x[2 * k + 1] * y[2 * k + 1]);
  uint64_t out;
  memcpy(&out, r, 8);
  return out;
}
// The sum of the eight absolute byte differences in bits 0-15.
inline uint64_t psadbw(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  for (unsigned k = 0; k < 8; k++) {
    const int d = (int)((a >> (8 * k)) & 0xFF) - (int)((b >> (8 * k)) & 0xFF);
    sum += (uint64_t)(d < 0 ? -d : d);
  }
  return sum;
}

// ---------------------------------------------------------- shifts
// Counts are unsigned 64-bit: a count of the lane width or more clears the
// lane (logical) or fills it with its sign (arithmetic); no C++ shift is
// ever by the width or more.
template <typename T>
inline uint64_t psrl(uint64_t a, uint64_t count) {
  if (count >= 8 * sizeof(T)) return 0;
  const unsigned c = (unsigned)count;
  return map2<T>(a, a, [c](T x, T) { return (T)(x >> c); });
}
template <typename T>
inline uint64_t psll(uint64_t a, uint64_t count) {
  if (count >= 8 * sizeof(T)) return 0;
  const unsigned c = (unsigned)count;
  return map2<T>(a, a, [c](T x, T) { return (T)((uint64_t)x << c); });
}
// T signed; right shifts of negative values are arithmetic here.
template <typename T>
inline uint64_t psra(uint64_t a, uint64_t count) {
  const unsigned c = count >= 8 * sizeof(T) ? 8 * sizeof(T) - 1 : (unsigned)count;
  return map2<T>(a, a, [c](T x, T) { return (T)(x >> c); });
}

// ---------------------------------------------------------- whole-register rules
// Lanes that cross the 64-bit chunks: N is the register's size in bytes (8
// for MMX, 16 for XMM); r, a and b are distinct buffers of N bytes.
template <typename T, unsigned N>
struct lanes_t {
  static const unsigned n = N / sizeof(T);
  T v[n];
};
template <typename T, unsigned N>
inline lanes_t<T, N> load_lanes(const uint8_t *p) {
  lanes_t<T, N> l;
  memcpy(l.v, p, N);
  return l;
}
template <typename T, unsigned N>
inline void store_lanes(uint8_t *p, const lanes_t<T, N> &l) {
  memcpy(p, l.v, N);
}

// Horizontal: op1's adjacent pairs fill the low half, op2's the high half.
// SAT clamps to the lane type's range; SUB takes lane 2j - lane 2j+1.
template <typename T, unsigned N, bool SUB, bool SAT>
inline void phorizontal(uint8_t *r, const uint8_t *a, const uint8_t *b) {
  const lanes_t<T, N> x = load_lanes<T, N>(a), y = load_lanes<T, N>(b);
  lanes_t<T, N> out;
  const unsigned h = lanes_t<T, N>::n / 2;
  for (unsigned j = 0; j < h; j++) {
    const int64_t p = SUB ? (int64_t)x.v[2 * j] - x.v[2 * j + 1] : (int64_t)x.v[2 * j] + x.v[2 * j + 1];
    const int64_t q = SUB ? (int64_t)y.v[2 * j] - y.v[2 * j + 1] : (int64_t)y.v[2 * j] + y.v[2 * j + 1];
    out.v[j] = SAT ? saturate<T>(p) : (T)(typename std::make_unsigned<T>::type)(uint64_t)p;
    out.v[h + j] = SAT ? saturate<T>(q) : (T)(typename std::make_unsigned<T>::type)(uint64_t)q;
  }
  store_lanes<T, N>(r, out);
}

// Pack with saturation: S source lanes of op1, then of op2, clamped to D.
template <typename S, typename D, unsigned N>
inline void ppack(uint8_t *r, const uint8_t *a, const uint8_t *b) {
  const lanes_t<S, N> x = load_lanes<S, N>(a), y = load_lanes<S, N>(b);
  lanes_t<D, N> out;
  const unsigned n = lanes_t<S, N>::n;
  for (unsigned k = 0; k < n; k++) {
    out.v[k] = saturate<D>(x.v[k]);
    out.v[n + k] = saturate<D>(y.v[k]);
  }
  store_lanes<D, N>(r, out);
}

// Interleave from lane h on, op1 first (h 0: low half, else the high half).
template <typename T, unsigned N, bool HIGH>
inline void punpck(uint8_t *r, const uint8_t *a, const uint8_t *b) {
  const lanes_t<T, N> x = load_lanes<T, N>(a), y = load_lanes<T, N>(b);
  lanes_t<T, N> out;
  const unsigned h = HIGH ? lanes_t<T, N>::n / 2 : 0;
  for (unsigned j = 0; j < lanes_t<T, N>::n / 2; j++) {
    out.v[2 * j] = x.v[h + j];
    out.v[2 * j + 1] = y.v[h + j];
  }
  store_lanes<T, N>(r, out);
}

// Bytes picked from op1 by op2's control bytes; bit 7 gives 0.
template <unsigned N>
inline void pshufb(uint8_t *r, const uint8_t *a, const uint8_t *b) {
  for (unsigned j = 0; j < N; j++) r[j] = (b[j] & 0x80) ? 0 : a[b[j] & (N - 1)];
}

}  // namespace kv_simd

#endif
