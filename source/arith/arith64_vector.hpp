// Batched 64-bit modular products for primes p < 2^51 (the kernels of the
// 64-bit step's loops), each in two forms that give the same bits: a scalar
// form built from arith64's mulmod64 and powmod64, and a 4-lane AVX2 + FMA
// form chosen at run time when the processor has both.
//
// The vector form follows arith64's numerical method exactly: the quotient
// estimate q is the one the scalar product takes (the same double products
// under the same rounding mode), and the remainder x*y - q*p is then formed
// exactly, so every lane equals the scalar result for every input, not only
// for the inputs where both are correct. Like arith64, every kernel must run
// under rounding toward zero (enter_truncating_mode) with recip_p =
// reciprocal64(p) taken in that mode; residues are below p, p < 2^51.
//
// The path is a parameter of every kernel: arith64_path_for(features) of
// the run's cpu_features. Asking for the vector path on a processor
// without AVX2 and FMA runs the scalar one. The vector forms live in
// arith64_vector_avx2.cpp, the one file compiled for AVX2 and FMA.
#pragma once

#include <cstdint>

#include "arith/cpu_features.hpp"

enum class arith64_path { PATH_SCALAR, PATH_VECTOR };

// The path the kernels take with these features: vector where they have
// AVX2 and FMA.
arith64_path arith64_path_for(const cpu_features& features);

// The baby-step chain: out[i] = h * G^i mod p for i < n. The chains are
// baby_chain_lanes interleaved ones, x_{i+L} = x_i * G^L with L =
// baby_chain_lanes, started at h*G^c (c < L) as arith64_vector.cpp lays out;
// both paths form exactly the same products. n may be any count (0 writes
// nothing); G and h are residues.
inline constexpr uint32_t baby_chain_lanes = 16;
void baby_chain64(arith64_path path, uint64_t* out, uint32_t n, uint64_t h, uint64_t G, uint64_t p, double recip_p);

// The giant step: t[j] = mulmod64(t[j], mu, z, p) for j < n, z = fl(mu *
// recip_p), in place.
void giant_step64(arith64_path path, uint64_t* t, uint32_t n, uint64_t mu, uint64_t p, double recip_p);

// Products of a filtered table (the targets of the subsequences a prime
// passes), in two passes, so that a caller may thin the list between them.
// The list: list[a] = j for every entry j < n with flags[codes[j]] = 1, in
// increasing j; returns the count a of such entries. flags are 0 or 1; list
// has room for n entries, and the vector path may write any of them past a.
// The products: out[t] = mulmod64(x, y, fl(y * recip_p), p) for t < a, with
// x = xs[pairs[list[t]] mod 2^32] and y = ys[pairs[list[t]] >> 32]; the xs
// and ys that listed entries name are residues.
uint32_t filtered_list64(arith64_path path, uint32_t* list, uint32_t n, const uint32_t* codes, const uint8_t* flags);
void listed_products64(arith64_path path, uint64_t* out, const uint32_t* list, uint32_t a, const uint64_t* pairs,
                       const uint64_t* xs, const uint64_t* ys, uint64_t p, double recip_p);

// Independent powers: out[i] = powmod64(bases[i], exponents[i], p, recip_p)
// for i < n (so 0^0 = 1), or with one exponent for all. out may be bases.
// A single power (n = 1) takes the scalar form on either path.
void powmod64_many(arith64_path path, uint64_t* out, const uint64_t* bases, const uint64_t* exponents, uint32_t n,
                   uint64_t p, double recip_p);
void powmod64_many(arith64_path path, uint64_t* out, const uint64_t* bases, uint64_t exponent, uint32_t n, uint64_t p,
                   double recip_p);
