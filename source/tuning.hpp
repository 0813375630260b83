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
// The small-prime step covers at least the primes up to 257.
inline constexpr uint32_t small_prime_floor = 257;
// An input line is read for at most 1 MiB before it is refused: real lines
// hold at most 255 characters of content (white space after them aside), and
// a stream that never ends its line (an endless pipe) must not be read on.
inline constexpr uint32_t input_line_limit = 1u << 20;
// At most 1024 sieve workers (--threads, and a library run): each holds a
// segment sieve and per-prime state of its own, and more than one per
// processor of the largest machines only costs memory and switching.
inline constexpr uint32_t max_threads = 1024;
// A FIFO given as an input file waits this long for a writer before the run
// ends with an error: a writer started beside the run ("tolvane f & gen > f")
// opens it within milliseconds, and one that nobody writes must not hang it.
inline constexpr int fifo_writer_wait_ms = 1000;
// Default pmax span when none is given: 4 * 10^12 above pmin.
inline constexpr uint64_t default_pmax_span = 4000000000000ull;
// A new sieve whose files (expected at pmax) or bit arrays would pass 4 GB
// is built only on request (--allow-large): a campaign of ordinary size, 100
// sequences with n up to 10^7 sieved to 10^12, expects about 0.4 GB of file
// and 0.25 GB of memory, while every save of a file of several gigabytes
// takes minutes of disk, and such a range is more often a slip of -N or -P.
inline constexpr uint64_t large_sieve_bytes = 4000000000ull;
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
// The exact step's baby steps run as this many Montgomery chains, each
// element inserted as it is formed: with 8, the chains' residues and the
// table's pointers did not fit the registers and were spilled at every
// round, and 3 chains in flight already keep the multiplier busy between
// the insertions (W4 about 2 % faster than 8; 2 and 4 no better).
inline constexpr uint32_t montgomery_baby_chains = 3;
// The share of (prime, subsequence) pairs the power-residue skip leaves is
// measured at set-up on this many primes from the start of the run; a pair
// is left with a probability of at least about 0.2, so 512 primes of one
// subsequence put it within a few hundredths, and many subsequences much
// closer. (About a millisecond.)
inline constexpr uint32_t residue_skip_sample_primes = 512;
// The sample costs what the filter costs on those primes, which grows with
// the sequences (seconds for 10^5 of them); a run whose 64-bit range holds
// fewer primes than this (estimated) cannot win it back and is not sampled,
// so it runs without the skip unless an option forces it.
inline constexpr double residue_skip_sample_min_range_primes = 64.0 * residue_skip_sample_primes;
// The skip is used only when the work it saves on those primes exceeds what
// it costs, both estimated from these unit costs in ns (one core of the
// development machine at 2.45 GHz, from BM_powmod64_many, BM_baby_chain64,
// BM_giant_step64, the hashtable benchmarks and profiles of W1, W2, W4 and
// W5): a single power, per exponent bit (it waits on each product); a
// block of up to 8 (or 16, at 1.4 times the cost) powers in vector lanes,
// per exponent bit; from 17 powers on (by windows), per power and bit; the
// per-pair work of the decision (one look-up in the combined table and the
// compaction); the per-sequence work of the filter (its k and c once); the
// discrete logarithm per base and component (from BM_workload_power_residue
// on W2 and W5, times about 1.2 for the colder caches of a whole run); and
// on the saving side one baby step (product and insertion), one giant-step
// pair (product and look-up) and the fixed work of a searched prime (G, h,
// mu and the table clear).
inline constexpr double residue_skip_single_power_bit_ns = 7.0;
inline constexpr double residue_skip_power_block_bit_ns = 11.0;
inline constexpr double residue_skip_power_lane_bit_ns = 0.8;
inline constexpr double residue_skip_pair_ns = 3.0;
inline constexpr double residue_skip_sequence_ns = 4.0;
inline constexpr double residue_skip_component_ns = 16.0;
inline constexpr double residue_skip_baby_ns = 2.5;
inline constexpr double residue_skip_giant_ns = 2.0;
inline constexpr double residue_skip_search_ns = 150.0;
// The residue of m under the skip: the largest modulus a prime's search
// uses (a larger one saves little more, and its shifts cost a product per
// target either way), and the fixed work of such a search beyond a plain
// one (the powers H = G^M and H^-B, the shifts G^-o) in ns, and its shift
// per target.
inline constexpr uint32_t residue_of_m_modulus_cap = 256;
inline constexpr double residue_of_m_search_ns = 250.0;
inline constexpr double residue_of_m_shift_ns = 4.0;
// The residue is used only when its estimated work is below this share of
// the better of the step with the skip alone and the step without it: the
// estimate leaves out what it does not model (the shifts' table, the larger
// filter's scratch), so a small gain is not taken. (On W5 an estimate of
// 0.91 of the plain step's work ran the step in about 0.94 of its time.)
inline constexpr double residue_of_m_margin = 0.95;
// The arithmetic of the 64-bit step below 2^51 (sieve/step_arithmetic_choice),
// per prime in ns: the floating-point step pays for the switch of the
// rounding mode on every prime (BM_truncating_mode_switch less
// BM_no_rounding_switch) and, on a searched prime, for its longer waits on
// the dependent products of the powers, the inverses and the short chains
// (6.9 against 4.0 ns a product); with the vector kernels it saves on each
// baby step (BM_baby_chain64 against the Montgomery chains) and, less, on
// each giant-step pair, whose look-up is the same in both. Fitted to W1..W5
// timed with each arithmetic forced (docs/PERFORMANCE.md): the exact step
// 1.20, 0.84, 1.39, 1.04 and 0.89 times as fast.
inline constexpr double floating_step_mode_ns = 17.0;
inline constexpr double floating_step_search_ns = 70.0;
inline constexpr double floating_step_vector_baby_ns = 0.7;
inline constexpr double floating_step_vector_giant_ns = 0.3;
// Parallel sieving: a chunk of the range should cost a worker about 20 ms,
// so the hand-off is negligible and the end of the range leaves the workers
// little imbalance; and at least 16 times the start of its segment sieve
// (about 1 ms at 10^12 and 32 ms at 10^15, so 20 ms and half a second), so
// the start costs at most a seventeenth. The first chunk is 4096 numbers long,
// before any cost is known, and a chunk is at most 8 times as long as the
// longer of the one measured last and the one cut last: a few primes time
// too coarsely to jump by more.
inline constexpr uint64_t parallel_chunk_nanoseconds = 20000000;
inline constexpr uint32_t parallel_start_share = 16;
inline constexpr uint64_t parallel_span_min = 4096;
inline constexpr uint64_t parallel_span_max = 1ull << 40;
inline constexpr uint32_t parallel_chunk_growth = 8;
// Where the prime source runs (parallel_sieve.hpp) is settled on the first
// chunk of at least 2^20 numbers, or the fifth, whichever comes first: the
// main thread takes the sieve when its sieving, times the workers and 1.5,
// is below their stepping. A list of primes the main thread sieved holds 16
// to 65536 primes, about parallel_chunk_nanoseconds of stepping.
inline constexpr uint64_t parallel_place_numbers = 1u << 20;
inline constexpr uint64_t parallel_place_chunks = 5;
inline constexpr double parallel_main_margin = 1.5;
inline constexpr uint32_t parallel_list_min = 16;
inline constexpr uint32_t parallel_list_max = 65536;
// Near the end of the range a list holds at most the primes left over this
// many times the workers, so the last lists shrink towards the end.
inline constexpr uint32_t parallel_end_share = 2;
// A worker ends a chunk early once it holds this many solutions (12 bytes
// each), which bounds the memory of primes with very many solutions.
inline constexpr uint32_t parallel_chunk_solutions = 65536;
// Chunks cut ahead of the one being applied, per worker.
inline constexpr uint32_t parallel_chunks_per_worker = 3;
// The segment sieve (mod-30 bytes, 30 numbers each). A segment of 512 KiB
// (15.7 million numbers) keeps the primes up to 524288 in the round-wise
// crossing, which costs about a sixth of a bucket step per multiple; 256
// KiB segments with the round-wise primes up to 262144 made the source 5 to
// 10 % slower at 10^12, and 128 KiB ones over a fifth. W1 did not lose by
// the larger segment (bench/workloads.py, old and new build alternated).
inline constexpr uint32_t wheel_segment_log2 = 19;
inline constexpr uint32_t wheel_segment_bytes = 1u << wheel_segment_log2;
// Sieving primes below 8192 are crossed out chunk by chunk of 16 KiB, so
// the chunk stays in the first-level cache (chunks of 32 KiB and a bound of
// 16384 or 4096 measured the same); those below 524288 over the whole
// segment. The bound of the round-wise crossing is also the size of the pad
// in front of the segment.
inline constexpr uint32_t wheel_chunk_bytes = 16384;
inline constexpr uint32_t wheel_small_bound = 8192;
inline constexpr uint32_t wheel_medium_bound = 524288;
// Larger primes wait in buckets, one per window of 32 KiB of the coming
// segments, so that the bytes a bucket's entries clear are in the
// first-level cache.
inline constexpr uint32_t wheel_bucket_window_log2 = 15;
// A returned work unit is implausible, and refused by the validator, with
// fewer factors than half those its range is expected to hold, less five
// standard deviations of that count (which is close to Poisson): the
// estimate from Mertens' product is good to some tens of percent across
// sequences of different weights, so only a result that skipped much of its
// range falls below, and one that is expected to hold few factors is never
// refused for holding none.
inline constexpr double plausible_factor_share = 0.5;
inline constexpr double plausible_factor_deviations = 5.0;
}  // namespace tuning
