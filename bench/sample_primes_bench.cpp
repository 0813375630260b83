// The walk of a set-up's sample: 512 primes from 10^15 and from near 2^64
// without a filter and with the sparse -M 1000003,1, and a walk the budget
// ends (a filter admitting only even numbers), whose time is what the
// budget's unit costs estimate as 10 ms.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sequences/bit_array.hpp"
#include "sieve/sample_primes.hpp"
#include "tuning.hpp"

namespace {

prime_filter residue_filter(uint32_t modulus, uint32_t residue) {
  prime_filter f;
  f.filter_modulus = modulus;
  f.filter_residues = bit_array_new(modulus);
  f.filter_residues.set(residue);
  return f;
}

void BM_sample_primes(benchmark::State& st) {
  const uint64_t start = st.range(0) == 15 ? 1000000000000000ull : 18446744000000000000ull;
  prime_filter filter;
  if (st.range(1) == 1) filter = residue_filter(1000003, 1);
  if (st.range(1) == 2) filter = residue_filter(10, 4);
  size_t found = 0;
  for (auto _ : st) {
    const sampled_primes s = sample_primes(filter, start, UINT64_MAX, tuning::residue_skip_sample_primes,
                                           tuning::residue_skip_sample_budget_ns);
    found = s.primes.size();
    benchmark::DoNotOptimize(s.covered);
  }
  st.counters["primes"] = static_cast<double>(found);
}
BENCHMARK(BM_sample_primes)
    ->Args({15, 0})
    ->Args({19, 0})
    ->Args({15, 1})
    ->Args({15, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
