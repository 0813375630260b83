// Per-worker sieve state: the work arrays, the hashtable, the reciprocal or
// the Montgomery context of the current prime and the per-prime filter
// flags. A sieve step receives one and allocates nothing; several workers
// each own one. Solutions go to the state's factor sink (run control's,
// which hands it to report_factor, on the main thread; a buffer in a
// worker).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "arith/arith64_vector.hpp"
#include "arith/montgomery64.hpp"
#include "sieve/hashtable.hpp"
#include "sieve/power_residue_filter.hpp"

struct sieve_state;
struct sieve_plan;
struct sequence_tables;

// Receives one solution (subsequence index, absolute m, p) of a sieve step.
using factor_sink = void (*)(sieve_state& state, uint32_t sub, uint32_t m, uint64_t p);

struct sieve_state {
  // The plan the state is sized for and the sequences it sieves, shared and
  // read-only while primes are sieved.
  const sieve_plan* plan = nullptr;
  const sequence_tables* tables = nullptr;

  bsgs_hashtable hashtable;
  std::vector<uint32_t> index_list;          // subsequence_count entries
  std::vector<uint64_t> targets;             // subsequence_count entries
  std::vector<uint64_t> sequence_constants;  // first sequence_count used
  std::vector<uint64_t> inverse_powers;      // Q entries

  double recip_p = 0.0;     // primes below 2^51 (floating_arithmetic)
  // The path of arith64_vector's kernels, from the run's cpu_features
  // (bsgs_prepare_state sets it).
  arith64_path kernel_path = arith64_path::PATH_SCALAR;
  montgomery64 montgomery;  // primes from 2^51 (montgomery_arithmetic)
  uint64_t inverse_base_q = 0;

  std::vector<uint8_t> class_flags;   // per filter_code, per prime
  std::vector<int32_t> core_symbols;  // per core, per prime
  // For the filtered preparation's walks at every prime: seq, d and
  // filter_code of every subsequence, dense; per sequence two filter codes
  // such that a prime passing neither passes none of its subsequences (0
  // and 0, which every prime passes, for one with more than two codes or
  // none); and a list of sequences. Made by each set-up, and made again
  // when the table's size differs (a removal shrinks it).
  struct subsequence_class {
    uint32_t seq, d, filter_code;
  };
  struct sequence_class {
    uint32_t first_code, second_code;
  };
  std::vector<subsequence_class> subsequence_classes;
  std::vector<sequence_class> sequence_classes;
  std::vector<uint32_t> sequence_list;  // sequence_count entries
  // The sequences grouped by k for the filtered preparation, made by
  // prepare_sequence_groups (sieve/sequence_groups.hpp, which tells what
  // each field holds) with the walks' copies above.
  static constexpr uint32_t small_inverse_limit = 4096;
  static constexpr uint32_t small_inverse_entries = 1u << 16;
  static constexpr uint32_t no_small_inverse = UINT32_MAX;
  struct k_group {
    uint64_t k;
    uint64_t reciprocal, inverse_2_64;
    uint32_t table;
    uint32_t first_member, first_general, end_member;
  };
  struct group_member {
    int64_t c;
    uint32_t seq;
  };
  std::vector<k_group> k_groups;
  std::vector<uint32_t> group_codes;  // four per group
  std::vector<group_member> group_members;
  std::vector<uint16_t> small_inverses;
  // Per subsequence: its filter code, and the factors of its target, as
  // an index into factors | an index into signed_powers << 32.
  struct factor_columns {
    std::vector<uint32_t> filter_code;
    std::vector<uint64_t> factors;
  } target_columns;
  std::vector<uint64_t> factors;        // the groups' 1/k, then per sequence -c/k
  std::vector<uint64_t> signed_powers;  // b^(-d), then -b^(-d), for d < Q
  std::vector<uint32_t> group_list;     // k_groups entries, per prime

  // The power-residue skip (sieve/residue_skip), when the plan uses it: the
  // filter with its per-prime scratch, its decisions, the preparation it
  // wraps, and the table sizes the filter was last numbered for.
  struct residue_skip_state {
    std::optional<power_residue_filter> filter;
    std::vector<uint32_t> orders;
    std::vector<uint8_t> keep;  // subsequence_count entries
    std::vector<uint64_t> powers;  // subsequence_count entries
    // Per prime r of the orders, r and the r-part of Q (the direct test).
    std::vector<uint32_t> q_primes, q_parts;
    // The preparations it wraps: floating_arithmetic's and montgomery_arithmetic's.
    uint32_t (*unskipped_prepare)(sieve_state& state, uint64_t p) = nullptr;
    uint32_t (*unskipped_prepare_montgomery)(sieve_state& state, uint64_t p) = nullptr;
    // The first half of floating_arithmetic's, when it splits (the targets
    // are then formed for the entries left only), else nullptr.
    uint32_t (*unskipped_listing)(sieve_state& state, uint64_t p) = nullptr;
    uint32_t subsequences = 0, sequences = 0;
    // With the residue of m: per entry left, the residue of its m modulo
    // m_modulus (the current prime's; 1 when nothing is known, and always
    // 1 without the residue of m), compacted with the targets.
    bool residue_of_m = false;
    std::vector<uint32_t> m_residue;  // subsequence_count entries
    uint32_t m_modulus = 1;
  } residue_skip;

  // The solutions of the current prime, held back by a 64-bit step whose
  // counts are not the unskipped ones until they are handed to the sink in
  // the unskipped order (sieve_step_64.cpp).
  struct held_solution {
    uint32_t sub, m;
  };
  std::vector<held_solution> held;

  factor_sink sink = nullptr;
  void* sink_context = nullptr;  // owner-defined (a worker's result buffer)

  void report(uint32_t sub, uint32_t m, uint64_t p) { sink(*this, sub, m, p); }
};

