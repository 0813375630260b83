// The estimates.
//
// Memory: a new sieve starts with one subsequence per sequence over all of
// nmin..nmax, one bit a term in 32-bit words and a sentinel word; the split
// after the small primes builds the new subsequences (as many bits again at
// most) while the old ones still stand, so twice that.
//
// Files: the surviving terms at pmax times the length of their lines in
// each format written. The share of terms no prime pmin <= p <= pmax
// divides is taken from Mertens' theorem, prod over 3 <= p <= x of (1 - 1/p)
// ~ 2 e^-gamma / ln x (the sieve never tries 2), divided by the same product
// below pmin: it is the share expected of numbers without special
// structure, the right order of size for a sieve whose file is the question,
// where a bound of every term written would refuse ordinary campaigns. A
// sequence with few small factors keeps a few times more; a timed save or a
// stop at a smaller p writes more as well (at most every term).
#include "files/new_sieve_size.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "tuning.hpp"

namespace {

constexpr double euler_gamma = 0.57721566490153286;

uint32_t decimal_digits(uint64_t value) {
  uint32_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

uint64_t magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

// The share of terms left once every odd prime up to x has been sieved.
double share_left(double x) {
  if (x <= 3) return 1;
  return std::min(1.0, 2 * std::exp(-euler_gamma) / std::log(x));
}

// The longest line of one term of record in every file the run writes (n
// at its longest; the ABCD lines hold differences, no longer than n).
uint64_t line_bytes(const candidate_sequence& record, const sieve_options& options) {
  const uint64_t n = decimal_digits(options.nmax);
  const uint64_t k = decimal_digits(record.k);
  const uint64_t c = decimal_digits(magnitude(record.c));
  uint64_t bytes = 0;
  if (options.output != nullptr) bytes += n + 1;
  const uint64_t newpgen = (record.k == 1 ? c : k) + 1 + n + 1;
  if (options.newpgen) bytes += newpgen;
  if (options.prp) bytes += newpgen;
  if (options.pfgw) bytes += k + 1 + n + 2 + c + 1;
  if (options.abcd) bytes += n + 1;
  return bytes;
}

std::string size_text(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000000000ull)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

new_sieve_size estimate_new_sieve_size(const sequence_list& sequences, const sieve_options& options) {
  new_sieve_size size;
  const uint64_t pmin = std::max<uint64_t>(options.pmin, 3);
  size.p = options.pmax != 0 ? options.pmax : pmin + std::min(tuning::default_pmax_span, UINT64_MAX - pmin);
  const double share = share_left(static_cast<double>(size.p)) / share_left(static_cast<double>(pmin));
  const uint64_t length = uint64_t{options.nmax} - options.nmin + 1;
  const uint64_t array_bytes = ((length + 31) / 32 + 1) * 4;
  double file_bytes = 0;
  for (const candidate_sequence& record : sequences.sequence_table) {
    size.terms += length;
    size.memory_bytes += 2 * array_bytes;
    file_bytes += static_cast<double>(length) * share * static_cast<double>(line_bytes(record, options));
  }
  size.file_bytes = static_cast<uint64_t>(file_bytes);
  return size;
}

void check_new_sieve_size(const sequence_list& sequences, const sieve_options& options, bool allowed,
                          const console& out) {
  const new_sieve_size size = estimate_new_sieve_size(sequences, options);
  if (size.memory_bytes <= tuning::large_sieve_bytes && size.file_bytes <= tuning::large_sieve_bytes) return;
  const std::string memory = size_text(size.memory_bytes);
  const std::string files = size_text(size.file_bytes);
  if (allowed) {
    out.info("The new sieve of %" PRIu64 " terms takes about %s of memory, and its files about %s at p=%" PRIu64 ".",
             size.terms, memory.c_str(), files.c_str(), size.p);
    return;
  }
  fatal_error("The new sieve of %" PRIu64 " terms would take about %s of memory, and its files about %s at p=%" PRIu64
              ", more than %s; give --allow-large to build it.",
              size.terms, memory.c_str(), files.c_str(), size.p, size_text(tuning::large_sieve_bytes).c_str());
}
