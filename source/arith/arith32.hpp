// Integer functions that need no floating point: modular power and inverse
// for moduli below 2^32, gcds, wrapping power, Jacobi symbols, squarefree
// parts, square depth. No state; preconditions are the callers' duty.
#pragma once

#include <cstdint>

uint32_t powmod32(uint32_t a, uint32_t n, uint32_t p);  // a < p
uint32_t invmod32(uint32_t a, uint32_t p);              // odd p, gcd(a,p)=1; 0 -> 0
uint32_t gcd_u32(uint32_t a, uint32_t b);
uint64_t gcd_u64(uint64_t a, uint64_t b);
uint32_t ipow32(uint32_t a, uint32_t n);  // wraps modulo 2^32
int jacobi64(uint64_t a, uint64_t b);     // odd b
int jacobi32(uint32_t a, uint32_t m);     // odd m; the same in 32-bit divisions
uint64_t squarefree_part(uint64_t n);     // n >= 1
uint32_t square_depth(uint64_t n);        // 0..5
uint32_t trailing_zeros5(uint32_t x);     // 0..5
