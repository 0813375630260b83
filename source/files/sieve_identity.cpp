// The identity of a sieve. The digest is 64-bit FNV-1a over the base, then
// per sequence in table order (by k, then c) its k and c and its terms: the
// n range of a new sieve, or the count and every n of a listed one. Both the
// table order and the lists are fixed by the input, whatever order the
// operands came in. The counts and the n range are kept beside the digest
// so that a message can say in words what differs.
#include "files/sieve_identity.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/line_scanner.hpp"

namespace {

class fnv1a64 {
 public:
  void add(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (value >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001b3ull;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The tags keep a new sequence's range apart from a list of two terms.
constexpr uint64_t range_tag = 1;
constexpr uint64_t list_tag = 2;

}  // namespace

sieve_identity identify_sieve(const sequence_list& sequences, const sieve_options& options, uint64_t depth) {
  sieve_identity identity;
  // Sequences the checks refuse (new ones beside listed ones, or new ones
  // without an n range) have no identity: the checks report them.
  bool any_new = false, any_listed = false;
  for (const candidate_sequence& seq : sequences.sequence_table) (seq.state == SEQ_NEW ? any_new : any_listed) = true;
  if ((any_new && any_listed) || (any_new && (options.nmax == 0 || options.nmax < options.nmin))) return identity;
  identity.known = true;
  identity.depth = depth;
  identity.sequences = sequences.sequence_count();
  identity.nmin = UINT32_MAX;
  fnv1a64 hash;
  hash.add(sequences.base_b);
  for (const candidate_sequence& seq : sequences.sequence_table) {
    hash.add(seq.k);
    hash.add(static_cast<uint64_t>(seq.c));
    if (seq.state == SEQ_NEW) {
      hash.add(range_tag);
      hash.add(options.nmin);
      hash.add(options.nmax);
      identity.terms += options.nmax - options.nmin + 1ull;
      identity.nmin = std::min(identity.nmin, options.nmin);
      identity.nmax = std::max(identity.nmax, options.nmax);
      continue;
    }
    hash.add(list_tag);
    hash.add(seq.n_list.size());
    for (const uint32_t n : seq.n_list) hash.add(n);
    identity.terms += seq.n_list.size();
    if (!seq.n_list.empty()) {
      identity.nmin = std::min(identity.nmin, seq.n_list.front());
      identity.nmax = std::max(identity.nmax, seq.n_list.back());
    }
  }
  if (identity.nmin == UINT32_MAX) identity.nmin = 0;
  identity.digest = hash.value();
  return identity;
}

std::string identity_field(const sieve_identity& identity) {
  char text[160];
  std::snprintf(text, sizeof text, "sieve=%016" PRIx64 " sequences=%u terms=%" PRIu64 " nmin=%u nmax=%u depth=%" PRIu64,
                identity.digest, identity.sequences, identity.terms, identity.nmin, identity.nmax, identity.depth);
  return text;
}

bool read_identity_field(const char* text, sieve_identity& identity) {
  if (std::strncmp(text, "sieve=", 6) != 0) return false;
  sieve_identity read;
  const char* at = text + 6;
  for (int i = 0; i < 16; ++i, ++at) {
    const char digit = *at;
    const int value = digit >= '0' && digit <= '9' ? digit - '0' : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
    if (value < 0) return false;
    read.digest = read.digest << 4 | static_cast<uint64_t>(value);
  }
  if (*at != ' ') return false;
  line_scanner scan(at + 1);
  scan.literal("sequences=").unsigned32(read.sequences).literal(" terms=").unsigned64(read.terms);
  scan.literal(" nmin=").unsigned32(read.nmin).literal(" nmax=").unsigned32(read.nmax);
  scan.literal(" depth=").unsigned64(read.depth);
  if (scan.conversions() != 5) return false;
  read.known = true;
  identity = read;
  return true;
}

std::string describe_identity(const sieve_identity& identity) {
  char text[200];
  const std::string origin = identity.depth == 0 ? "new" : "read at pmin=" + std::to_string(identity.depth);
  std::snprintf(text, sizeof text, "%u sequence%s, %" PRIu64 " term%s, %u <= n <= %u, %s, sieve=%016" PRIx64,
                identity.sequences, identity.sequences == 1 ? "" : "s", identity.terms, identity.terms == 1 ? "" : "s",
                identity.nmin, identity.nmax, origin.c_str(), identity.digest);
  return text;
}
