// Factor handling. A sieve step hands every solution (subsequence, m, p) of
// its discrete logarithm here. The solution may name a term that has already
// gone (an earlier factor, or an m outside the sieve's range because the
// baby-step giant-step span is rounded up): that is a duplicate. A term may
// also be the prime p itself, which must stay. Anything else is a new factor:
// the term leaves the sieve, the counters move, and factors of at least
// --minimum are timed for the stop rate, filed and printed.
//
// The term's exponent n = Q*m + d is formed in 64 bits: m can exceed m_max,
// and a 32-bit n could then wrap onto a real term of the sieve.
//
// --check recomputes k*b^n+c mod p exactly with 128-bit products, independent
// of the floating-point quotient estimates the 64-bit sieve step uses, so a
// fault in that arithmetic cannot also hide itself from the check.

#include "factors/factor_handling.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

#include "settings/sieve_options.hpp"
#include "files/file_io.hpp"
#include "messages/messages.hpp"
#include "run/events.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "tuning.hpp"

namespace {

std::FILE* factors_stream = nullptr;
// Lines were written and the stream closed since the last sync: the data sit
// in the system's cache, not yet on the disk.
bool closed_unsynced = false;

using u128 = unsigned __int128;

uint64_t mulmod_exact(uint64_t x, uint64_t y, uint64_t p) {
  return static_cast<uint64_t>(static_cast<u128>(x) * y % p);
}

// (k*b^n + c) mod p == 0, with a 64-bit exponent so that duplicates beyond
// the 32-bit n range are checked against the term the sieve really found.
bool divides_term(uint64_t k, uint32_t b, int64_t c, uint64_t n, uint64_t p) {
  if (p <= 1) return p == 1;
  uint64_t t = 1 % p;
  uint64_t base = b % p;
  for (uint64_t e = n; e != 0; e >>= 1) {
    if (e & 1) t = mulmod_exact(t, base, p);
    base = mulmod_exact(base, base, p);
  }
  const uint64_t x = mulmod_exact(t, k % p, p);
  const uint64_t abs_c = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  const uint64_t c_mod = abs_c % p;
  const uint64_t c_residue = (c < 0 && c_mod != 0) ? p - c_mod : c_mod;
  const uint64_t y = x < p - c_residue ? x + c_residue : x + c_residue - p;
  return y == 0;
}

// True when k*b^n+c equals p; only possible for n <= 64, and never when
// 0 < c and p <= c since every term exceeds c.
bool term_is_prime(uint64_t k, uint32_t b, int64_t c, uint32_t n, uint64_t p) {
  if (n > 64 || (c > 0 && p <= static_cast<uint64_t>(c))) return false;
  const uint64_t x = p - static_cast<uint64_t>(c);  // p + |c| when c < 0
  if (k == 0 || x % k != 0) return false;
  uint64_t v = x / k;
  int64_t e = n;
  while (e > 0 && b >= 2 && v % b == 0 && v != 0) {
    v /= b;
    --e;
  }
  return e == 0 && v == 1;
}

// The term's name also for an n beyond 32 bits (a solution beyond m_max).
const char* wide_term_name(uint64_t k, uint64_t n, int64_t c) {
  if (n <= UINT32_MAX) return term_name(k, base_b, static_cast<uint32_t>(n), c);
  static char text[96];
  if (k == 1) {
    std::snprintf(text, sizeof text, "%u^%" PRIu64 "%+" PRId64, base_b, n, c);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 "*%u^%" PRIu64 "%+" PRId64, k, base_b, n, c);
  }
  return text;
}

}  // namespace

bool check_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p) { return divides_term(k, base_b, c, n, p); }

void report_factor(uint32_t sub, uint32_t m, uint64_t p) {
  subsequence& s = subsequence_table[sub];
  const candidate_sequence& seq = sequence_table[s.seq];
  const uint64_t k = seq.k;
  const int64_t c = seq.c;
  const uint64_t n = term_n(subseq_q, m, s.d);

  if (m < m_min || m > m_max || !s.m_bits.test(m - m_min)) {
    if (!options.duplicates) return;
    if (options.check && !divides_term(k, base_b, c, n, p)) {
      fatal_error("%" PRIu64 " DOES NOT DIVIDE %s (duplicate).", p, wide_term_name(k, n, c));
    }
    if (p >= options.minimum && n <= options.nmax) {
      print_info("%" PRIu64 " | %s (duplicate)", p, term_name(k, base_b, static_cast<uint32_t>(n), c));
    }
    return;
  }

  // A present term has n <= nmax, so it fits 32 bits from here on.
  const uint32_t n32 = static_cast<uint32_t>(n);
  if (term_is_prime(k, base_b, c, n32, p)) {
    print_info("%s is prime.", term_name(k, base_b, n32, c));
    return;
  }

  s.m_bits.clear(m - m_min);
  if (options.check && !check_factor(k, c, n32, p)) {
    fatal_error("%" PRIu64 " DOES NOT DIVIDE %s.", p, term_name(k, base_b, n32, c));
  }

  ++terms_eliminated;
  --terms_remaining;
  if (--s.m_count == 0) raise_event(EVENT_EMPTY_SUBSEQUENCE);

  if (p < options.minimum) return;
  record_elimination_time();
  append_factor(k, c, n32, p);
  print_info("%" PRIu64 " | %s", p, term_name(k, base_b, n32, c));
}

void append_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p) {
  if (!options.factors) return;
  if (factors_stream == nullptr) {
    factors_stream = open_file_or_report(options.factors_file, "a", fatal_error);
  }
  bool written = std::fprintf(factors_stream, "%" PRIu64 " | %s\n", p, term_name(k, base_b, n, c)) >= 0;
  // A line about to be closed is flushed first, so that a failed write is
  // reported as such and not only as a problem closing the file.
  const bool closing = p > tuning::factors_close_bound;
  if (closing) written = std::fflush(factors_stream) == 0 && written;
  if (!written) print_warning("Could not write to factors file `%s'.", options.factors_file);
  if (closing) close_factors_file();
}

// fsync that accepts a file which cannot be synced at all (a device or a
// pipe named as the factors file): only a failure to store data counts.
static bool synced(std::FILE* stream) { return fsync(fileno(stream)) == 0 || errno == EINVAL || errno == EROFS; }

void sync_factors_file() {
  if (factors_stream != nullptr) {
    if (std::fflush(factors_stream) != 0 || !synced(factors_stream)) {
      print_warning("Could not write to factors file `%s'.", options.factors_file);
    }
    return;
  }
  if (!closed_unsynced) return;
  // The lines of closed streams are in the system's cache; reopening the file
  // is the only handle left to force them to the disk.
  if (std::FILE* f = std::fopen(options.factors_file, "a")) {
    if (!synced(f)) print_warning("Could not write to factors file `%s'.", options.factors_file);
    std::fclose(f);
  }
  closed_unsynced = false;
}

void close_factors_file() {
  if (factors_stream == nullptr) return;
  close_file_or_warn(factors_stream, options.factors_file);
  factors_stream = nullptr;
  closed_unsynced = true;
}
