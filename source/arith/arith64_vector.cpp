// The batched products of arith64_vector.hpp: the scalar forms, and the
// dispatch to the 4-lane AVX2 + FMA forms of arith64_vector_avx2.cpp (the
// one file compiled for AVX2), so the rest of the build stays generic.
// Their method:
//
// A lane holds its residue as a double (exact: residues are below 2^51). The
// conversions are the 2^52 trick: the bits 0x4330000000000000 | x are the
// double 2^52 + x for x < 2^52, and subtracting 2^52 leaves x exactly; back,
// r + 2^52 is exact for an integer 0 <= r < 2^52 and its low 52 bits are r.
//
// One product x*y mod p, as mulmod64(x, y, z, p) forms it with z = fl(y *
// recip_p), all under rounding toward zero:
// - the quotient: the scalar code truncates fl(x*z) to an integer. For v =
//   x*z >= 0 (exactly) with v < 2^52, floor(fl(v)) = floor(v): fl(v) <= v,
//   and floor(v), an integer below 2^53, is a double <= v, so rounding
//   toward zero cannot go below it. fma(x, z, 2^52) rounds v + 2^52, which
//   lies in [2^52, 2^53) where the doubles are the integers, toward zero:
//   it is 2^52 + floor(v) = 2^52 + q, the scalar q exactly. (v <= x*y/p <
//   p < 2^51, as each rounding toward zero only lowers it.)
// - the remainder: the scalar code takes x*y - q*p modulo 2^64, whose true
//   value r is at least 0 (q <= x*y/p) and small (below 3p, far below 2^53).
//   Here h = fl(x*y) and l = fma(x, y, -h) = x*y - h exactly (x*y is an
//   integer; when it is at least 2^53, h is an integer with ulp(h) <= 2^49
//   and 0 <= l < ulp(h); below 2^53, h = x*y and l = 0). fma(-q, p, h) has
//   the exact value h - q*p = r - l, an integer of magnitude below 2^53, so
//   it is formed exactly, and adding l gives r exactly. The conditional
//   subtraction of p is the scalar one, on the same r.
// So each lane's result has the scalar result's bits whatever the inputs.
// powmod64's products estimate the quotient as fl(fl(u*v) * recip_p) and
// correct twice; the lanes do the same, with fl(u*v) = h shared.
#include "arith/arith64_vector.hpp"

#include <algorithm>
#include <bit>

#include "arith/arith64.hpp"
#include "arith/arith64_vector_avx2.hpp"
#include "tuning.hpp"

namespace {

bool use_vector(arith64_path path) { return path == arith64_path::PATH_VECTOR && processor_features().avx2_fma; }

inline double scaled(uint64_t y, double recip_p) { return static_cast<double>(static_cast<int64_t>(y)) * recip_p; }

// The starts of the baby-step chains. The powers G^2, G^3, G^4, G^8 and
// G^16 are products of smaller ones (four products deep); then the chains
// c < 4 start at h*G^c, chains 4..7 at those times G^4, chains 8..11 at the
// first four times G^8 and chains 12..15 at chains 4..7 times G^8. Each
// start is mulmod64(chain element, power): the vector path forms the same
// products four at a time, two deep.
inline chain_powers baby_chain_powers(uint64_t G, uint64_t p, double recip_p) {
  chain_powers s;
  const uint64_t g2 = mulmod64(G, G, p, recip_p);
  s.first[0] = 1;
  s.first[1] = G;
  s.first[2] = g2;
  s.first[3] = mulmod64(g2, G, p, recip_p);
  s.g4 = mulmod64(g2, g2, p, recip_p);
  s.g8 = mulmod64(s.g4, s.g4, p, recip_p);
  s.g16 = mulmod64(s.g8, s.g8, p, recip_p);
  return s;
}

void baby_chain_scalar(uint64_t* out, uint32_t n, uint64_t h, uint64_t G, uint64_t p, double recip_p) {
  constexpr uint32_t L = baby_chain_lanes;
  static_assert(L == 16 && L == baby_chain_avx2_lanes, "the starts are four groups of four chains");
  if (n == 0) return;
  const chain_powers s = baby_chain_powers(G, p, recip_p);
  uint64_t start[L];
  for (uint32_t c = 0; c < 4; ++c) start[c] = mulmod64(h, s.first[c], p, recip_p);
  for (uint32_t c = 0; c < 4; ++c) start[4 + c] = mulmod64(start[c], s.g4, p, recip_p);
  for (uint32_t c = 0; c < 4; ++c) start[8 + c] = mulmod64(start[c], s.g8, p, recip_p);
  for (uint32_t c = 0; c < 4; ++c) start[12 + c] = mulmod64(start[4 + c], s.g8, p, recip_p);
  std::copy_n(start, std::min(n, L), out);
  const double z = scaled(s.g16, recip_p);
  for (uint32_t i = L; i < n; ++i) out[i] = mulmod64(out[i - L], s.g16, z, p);
}

void giant_step_scalar(uint64_t* t, uint32_t n, uint64_t mu, uint64_t p, double recip_p) {
  const double z = scaled(mu, recip_p);
  for (uint32_t j = 0; j < n; ++j) t[j] = mulmod64(t[j], mu, z, p);
}

// The entries that pass first, without branches (about half pass, in no
// pattern a predictor could follow: every index is written and only the
// passing ones advance a), then their products.
uint32_t filtered_list_scalar(uint32_t* list, uint32_t n, const uint32_t* codes, const uint8_t* flags) {
  uint32_t a = 0;
  for (uint32_t j = 0; j < n; ++j) {
    list[a] = j;
    a += flags[codes[j]];
  }
  return a;
}

void listed_products_scalar(uint64_t* out, const uint32_t* list, uint32_t a, const uint64_t* pairs,
                            const uint64_t* xs, const uint64_t* ys, uint64_t p, double recip_p) {
  for (uint32_t t = 0; t < a; ++t) {
    const uint64_t pair = pairs[list[t]];
    const uint64_t y = ys[pair >> 32];
    out[t] = mulmod64(xs[static_cast<uint32_t>(pair)], y, scaled(y, recip_p), p);
  }
}

constexpr int window_bits_from = tuning::power_window_bits;

}  // namespace

