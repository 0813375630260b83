// The 64-bit modular product as a dependent chain (latency) and over arrays
// of independent residues (throughput, the giant-step shape), powmod64,
// invmod64 and the rounding-mode switches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/arith64.hpp"

namespace {

constexpr uint64_t bench_prime = 1000000000039ull;  // just above 10^12

void BM_mulmod64_chain(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  const uint64_t y = 123456789123ull % p;
  const double z = static_cast<double>(static_cast<int64_t>(y)) * recip;
  uint64_t x = 987654321ull;
  for (auto _ : st) {
    for (int i = 0; i < 1000; ++i) x = mulmod64(x, y, z, p);
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_mulmod64_chain);

void BM_mulmod64_independent(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  const uint64_t y = 123456789123ull % p;
  const double z = static_cast<double>(static_cast<int64_t>(y)) * recip;
  std::mt19937_64 rng(1);
  std::vector<uint64_t> xs(static_cast<size_t>(st.range(0)));
  for (auto& x : xs) x = rng() % p;
  for (auto _ : st) {
    for (auto& x : xs) x = mulmod64(x, y, z, p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_mulmod64_independent)->Arg(64)->Arg(1024);

void BM_powmod64(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  uint64_t b = 5, acc = 0;
  for (auto _ : st) {
    acc ^= powmod64(b, 99991, p, recip);
    b = b + 1;
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_powmod64);

}  // namespace

namespace {

void BM_invmod64(benchmark::State& st) {
  const uint64_t p = bench_prime;
  uint64_t a = 1234567, acc = 0;
  for (auto _ : st) {
    acc ^= invmod64(a, p);
    a += 2;
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_invmod64);

// The rounding-mode switch around one prime's step (both the SSE and the
// x87 fields, saved per thread) with one product inside, against the
// product alone. The loop starts from rounding to nearest, as the step does
// between primes.
void BM_truncating_mode_switch(benchmark::State& st) {
  uint64_t x = 987654321ull;
  for (auto _ : st) {
    enter_truncating_mode();
    x = mulmod64(x, 12345, bench_prime, reciprocal64(bench_prime));
    leave_truncating_mode();
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_truncating_mode_switch);

void BM_no_rounding_switch(benchmark::State& st) {
  truncating_mode_scope mode;
  uint64_t x = 987654321ull;
  for (auto _ : st) {
    x = mulmod64(x, 12345, bench_prime, reciprocal64(bench_prime));
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_no_rounding_switch);

}  // namespace
