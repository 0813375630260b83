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
// measured at set-up on the first primes of the run that the prime filter
// passes; a pair is left with a probability of at least about 0.2, so 512
// primes of one subsequence put it within a few hundredths, and many
// subsequences much closer: the sample takes 2^22 pairs' worth of primes,
// 512 at most and 64 at least (about a millisecond for a few sequences, and
// a tenth of the seconds that 512 primes cost 10^5 of them).
inline constexpr uint32_t residue_skip_sample_primes = 512;
inline constexpr uint32_t residue_skip_sample_primes_min = 64;
inline constexpr uint64_t residue_skip_sample_pairs = 1u << 22;
// The sample costs what the filter costs on its primes; a run whose range
// holds fewer than 64 times as many primes the filter passes (as the sample
// finds them) cannot win it back and is not sampled, so it runs without the
// skip unless an option forces it.
inline constexpr double residue_skip_sample_range_share = 64.0;
// The sample's primes are found by walking the numbers the prime filter
// admits from the start of the range, never past its end and for at most
// 10 ms of estimated work: 512 primes near 2^64 take about 11000 odd
// numbers, a few milliseconds, and a sparse filter (-M with a large
// modulus) or a range shorter than the walk ends it sooner. The unit costs
// in ns on the development machine (BM_sample_primes: the 512 primes take
// 1.0 ms against 1.7 ms estimated, a walk the budget ends 9 ms): a
// number's trial division by the primes to 47, and a Miller-Rabin round (a
// composite seldom needs a second, a prime takes seven), and a 32-bit word
// of the filter's residues scanned.
inline constexpr double residue_skip_sample_budget_ns = 1e7;
inline constexpr double sample_number_ns = 5.0;
inline constexpr double sample_test_ns = 300.0;
inline constexpr double sample_word_ns = 1.0;
// Where the walk may cross a whole period of a filter modulus, the set
// residues are first listed, when there are at most 65536 of them (256 KB),
// so that a sparse filter costs the walk the same per number whatever its
// modulus; more residues lie densely enough to scan the words for.
inline constexpr uint32_t sample_residues_listed = 1u << 16;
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
// (about 0.25 ms at 10^12 and 14 ms at 10^15, so 20 ms and a quarter of a second), so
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
// The table of sieving primes a run's segment sieves share holds the primes
// up to sqrt(pmax), but at most those up to 2^26 (2.2 MB, built in about
// 10 ms): each sieve finds the larger sieving primes it needs with a
// segment sieve of its own over the table, as its segments reach their
// squares, so that a run near 2^64 neither waits for nor keeps the 143 MB
// of all primes below 2^32. Below the bound a start costs no sieving of
// primes (a range up to 4.5 * 10^15 needs none beyond it).
inline constexpr uint32_t sieving_primes_stored = 1u << 26;
// A short range far up is cheaper to test than to sieve by every sieving
// prime: a start near 2^64 takes on 203 million of them (about 3.6 ns each
// with those it sieves above the table first, BM_segment_sieve_start 19,
// and 2.2 ns from the table, BM_segment_sieve_start 15), while a
// Miller-Rabin round costs about 300 ns (BM_sample_primes). Such a range
// is sieved by the primes to 2^20 only (82000 of them, a quarter of a
// millisecond to take on, leaving 4 % of the numbers) and what they leave
// is tested, where the estimate says so: near 2^64 for ranges up to about
// 10^7 numbers, at 10^15 up to about 6 * 10^4.
inline constexpr uint32_t tested_sieving_bound = 1u << 20;
inline constexpr double tested_round_ns = 300.0;
inline constexpr double start_prime_ns = 2.2;
inline constexpr double start_sieved_prime_ns = 1.4;
// The Jacobi table (arith/jacobi_table) keeps the quadratic characters of
// the odd primes below 1024 that its values have as factors, at most 80 KB
// for all 171 of them, so that such a factor costs one look-up per prime
// instead of a Jacobi loop; a prime's slot index is one byte, which allows
// at most 254 odd primes (those below 1619).
inline constexpr uint32_t jacobi_table_prime_limit = 1024;
// Many powers with one exponent go by windows from exponents of 12 bits
// (arith64_vector): below that, the windows' six products per lane to
// start with cost more than they save.
inline constexpr int power_window_bits = 12;
// The preparation of the 64-bit step (sieve_prepare_64): for b = 2 the
// powers 2^(-d), d < Q, come by halving, a few additions each; that chain
// of Q waits on itself, so beyond Q = 32 the products of the general form,
// which overlap, are faster. Below 2^51 the Q powers b^(-d) are each scaled
// once into a table on the stack for Q up to 256 (2 KB), and the
// multiplier is formed per product beyond it.
inline constexpr uint32_t prepare_halving_q_limit = 32;
inline constexpr uint32_t prepare_scaled_q_limit = 256;
// Files read whole or streamed (the factors file's lines, the digests of
// the done records) are read 64 KB at a time: one system call per 64 KB,
// and a buffer that stays in the second-level cache.
inline constexpr uint32_t file_read_block_bytes = 1u << 16;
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
