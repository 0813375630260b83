// Factor handling. A sieve step hands every solution (subsequence, m, p) of
// its discrete logarithm here. The solution may name a term that has already
// gone (an earlier factor, or an m outside the sieve's range because the
// baby-step giant-step span is rounded up): that is a duplicate. A term may
// also be the prime p itself, which must stay. Anything else is a new factor:
// the term leaves the sieve, the counters move, and factors of at least
// --minimum are timed for the stop rate, filed and printed (unless
// --no-factor-lines keeps them off the console; the file gets them all).
//
// The term's exponent n = Q*m + d is formed in 64 bits: m can exceed m_max,
// and a 32-bit n could then wrap onto a real term of the sieve.
//
// A run resumed from its last save sieves again the primes from there to
// where it was stopped, and finds their factors again: the lines the file
// holds already for the run's primes are not appended a second time.
//
// The factors file is the only record of the factors a run with a checkpoint
// and no sieve file finds, and a save records a prime below which every
// factor is taken as found. A line that cannot be written, or a sync before a
// save that fails, therefore ends the run at once: no later save may then
// record a prime beyond a factor that was lost.
//
// --check recomputes k*b^n+c mod p exactly with 128-bit products, independent
// of the floating-point quotient estimates the 64-bit sieve step uses, so a
// fault in that arithmetic cannot also hide itself from the check.

#include "factors/factor_handling.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

// Room for the longest line: two 20-digit numbers, a 10-digit b and n, a
// sign and the separators.
constexpr std::size_t factor_line_size = 160;
// The partial line a warning shows at most.
constexpr std::size_t shown_partial_length = 80;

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
  // p + |c| when c < 0, which may pass 2^64 for p near it.
  const u128 x = static_cast<u128>(p) - static_cast<u128>(static_cast<__int128>(c));
  if (k == 0 || x % k != 0) return false;
  u128 v = x / k;
  int64_t e = n;
  while (e > 0 && b >= 2 && v % b == 0 && v != 0) {
    v /= b;
    --e;
  }
  return e == 0 && v == 1;
}


// fsync that accepts a file which cannot be synced at all (a device or a
// pipe named as the factors file): only a failure to store data counts.
bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// A run killed in the middle of a line leaves the line's start at the end of
// the file; appending to it would glue the next factor on. Everything after
// the last newline goes, with a warning that shows what went. The caller
// holds the file's lock, so no other run is appending now.
void drop_partial_last_line(int fd, const char* path, const console& out) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  char block[4096];
  off_t end = info.st_size;
  off_t keep = 0;  // the length up to and including the last newline
  bool scanned_last = false;
  while (end > 0) {
    const off_t start = end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
    const ssize_t got = pread(fd, block, static_cast<std::size_t>(end - start), start);
    if (got != end - start) return;  // unreadable (opened write-only): left alone
    if (!scanned_last && block[got - 1] == '\n') return;
    scanned_last = true;
    const void* newline = memrchr(block, '\n', static_cast<std::size_t>(got));
    if (newline != nullptr) {
      keep = start + (static_cast<const char*>(newline) - block) + 1;
      break;
    }
    end = start;
  }
  char shown[shown_partial_length + 4];
  const std::size_t dropped = static_cast<std::size_t>(info.st_size - keep);
  const std::size_t length = std::min(dropped, shown_partial_length);
  const ssize_t got = pread(fd, shown, length, keep);
  if (got != static_cast<ssize_t>(length)) return;
  for (std::size_t i = 0; i < length; ++i)
    if (!std::isprint(static_cast<unsigned char>(shown[i]))) shown[i] = '?';
  std::strcpy(shown + length, dropped > length ? "..." : "");
  if (ftruncate(fd, keep) != 0) fatal_error("Could not write to factors file `%s': %s.", path, std::strerror(errno));
  out.warning("Factors file `%s' ended in an incomplete line; dropped its last %zu byte%s: `%s'.", path, dropped,
              dropped == 1 ? "" : "s", shown);
}

}  // namespace

void factor_handler::factors_write_failed(int code) const {
  fatal_error("Could not write to factors file `%s': %s.", options.factors_file, std::strerror(code));
}

// The term's name also for an n beyond 32 bits (a solution beyond m_max).
const char* factor_handler::wide_term_name(uint64_t k, uint64_t n, int64_t c) {
  if (n <= UINT32_MAX) return sequences.term_name(k, sequences.base_b, static_cast<uint32_t>(n), c);
  char* text = wide_name;
  if (k == 1) {
    std::snprintf(text, sizeof wide_name, "%u^%" PRIu64 "%+" PRId64, sequences.base_b, n, c);
  } else {
    std::snprintf(text, sizeof wide_name, "%" PRIu64 "*%u^%" PRIu64 "%+" PRId64, k, sequences.base_b, n, c);
  }
  return text;
}

