// The AVX2 + FMA forms of arith64_vector's kernels (arith64_vector_avx2.hpp),
// the one file the build compiles for AVX2 and FMA (and without contracting
// products into fused ones behind the code's back). It includes no header
// with inline code of its own, so no function compiled here for AVX2 can
// stand in for a portable copy elsewhere; the few library calls it needs
// are local. The numerical method is arith64_vector.cpp's.
#include "arith/arith64_vector_avx2.hpp"

#include <immintrin.h>

#include <cstdint>

namespace {

inline uint32_t min_count(uint32_t a, uint32_t b) { return a < b ? a : b; }

inline void copy_words(const uint64_t* from, uint32_t count, uint64_t* to) {
  for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
}

// The number of bits of x (0 for 0).
inline int bit_width(uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

inline double scaled(uint64_t y, double recip_p) { return static_cast<double>(static_cast<int64_t>(y)) * recip_p; }

constexpr double two_52 = 4503599627370496.0;
constexpr long long two_52_bits = 0x4330000000000000ll;

// The constants of one prime, broadcast.
struct lanes_of_prime {
  __m256d p;
  __m256d c52;   // 2^52 as a double
  __m256i bits;  // the bits of 2^52
};

inline lanes_of_prime broadcast_prime(uint64_t p) {
  return {_mm256_set1_pd(static_cast<double>(static_cast<int64_t>(p))), _mm256_set1_pd(two_52),
          _mm256_set1_epi64x(two_52_bits)};
}

inline __m256d to_lanes(__m256i x, const lanes_of_prime& k) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, k.bits)), k.c52);
}

inline __m256i from_lanes(__m256d r, const lanes_of_prime& k) {
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(r, k.c52)), k.bits);
}

inline __m256d reduce_once(__m256d r, const lanes_of_prime& k) {
  return _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, k.p, _CMP_GE_OQ), k.p));
}

// x*y - q*p exactly, for the quotient estimate q and h = fl(x*y).
inline __m256d exact_remainder(__m256d x, __m256d y, __m256d h, __m256d q, const lanes_of_prime& k) {
  const __m256d l = _mm256_fmsub_pd(x, y, h);
  return _mm256_add_pd(_mm256_fnmadd_pd(q, k.p, h), l);
}

// mulmod64(x, y, z, p) in each lane.
inline __m256d mul_scaled(__m256d x, __m256d y, __m256d z, const lanes_of_prime& k) {
  const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(x, z, k.c52), k.c52);
  return reduce_once(exact_remainder(x, y, _mm256_mul_pd(x, y), q, k), k);
}

// powmod64's product of u and v in each lane.
inline __m256d mul_estimated(__m256d u, __m256d v, __m256d recip, const lanes_of_prime& k) {
  const __m256d h = _mm256_mul_pd(u, v);
  const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(h, recip, k.c52), k.c52);
  return reduce_once(reduce_once(exact_remainder(u, v, h, q, k), k), k);
}

inline __m256d multiplier(uint64_t y) { return _mm256_set1_pd(static_cast<double>(static_cast<int64_t>(y))); }

// Lanes 0 .. count - 1 set (count <= 4), for masked loads and stores.
inline __m256i first_lanes(uint32_t count) {
  const __m256i index = _mm256_setr_epi64x(0, 1, 2, 3);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), index);
}

inline __m256i load(const uint64_t* a) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)); }

inline void store(uint64_t* a, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), x); }

}  // namespace

// Four vectors of four chains each; a round stores the elements i .. i + 15
// and steps every chain by G^16.
void baby_chain_avx2(uint64_t* out, uint32_t n, uint64_t h, const chain_powers& s, uint64_t p, double recip_p) {
  constexpr uint32_t L = baby_chain_avx2_lanes;  // four vectors of four chains
  if (n == 0) return;
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d recip = _mm256_set1_pd(recip_p);
  // mulmod64(x, y, p, recip_p) takes z = fl(y * recip_p), as here.
  const __m256d first = to_lanes(load(s.first), k);
  const __m256d g4 = multiplier(s.g4), g8 = multiplier(s.g8);
  const __m256d z4 = _mm256_mul_pd(g4, recip), z8 = _mm256_mul_pd(g8, recip);
  __m256d x0 = mul_scaled(multiplier(h), first, _mm256_mul_pd(first, recip), k);
  __m256d x1 = mul_scaled(x0, g4, z4, k);
  __m256d x2 = mul_scaled(x0, g8, z8, k);
  __m256d x3 = mul_scaled(x1, g8, z8, k);
  const __m256d y = multiplier(s.g16);
  const __m256d z = _mm256_set1_pd(scaled(s.g16, recip_p));
  uint32_t i = 0;
  for (; i + L <= n; i += L) {
    store(out + i, from_lanes(x0, k));
    store(out + i + 4, from_lanes(x1, k));
    store(out + i + 8, from_lanes(x2, k));
    store(out + i + 12, from_lanes(x3, k));
    x0 = mul_scaled(x0, y, z, k);
    x1 = mul_scaled(x1, y, z, k);
    x2 = mul_scaled(x2, y, z, k);
    x3 = mul_scaled(x3, y, z, k);
  }
  // The last, partial round: whole vectors, then the lanes of a part.
  const __m256d tail[4] = {x0, x1, x2, x3};
  for (uint32_t v = 0; i < n; ++v, i += 4) {
    const __m256i r = from_lanes(tail[v], k);
    if (n - i >= 4)
      store(out + i, r);
    else
      _mm256_maskstore_epi64(reinterpret_cast<long long*>(out + i), first_lanes(n - i), r);
  }
}

