// The prime source over [10^12, 10^12 + 10^9] and [10^15, 10^15 + 10^9],
// side by side with a state-of-the-art segmented sieve's iterator as a
// yardstick (when its library is installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "bench_kernels.hpp"
#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/segment_sieve.hpp"
#include "sieve/sieving_primes.hpp"
#include "sieve/sieve_state.hpp"
#include "tuning.hpp"

#ifdef TOLVANE_HAVE_PRIMESIEVE
#include <primesieve.hpp>
#endif

namespace {

constexpr uint64_t window = 1000000000ull;

// Summing the primes gives each one a use the compiler can't drop. The sum is not reset between
// passes and wraps modulo 2^64: some 3.6e7 primes near 10^12 already add up to about 3.6e19, past
// 1.8e19.
uint64_t prime_sum = 0;
uint64_t prime_total = 0;
void consume(sieve_state&, uint64_t q) {
  prime_sum += q;
  ++prime_total;
}

void BM_prime_source(benchmark::State& st) {
  sieve_run run;
  run.options.verbosity = 0;
  run.options.save_seconds = 0;
  const uint64_t low = static_cast<uint64_t>(st.range(0)) == 12 ? 1000000000000ull : 1000000000000000ull;
  prime_source primes;
  primes.init(low + window, bench_kernel_features());
  sieve_state state;
  for (auto _ : st) {
    prime_total = 0;
    primes.run(low, low + window, event_loop(run, consume, state), 0, bit_array{});
    benchmark::DoNotOptimize(prime_sum);
  }
  primes.release();
  st.counters["primes"] = static_cast<double>(prime_total);
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(prime_total));
}
BENCHMARK(BM_prime_source)->Arg(12)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1);

// The sieving core alone: its batches summed, with no call per prime.
void BM_segment_sieve(benchmark::State& st) {
  const uint64_t low = static_cast<uint64_t>(st.range(0)) == 12 ? 1000000000000ull : 1000000000000000ull;
  const sieving_primes table(sieving_primes::limit_for(low + window));
  segment_sieve sieve(table, bench_kernel_features());
  uint64_t total = 0;
  for (auto _ : st) {
    total = 0;
    uint64_t sum = 0;
    sieve.start(low, low + window);
    for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch()) {
      for (uint64_t q : batch) sum += q;
      total += batch.size();
    }
    benchmark::DoNotOptimize(sum);
  }
  st.counters["primes"] = static_cast<double>(total);
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_segment_sieve)->Arg(12)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1);

// The start of a range alone, short (a first parallel chunk) and long (every
// large sieving prime has a multiple in it to file), and near 2^64 over a
// run's table (the sieving primes above 2^26 sieved by the start itself).
void BM_segment_sieve_start(benchmark::State& st) {
  const uint64_t low = st.range(0) == 12   ? 1000000000000ull
                       : st.range(0) == 15 ? 1000000000000000ull
                                           : 18446744000000000000ull;
  const uint64_t length = static_cast<uint64_t>(st.range(1));
  const sieving_primes table(std::min(sieving_primes::limit_for(low + length), tuning::sieving_primes_stored));
  segment_sieve sieve(table, bench_kernel_features());
  for (auto _ : st) sieve.start(low, low + length);
}
BENCHMARK(BM_segment_sieve_start)
    ->Args({12, 4096})
    ->Args({15, 4096})
    ->Args({15, 1000000000})
    ->Args({19, 4096})
    ->Unit(benchmark::kMillisecond);

#ifdef TOLVANE_HAVE_PRIMESIEVE
void BM_yardstick_iterator(benchmark::State& st) {
  const uint64_t low = static_cast<uint64_t>(st.range(0)) == 12 ? 1000000000000ull : 1000000000000000ull;
  uint64_t total = 0;
  for (auto _ : st) {
    total = 0;
    primesieve::iterator it(low, low + window);
    uint64_t sum = 0;
    for (uint64_t q = it.next_prime(); q <= low + window; q = it.next_prime()) {
      sum += q;
      ++total;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.counters["primes"] = static_cast<double>(total);
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_yardstick_iterator)->Arg(12)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace
