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

}  // namespace kv_simd

#endif