void giant_step_avx2(uint64_t* t, uint32_t n, uint64_t mu, uint64_t p, double recip_p) {
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d y = multiplier(mu);
  const __m256d z = _mm256_set1_pd(scaled(mu, recip_p));
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256d a = to_lanes(load(t + j), k);
    const __m256d b = to_lanes(load(t + j + 4), k);
    store(t + j, from_lanes(mul_scaled(a, y, z, k), k));
    store(t + j + 4, from_lanes(mul_scaled(b, y, z, k), k));
  }
  for (; j < n; j += 4) {
    if (n - j >= 4) {
      store(t + j, from_lanes(mul_scaled(to_lanes(load(t + j), k), y, z, k), k));
    } else {
      long long* at = reinterpret_cast<long long*>(t + j);
      const __m256i mask = first_lanes(n - j);
      const __m256d a = to_lanes(_mm256_maskload_epi64(at, mask), k);
      _mm256_maskstore_epi64(at, mask, from_lanes(mul_scaled(a, y, z, k), k));
    }
  }
}

// Eight powers at a time, two vectors, right to left as powmod64 does it:
// while some exponent has bits left, every lane forms r*b and b*b, and a lane
// whose current bit is set takes r*b. A lane whose exponent is used up only
// squares on, which leaves its r as it is.
void powmod_avx2(uint64_t* out, const uint64_t* bases, const uint64_t* exponents, uint64_t exponent, uint32_t n,
                 uint64_t p, double recip_p) {
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d recip = _mm256_set1_pd(recip_p);
  const __m256i one_bit = _mm256_set1_epi64x(1);
  for (uint32_t i = 0; i < n; i += 8) {
    const uint32_t count = min_count(n - i, 8);
    alignas(32) uint64_t b_in[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    alignas(32) uint64_t e_in[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t c = 0; c < count; ++c) {
      b_in[c] = bases[i + c];
      e_in[c] = exponents ? exponents[i + c] : exponent;
    }
    __m256d b0 = to_lanes(load(b_in), k), b1 = to_lanes(load(b_in + 4), k);
    __m256i e0 = load(e_in), e1 = load(e_in + 4);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d r0 = one, r1 = one;
    do {
      const __m256d t0 = mul_estimated(r0, b0, recip, k);
      const __m256d t1 = mul_estimated(r1, b1, recip, k);
      const __m256d s0 = mul_estimated(b0, b0, recip, k);
      const __m256d s1 = mul_estimated(b1, b1, recip, k);
      const __m256d take0 = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(e0, one_bit), one_bit));
      const __m256d take1 = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(e1, one_bit), one_bit));
      r0 = _mm256_blendv_pd(r0, t0, take0);
      r1 = _mm256_blendv_pd(r1, t1, take1);
      b0 = s0;
      b1 = s1;
      e0 = _mm256_srli_epi64(e0, 1);
      e1 = _mm256_srli_epi64(e1, 1);
    } while (!_mm256_testz_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e0, e1)));
    alignas(32) uint64_t r_out[8];
    store(r_out, from_lanes(r0, k));
    store(r_out + 4, from_lanes(r1, k));
    copy_words(r_out, count, out + i);
  }
}