arith64_path arith64_path_for(const cpu_features& features) {
  return features.avx2_fma ? arith64_path::PATH_VECTOR : arith64_path::PATH_SCALAR;
}

void baby_chain64(arith64_path path, uint64_t* out, uint32_t n, uint64_t h, uint64_t G, uint64_t p, double recip_p) {
  if (use_vector(path))
    baby_chain_avx2(out, n, h, baby_chain_powers(G, p, recip_p), p, recip_p);
  else
    baby_chain_scalar(out, n, h, G, p, recip_p);
}

void giant_step64(arith64_path path, uint64_t* t, uint32_t n, uint64_t mu, uint64_t p, double recip_p) {
  if (use_vector(path))
    giant_step_avx2(t, n, mu, p, recip_p);
  else
    giant_step_scalar(t, n, mu, p, recip_p);
}

uint32_t filtered_list64(arith64_path path, uint32_t* list, uint32_t n, const uint32_t* codes, const uint8_t* flags) {
  if (use_vector(path)) return filtered_list_avx2(list, n, codes, flags);
  return filtered_list_scalar(list, n, codes, flags);
}

void listed_products64(arith64_path path, uint64_t* out, const uint32_t* list, uint32_t a, const uint64_t* pairs,
                       const uint64_t* xs, const uint64_t* ys, uint64_t p, double recip_p) {
  const uint32_t done = use_vector(path) ? listed_products_avx2(out, list, a, pairs, xs, ys, p, recip_p) : 0;
  listed_products_scalar(out + done, list + done, a - done, pairs, xs, ys, p, recip_p);
}

void powmod64_many(arith64_path path, uint64_t* out, const uint64_t* bases, const uint64_t* exponents, uint32_t n,
                   uint64_t p, double recip_p) {
  if (use_vector(path) && n >= 2) {
    powmod_avx2(out, bases, exponents, 0, n, p, recip_p);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = powmod64(bases[i], exponents[i], p, recip_p);
}

void powmod64_many(arith64_path path, uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                   double recip_p) {
  // One power alone waits on each product, and a vector product has the
  // longer wait: the scalar one is faster there (the same bits either way).
  if (use_vector(path) && n >= 2) {
    if (n <= 8)
      powmod_avx2(out, bases, nullptr, exponent, n, p, recip_p);
    else if (n >= 17 && std::bit_width(exponent) >= window_bits_from)
      powmod_groups_avx2(true, out, bases, exponent, n, p, recip_p);
    else if (n >= 17 && exponent != 0)
      powmod_groups_avx2(false, out, bases, exponent, n, p, recip_p);
    else
      powmod_common_avx2(out, bases, exponent, n, p, recip_p);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = powmod64(bases[i], exponent, p, recip_p);
}
