// Every tunable constant of the program, each with why it has its value.
#pragma once

#include <cstdint>

namespace tuning {
// Sequence table: the first allocation, in records; the capacity then
// doubles, so that a table of many sequences is not copied once per step.
inline constexpr uint32_t sequence_growth = 32;
// n lists grow by 1024 entries: sieve files list thousands of terms each.
inline constexpr uint32_t n_list_growth = 1024;
// Filter core and class lists grow by 32 entries.
inline constexpr uint32_t filter_list_growth = 32;
// Segment of the prime sieve: 120000 odd-number bits (15000 bytes) cover
// 240000 integers and stay in the first-level cache.
inline constexpr uint32_t segment_bits = 120000;
inline constexpr uint64_t segment_span = 2ull * segment_bits;
// Table primes are activated in groups of 2000.
inline constexpr uint32_t activation_group = 2000;
// The clock is read once per batch: 6666 table primes or 20000 bit positions.
inline constexpr uint32_t table_batch = 6666;
inline constexpr uint32_t segment_batch = 20000;
// The small-prime step covers at least the primes up to 257.
inline constexpr uint32_t small_prime_floor = 257;
// An input line is read for at most 1 MiB before it is refused: real lines
// hold at most 255 characters of content (white space after them aside), and
// a stream that never ends its line (an endless pipe) must not be read on.
inline constexpr uint32_t input_line_limit = 1u << 20;
// Default pmax span when none is given: 4 * 10^12 above pmin.
inline constexpr uint64_t default_pmax_span = 4000000000000ull;
// Bound on --limit-base and --force-base: the split keeps L residue flags and
// Q-entry scratch arrays, so 2^20 keeps them at a few megabytes.
inline constexpr uint32_t max_subsequence_base = 1u << 20;
// Factors above this bound are rare: the factors file is closed after each.
inline constexpr uint64_t factors_close_bound = 1000000000ull;
// The 64-bit step runs its giant steps over at least 8 independent residues
// at a time (its baby steps are the 16 chains of arith64_vector): a
// dependent modular product waits ~6 times its throughput cost, and 8 in
// flight hide that.
inline constexpr uint32_t step_64_lanes = 8;
// The share of (prime, subsequence) pairs the power-residue skip leaves is
// measured at set-up on this many primes from the start of the run; a pair
// is left with a probability of at least about 0.2, so 512 primes of one
// subsequence put it within a few hundredths, and many subsequences much
// closer. (About a millisecond.)
inline constexpr uint32_t residue_skip_sample_primes = 512;
// The skip is used only when the work it saves on those primes exceeds what
// it costs, both estimated from these unit costs in ns (one core of the
// development machine at 2.45 GHz, from BM_powmod64_many, BM_baby_chain64,
// BM_giant_step64, the hashtable benchmarks and profiles of W1, W2, W4 and
// W5): a single power, per exponent bit (it waits on each product); a
// block of up to 8 (or 16, at 1.4 times the cost) powers in vector lanes,
// per exponent bit; the per-pair work of the decision; the per-sequence
// work per component of the filter; and on the saving side one baby step
// (product and insertion), one giant-step pair (product and look-up) and
// the fixed work of a searched prime (G, h, mu and the table clear).
inline constexpr double residue_skip_single_power_bit_ns = 7.0;
inline constexpr double residue_skip_power_block_bit_ns = 11.0;
inline constexpr double residue_skip_pair_ns = 4.0;
inline constexpr double residue_skip_sequence_ns = 8.0;
inline constexpr double residue_skip_baby_ns = 2.5;
inline constexpr double residue_skip_giant_ns = 2.0;
inline constexpr double residue_skip_search_ns = 150.0;
// Parallel sieving: a chunk of primes should cost a worker about 20 ms, so
// the hand-off is negligible and a stop or save waits little; 16 to 65536
// primes per chunk (the first is the smallest, before any cost is known).
inline constexpr uint64_t parallel_chunk_nanoseconds = 20000000;
inline constexpr uint32_t parallel_chunk_min = 16;
inline constexpr uint32_t parallel_chunk_max = 65536;
// A worker ends a chunk early once it holds this many solutions (12 bytes
// each), which bounds the memory of primes with very many solutions.
inline constexpr uint32_t parallel_chunk_solutions = 65536;
// Chunks cut ahead of the one being applied, per worker.
inline constexpr uint32_t parallel_chunks_per_worker = 3;
// The prime source sieves 16 segments (240000 bytes, within the second-level
// cache) at a time, so that every table prime below 1920000 bits has a
// multiple in each block and is crossed out directly; only larger ones wait
// in buckets for the block that holds their next multiple. 32 segments make
// the prime source alone faster but leave the 64-bit step less of the cache.
inline constexpr uint32_t sieve_block_segments = 16;
}  // namespace tuning