// Sixteen powers with one exponent, four vectors: the bit is the same in
// every lane, so it is read from the scalar exponent and the four chains of
// products interleave without a lane mask.
void powmod_common_avx2(uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                        double recip_p) {
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d recip = _mm256_set1_pd(recip_p);
  const __m256d one = _mm256_set1_pd(1.0);
  for (uint32_t i = 0; i < n; i += 16) {
    const uint32_t count = min_count(n - i, 16);
    alignas(32) uint64_t lanes[16] = {};
    copy_words(bases + i, count, lanes);
    __m256d b0 = to_lanes(load(lanes), k), b1 = to_lanes(load(lanes + 4), k);
    __m256d b2 = to_lanes(load(lanes + 8), k), b3 = to_lanes(load(lanes + 12), k);
    __m256d r0 = one, r1 = one, r2 = one, r3 = one;
    uint64_t e = exponent;
    do {
      const __m256d take = _mm256_castsi256_pd(_mm256_set1_epi64x(-static_cast<long long>(e & 1u)));
      r0 = _mm256_blendv_pd(r0, mul_estimated(r0, b0, recip, k), take);
      r1 = _mm256_blendv_pd(r1, mul_estimated(r1, b1, recip, k), take);
      r2 = _mm256_blendv_pd(r2, mul_estimated(r2, b2, recip, k), take);
      r3 = _mm256_blendv_pd(r3, mul_estimated(r3, b3, recip, k), take);
      b0 = mul_estimated(b0, b0, recip, k);
      b1 = mul_estimated(b1, b1, recip, k);
      b2 = mul_estimated(b2, b2, recip, k);
      b3 = mul_estimated(b3, b3, recip, k);
      e >>= 1;
    } while (e != 0);
    store(lanes, from_lanes(r0, k));
    store(lanes + 4, from_lanes(r1, k));
    store(lanes + 8, from_lanes(r2, k));
    store(lanes + 12, from_lanes(r3, k));
    copy_words(lanes, count, out + i);
  }
}

namespace {

// For a mask of four lanes, the passing lanes moved to the front in order.
struct compaction {
  alignas(16) int32_t lanes[16][4];
};

constexpr compaction compaction_table() {
  compaction c{};
  for (int m = 0; m < 16; ++m) {
    int at = 0;
    for (int lane = 0; lane < 4; ++lane)
      if (m >> lane & 1) c.lanes[m][at++] = lane;
  }
  return c;
}

constexpr compaction compactions = compaction_table();

}  // namespace

// Two passes (this processor's gathers are slower than loads one by one).
// First the list, four entries at a time: their mask from the flags, and
// the passing ones of the four indices stored at a, compacted; the last
// entries one by one.
uint32_t filtered_list_avx2(uint32_t* list, uint32_t n, const uint32_t* codes, const uint8_t* flags) {
  const __m128i step = _mm_set1_epi32(4);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  uint32_t a = 0;
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const uint32_t mask =
        flags[codes[j]] | flags[codes[j + 1]] << 1 | flags[codes[j + 2]] << 2 | flags[codes[j + 3]] << 3;
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(compactions.lanes[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + a),
                     _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(index), order)));
    index = _mm_add_epi32(index, step);
    a += static_cast<uint32_t>(__builtin_popcount(mask));
  }
  for (; j < n; ++j) {
    list[a] = j;
    a += flags[codes[j]];
  }
  return a;
}

// Then the products four at a time, from the pairs of the listed entries;
// the last ones one by one.
uint32_t listed_products_avx2(uint64_t* out, const uint32_t* list, uint32_t a, const uint64_t* pairs,
                              const uint64_t* xs, const uint64_t* ys, uint64_t p, double recip_p) {
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d recip = _mm256_set1_pd(recip_p);
  const auto x_of = [xs](uint64_t pair) { return static_cast<long long>(xs[static_cast<uint32_t>(pair)]); };
  const auto y_of = [ys](uint64_t pair) { return static_cast<long long>(ys[pair >> 32]); };
  uint32_t t = 0;
  for (; t + 4 <= a; t += 4) {
    const uint64_t p0 = pairs[list[t]], p1 = pairs[list[t + 1]], p2 = pairs[list[t + 2]], p3 = pairs[list[t + 3]];
    const __m256d x = to_lanes(_mm256_setr_epi64x(x_of(p0), x_of(p1), x_of(p2), x_of(p3)), k);
    const __m256d y = to_lanes(_mm256_setr_epi64x(y_of(p0), y_of(p1), y_of(p2), y_of(p3)), k);
    store(out + t, from_lanes(mul_scaled(x, y, _mm256_mul_pd(y, recip), k), k));
  }
  return t;
}

