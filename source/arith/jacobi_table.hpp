// The Jacobi symbols (a/p) of one fixed list of values a, for one odd p at a
// time: what a sieve needs for the squarefree cores of its many k and c at
// every prime. Built once; read-only afterwards, so threads may share it.
//
// Every symbol is exactly jacobi64(a, p): 0 when a and p have a common
// factor, for every odd p >= 1 and every 64-bit a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tuning.hpp"

class jacobi_table {
 public:
  // The odd primes below this many get a table of their quadratic
  // characters; larger prime factors are taken by a Jacobi loop per value.
  static constexpr uint32_t table_prime_limit = tuning::jacobi_table_prime_limit;

  jacobi_table() = default;
  explicit jacobi_table(const std::vector<uint64_t>& values);

  size_t size() const { return slots_.size(); }

  // out[i] = (values[i] / p) for every i < size(); p odd.
  void symbols(uint64_t p, int32_t* out) const;

 private:
  // An odd prime q below the limit with floor((2^64 - 1) / q), for p mod q
  // by one product, and where its characters (r/q), r < q, begin.
  struct table_prime {
    uint64_t reciprocal;
    uint32_t q;
    uint32_t offset;
  };
  // A value whose part outside its slots is an odd cofactor m > 1 (or 0):
  // m < 2^32 by reciprocity from p mod m; any other m by jacobi64.
  struct cofactor_entry {
    uint32_t value;
    uint64_t m;
    uint64_t reciprocal;  // floor((2^64 - 1) / m); 0 when jacobi64 takes m
  };

  // Index of the symbol of q in the per-prime list, adding q on first use.
  uint8_t prime_index(uint32_t q);

  std::vector<table_prime> primes_;
  std::vector<int8_t> characters_;
  // Per value, four indices into the per-prime list: 0 the symbol (2/p),
  // 1 the constant 1 (an unused slot), 2 + i table prime i. An even power
  // of a table prime takes two slots (its symbol squared: 1, or 0 when p is
  // that prime); an even power of 2 none.
  std::vector<uint32_t> slots_;
  std::vector<cofactor_entry> cofactors_;
};
