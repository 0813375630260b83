// Primality of any 64-bit number by a Miller-Rabin test that is exact below
// 2^64: trial division by the primes to 47, then the seven bases known to
// leave no strong pseudoprime below 2^64, in Montgomery form. What the
// set-up's sample and the segment sieve's tested ranges decide with.
#pragma once

#include <cstdint>

bool miller_rabin_prime(uint64_t n);

// The same for n > 47 with no prime factor up to 47 (what a segment sieve
// leaves): the test alone. rounds counts the bases tried (one for most
// composites, seven for a prime).
bool miller_rabin_test(uint64_t n, uint32_t& rounds);