namespace {

// Many powers with one exponent, left to right by windows of three bits, in
// groups of up to 8 vectors: each lane first forms b^2 .. b^7 (six products),
// then per window three squares and one product by b^digit (b^0 = 1), about
// 4/3 products per bit in place of 2. A vector is one chain of dependent
// products; with 5 or more of them in flight the products' throughput, not
// their wait, bounds the group, which the binary form's 16 lanes reach with
// twice the products. The digits are the same in every lane, so the
// powers are looked up by the scalar digit.
template <int V>
void powmod_window_group(uint64_t* out, const uint64_t* bases, uint32_t count, uint64_t exponent,
                         const lanes_of_prime& k, __m256d recip) {
  alignas(32) uint64_t lanes[4 * V] = {};
  copy_words(bases, count, lanes);
  __m256d power[8][V];
  for (int v = 0; v < V; ++v) {
    power[0][v] = _mm256_set1_pd(1.0);
    power[1][v] = to_lanes(load(lanes + 4 * v), k);
  }
  for (int d = 2; d < 8; ++d)
    for (int v = 0; v < V; ++v) power[d][v] = mul_estimated(power[d - 1][v], power[1][v], recip, k);
  int shift = (bit_width(exponent) - 1) / 3 * 3;
  __m256d r[V];
  for (int v = 0; v < V; ++v) r[v] = power[(exponent >> shift) & 7][v];
  while (shift > 0) {
    shift -= 3;
    for (int square = 0; square < 3; ++square)
      for (int v = 0; v < V; ++v) r[v] = mul_estimated(r[v], r[v], recip, k);
    const uint32_t digit = (exponent >> shift) & 7;
    for (int v = 0; v < V; ++v) r[v] = mul_estimated(r[v], power[digit][v], recip, k);
  }
  for (int v = 0; v < V; ++v) store(lanes + 4 * v, from_lanes(r[v], k));
  copy_words(lanes, count, out);
}

// A short exponent (below window_bits_from bits) the same way bit by bit:
// per bit a square, and a product by b only where the bit is set (the bits
// are the scalar exponent's, so the branch is one per bit for all lanes),
// bits + ones - 2 products in all in place of 2 per bit.
template <int V>
void powmod_bits_group(uint64_t* out, const uint64_t* bases, uint32_t count, uint64_t exponent, const lanes_of_prime& k,
                       __m256d recip) {
  alignas(32) uint64_t lanes[4 * V] = {};
  copy_words(bases, count, lanes);
  __m256d b[V], r[V];
  for (int v = 0; v < V; ++v) r[v] = b[v] = to_lanes(load(lanes + 4 * v), k);
  for (int bit = bit_width(exponent) - 2; bit >= 0; --bit) {
    for (int v = 0; v < V; ++v) r[v] = mul_estimated(r[v], r[v], recip, k);
    if ((exponent >> bit) & 1)
      for (int v = 0; v < V; ++v) r[v] = mul_estimated(r[v], b[v], recip, k);
  }
  for (int v = 0; v < V; ++v) store(lanes + 4 * v, from_lanes(r[v], k));
  copy_words(lanes, count, out);
}

// One group, by windows or bit by bit.
template <bool windows, int V>
inline void powmod_group(uint64_t* out, const uint64_t* bases, uint32_t count, uint64_t exponent,
                         const lanes_of_prime& k, __m256d recip) {
  if constexpr (windows)
    powmod_window_group<V>(out, bases, count, exponent, k, recip);
  else
    powmod_bits_group<V>(out, bases, count, exponent, k, recip);
}

// The groups of powmod_window_group (or powmod_bits_group for short
// exponents) for n >= 17 powers, split evenly (at least 16 lanes each),
// exponent >= 1.
template <bool windows>
void powmod_groups(uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p, double recip_p) {
  const lanes_of_prime k = broadcast_prime(p);
  const __m256d recip = _mm256_set1_pd(recip_p);
  const uint32_t groups = (n + 31) / 32;
  for (uint32_t i = 0, g = 0; g < groups; ++g) {
    const uint32_t count = (n - i) / (groups - g) + ((n - i) % (groups - g) != 0);
    switch ((count + 3) / 4) {
      case 4: powmod_group<windows, 4>(out + i, bases + i, count, exponent, k, recip); break;
      case 5: powmod_group<windows, 5>(out + i, bases + i, count, exponent, k, recip); break;
      case 6: powmod_group<windows, 6>(out + i, bases + i, count, exponent, k, recip); break;
      case 7: powmod_group<windows, 7>(out + i, bases + i, count, exponent, k, recip); break;
      default: powmod_group<windows, 8>(out + i, bases + i, count, exponent, k, recip); break;
    }
    i += count;
  }
}

}  // namespace

void powmod_groups_avx2(bool windows, uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                        double recip_p) {
  if (windows)
    powmod_groups<true>(out, bases, exponent, n, p, recip_p);
  else
    powmod_groups<false>(out, bases, exponent, n, p, recip_p);
}
