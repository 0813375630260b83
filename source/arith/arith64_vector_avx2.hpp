// The AVX2 + FMA forms of arith64_vector's kernels, for its dispatch alone:
// arith64_vector_avx2.cpp is the one file compiled for AVX2 and FMA, so
// these run only where processor_features() has them. Each gives the bits
// of its scalar twin (arith64_vector.cpp says why); the scalar parts they
// need (a chain's first powers, the last few products) the caller forms.
// This header holds declarations and constants only, no inline code.
#pragma once

#include <cstdint>

// The powers a baby-step chain starts from: 1, G, G^2, G^3, G^4, G^8, G^16.
struct chain_powers {
  uint64_t first[4];  // 1, G, G^2, G^3
  uint64_t g4, g8, g16;
};

// The chain's interleaved lanes, baby_chain_lanes of arith64_vector.hpp.
inline constexpr uint32_t baby_chain_avx2_lanes = 16;
void baby_chain_avx2(uint64_t* out, uint32_t n, uint64_t h, const chain_powers& s, uint64_t p, double recip_p);
void giant_step_avx2(uint64_t* t, uint32_t n, uint64_t mu, uint64_t p, double recip_p);
uint32_t filtered_list_avx2(uint32_t* list, uint32_t n, const uint32_t* codes, const uint8_t* flags);
// The products of the entries list[t] for t below a rounded down to a
// multiple of 4; returns that count (the caller forms the rest).
uint32_t listed_products_avx2(uint64_t* out, const uint32_t* list, uint32_t a, const uint64_t* pairs,
                              const uint64_t* xs, const uint64_t* ys, uint64_t p, double recip_p);
// Per-lane exponents (exponents not null) or one exponent.
void powmod_avx2(uint64_t* out, const uint64_t* bases, const uint64_t* exponents, uint64_t exponent, uint32_t n,
                 uint64_t p, double recip_p);
void powmod_common_avx2(uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                        double recip_p);
// n >= 17 powers, exponent >= 1: by windows of three bits, or bit by bit.
void powmod_groups_avx2(bool windows, uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                        double recip_p);
