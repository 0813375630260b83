// A brute-force sieve used to judge the real one: every prime of a range is
// tried on every term with exact 128-bit modular arithmetic, sharing no code
// with the program. A term equal to a prime of the range is kept (it is that
// prime); every other term that a prime of the range divides is removed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oracle {

struct sequence_terms {
  uint64_t k = 1;
  int64_t c = 1;
  std::vector<uint32_t> n;  // increasing
};

struct term_outcome {
  uint32_t n = 0;
  uint64_t least_factor = 0;  // least prime of the range dividing it, 0 = none
  bool is_prime = false;      // the term equals a prime of the range
  bool removed() const { return least_factor != 0 && !is_prime; }
};

// Exact modular product and power for any p >= 1 and any 64-bit operands.
uint64_t mulmod(uint64_t x, uint64_t y, uint64_t p);
uint64_t powmod(uint64_t base, uint64_t e, uint64_t p);
// Whether x is prime, exactly, for every 64-bit x (trial division, then
// strong probable prime tests to bases no composite below 2^64 passes).
bool is_prime(uint64_t x);
// Whether v is an e-th power (e >= 1), with its root; exact for every v.
bool is_power(unsigned __int128 v, uint32_t e, unsigned __int128& root);

// The odd primes p with lo <= p <= hi, by a segmented sieve up to 2^44 and
// one by one above (a window there must be small).
std::vector<uint64_t> odd_primes(uint64_t lo, uint64_t hi);

// (k*b^n + c) mod p == 0, exactly, for any p >= 1.
bool divides(uint64_t k, uint32_t b, uint64_t n, int64_t c, uint64_t p);

// The name of a term as the program prints it: "k*b^n+c", "b^n+c" for k = 1.
std::string term_text(uint64_t k, uint32_t b, uint32_t n, int64_t c);
std::string sequence_text(uint64_t k, uint32_t b, int64_t c);

// The outcome of every term of every sequence for the odd primes of
// max(pmin, 3) .. pmax; result[i][j] belongs to seqs[i].n[j].
std::vector<std::vector<term_outcome>> sieve(uint32_t b, const std::vector<sequence_terms>& seqs, uint64_t pmin,
                                             uint64_t pmax);

// What a run left behind, read back for comparison: the pmin line of a
// native sieve file and the terms under each header.
struct native_sieve {
  bool valid = false;
  uint64_t pmin = 0;
  std::map<std::string, std::vector<uint32_t>> terms;  // header -> n
};
native_sieve parse_native_file(const std::string& text);

// A term as the program prints it, parsed back ("k*b^n+c" or "b^n+c").
struct printed_term {
  uint64_t k = 1;
  uint32_t b = 0;
  uint32_t n = 0;
  int64_t c = 0;
};
bool parse_term(const std::string& text, printed_term& term);

}  // namespace oracle