void factor_handler::open_factors_file() {
  // Read access lets the repair see the end of the file; a file that grants
  // writing only is appended to unrepaired.
  int fd = ::open(options.factors_file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(options.factors_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fatal_error("Failed to open output file `%s': %s.", options.factors_file, std::strerror(errno));
  factors_fd = fd;
  drop_partial_last_line(fd, options.factors_file, out);
  // Once per run: the descriptor is reopened after every line of large p.
  if (!filed_read) filed.read(fd, options.pmin);
  filed_read = true;
}

// One write() of the whole line on a descriptor opened with O_APPEND: the
// system appends it as one piece, so lines of runs that share the file can
// never be split into each other. A short write (a disk that has just
// filled) leaves part of a line and tells no reason: the rest is written
// after it, as stdio would, which either completes the line or fails with
// the system's reason, and then the part written is cut off again.
void factor_handler::write_whole_line(const char* line, std::size_t length) {
  std::size_t done = 0;
  int code = 0;
  while (done < length && code == 0) {
    const ssize_t written = ::write(factors_fd, line + done, length - done);
    if (written > 0) done += static_cast<std::size_t>(written);
    else if (written == 0) code = EIO;
    else if (errno != EINTR) code = errno;
  }
  if (code == 0) return;
  struct stat info;
  const off_t part = static_cast<off_t>(done);
  if (part > 0 && fstat(factors_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= part)
    (void)ftruncate(factors_fd, info.st_size - part);
  factors_write_failed(code);
}

factor_handler::~factor_handler() {
  if (factors_fd >= 0) ::close(factors_fd);
}

bool check_factor(uint32_t b, uint64_t k, int64_t c, uint32_t n, uint64_t p) { return divides_term(k, b, c, n, p); }

factor_outcome factor_handler::report_factor(uint32_t sub, uint32_t m, uint64_t p) {
  subsequence& s = sequences.subsequence_table[sub];
  const candidate_sequence& seq = sequences.sequence_table[s.seq];
  const uint64_t k = seq.k;
  const int64_t c = seq.c;
  const uint32_t b = sequences.base_b;
  const uint64_t n = term_n(sequences.subseq_q, m, s.d);

  if (m < sequences.m_min || m > sequences.m_max || !s.m_bits.test(m - sequences.m_min)) {
    if (!options.duplicates) return factor_outcome::FACTOR_KEPT;
    if (options.check && !divides_term(k, b, c, n, p)) {
      fatal_error("%" PRIu64 " DOES NOT DIVIDE %s (duplicate).", p, wide_term_name(k, n, c));
    }
    if (p >= options.minimum && n <= options.nmax && options.factor_lines) {
      out.info("%" PRIu64 " | %s (duplicate)", p, sequences.term_name(k, b, static_cast<uint32_t>(n), c));
    }
    return factor_outcome::FACTOR_KEPT;
  }

  // A present term has n <= nmax, so it fits 32 bits from here on.
  const uint32_t n32 = static_cast<uint32_t>(n);
  if (term_is_prime(k, b, c, n32, p)) {
    out.info("%s is prime.", sequences.term_name(k, b, n32, c));
    return factor_outcome::FACTOR_KEPT;
  }

  s.m_bits.clear(m - sequences.m_min);
  if (options.check && !check_factor(b, k, c, n32, p)) {
    fatal_error("%" PRIu64 " DOES NOT DIVIDE %s.", p, sequences.term_name(k, b, n32, c));
  }

  ++sequences.terms_eliminated;
  --sequences.terms_remaining;
  --s.m_count;

  if (p < options.minimum) return factor_outcome::FACTOR_REMOVED;
  append_factor(k, c, n32, p);
  if (options.factor_lines) out.info("%" PRIu64 " | %s", p, sequences.term_name(k, b, n32, c));
  if (options.on_factor) options.on_factor(p, k, b, n32, c);
  return factor_outcome::FACTOR_REPORTED;
}

void factor_handler::append_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p) {
  if (!options.factors) return;
  if (factors_fd < 0) open_factors_file();
  char line[factor_line_size];
  const int length =
      std::snprintf(line, sizeof line, "%" PRIu64 " | %s\n", p, sequences.term_name(k, sequences.base_b, n, c));
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof line) factors_write_failed(EOVERFLOW);
  if (filed.contains(p, std::string_view(line, static_cast<std::size_t>(length) - 1))) return;
  write_whole_line(line, static_cast<std::size_t>(length));
  if (p > tuning::factors_close_bound) {
    // The line may still be in the system's cache; a close that fails can
    // mean it never reaches the file, which the later sync cannot see.
    const int fd = std::exchange(factors_fd, -1);
    closed_unsynced = true;
    if (::close(fd) != 0) factors_write_failed(errno);
  }
}

void factor_handler::sync_factors_file() {
  if (factors_fd >= 0) {
    if (!synced(factors_fd)) factors_write_failed(errno);
    return;
  }
  if (!closed_unsynced) return;
  // The lines of closed descriptors are in the system's cache; reopening the
  // file is the only handle left to force them to the disk.
  const int fd = ::open(options.factors_file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) factors_write_failed(errno);
  const int code = synced(fd) ? 0 : errno;
  if (::close(fd) != 0 && code == 0) factors_write_failed(errno);
  if (code != 0) factors_write_failed(code);
  closed_unsynced = false;
}

// Called after the last save, or by a caller that is done with the file:
// nothing recorded depends on the close any more, so a failure only warns.
void factor_handler::close_factors_file() {
  if (factors_fd < 0) return;
  if (::close(factors_fd) != 0) out.warning("Problem closing file `%s': %s.", options.factors_file, std::strerror(errno));
  factors_fd = -1;
  closed_unsynced = true;
}
