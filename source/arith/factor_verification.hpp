// Exact checks of a claimed factor, for every p below 2^64: whether p is
// prime (deterministic Miller-Rabin), whether p divides k*b^n+c (a modular
// power with 128-bit products), and whether the term is p itself. They share
// nothing with the sieve's arithmetic, so a fault there cannot hide from them.
#pragma once

#include <cstdint>

namespace factor_verification {

// True exactly when p is prime; any 64-bit p.
bool is_prime(uint64_t p);
// True exactly when p divides k*b^n+c; p >= 1.
bool divides(uint64_t k, uint32_t b, uint32_t n, int64_t c, uint64_t p);
// True exactly when k*b^n+c equals p.
bool term_equals(uint64_t k, uint32_t b, uint32_t n, int64_t c, uint64_t p);

}  // namespace factor_verification
