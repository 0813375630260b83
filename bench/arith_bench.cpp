// The 64-bit modular product as a dependent chain (latency) and over arrays
// of independent residues (throughput, the giant-step shape), powmod64,
// invmod64 and the rounding-mode switches; and the same shapes for the exact
// Montgomery product at p near 2^62, beside the floating-point product at
// the largest prime it takes and a plain 128-bit remainder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/arith64.hpp"
#include "arith/montgomery64.hpp"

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

// The three exact products side by side: Montgomery at p near 2^62, the
// floating-point estimate at 2^51 - 129 (the largest prime it takes) and the
// 128-bit remainder. Each chain feeds every product into the next (the
// latency); each array pass multiplies 1024 independent residues by one
// multiplier (the throughput, the giant-step shape).
namespace {

constexpr uint64_t prime_near_2_62 = 4611686018427387847ull;  // 2^62 - 57
constexpr uint64_t chain_length = 1000;
constexpr size_t residue_count = 1024;

// The modulus as the step sees it, a value known only at run time: a
// constant one lets the compiler fold p, 1/p and recip_p into the loops.
uint64_t opaque(uint64_t v) {
  benchmark::DoNotOptimize(v);
  return v;
}

std::vector<uint64_t> random_residues(uint64_t p) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> xs(residue_count);
  for (auto& x : xs) x = rng() % p;
  return xs;
}

void BM_product_chain_montgomery_2_62(benchmark::State& st) {
  const montgomery64 m(opaque(prime_near_2_62));
  const uint64_t y = to_montgomery(0x0123456789ABCDEFull, m);
  uint64_t x = to_montgomery(987654321ull, m);
  for (auto _ : st) {
    for (uint64_t i = 0; i < chain_length; ++i) x = mulmod64(x, y, m);
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(chain_length));
}
BENCHMARK(BM_product_chain_montgomery_2_62);

void BM_product_chain_float_2_51(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = opaque(max_sieve_prime);
  const double recip = reciprocal64(p);
  const uint64_t y = 0x0123456789ABCDEFull % p;
  const double z = static_cast<double>(static_cast<int64_t>(y)) * recip;
  uint64_t x = 987654321ull;
  for (auto _ : st) {
    for (uint64_t i = 0; i < chain_length; ++i) x = mulmod64(x, y, z, p);
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(chain_length));
}
BENCHMARK(BM_product_chain_float_2_51);

void BM_product_chain_u128_remainder_2_62(benchmark::State& st) {
  const uint64_t p = opaque(prime_near_2_62);
  const uint64_t y = 0x0123456789ABCDEFull % p;
  uint64_t x = 987654321ull;
  for (auto _ : st) {
    for (uint64_t i = 0; i < chain_length; ++i) x = static_cast<uint64_t>(static_cast<unsigned __int128>(x) * y % p);
    benchmark::DoNotOptimize(x);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(chain_length));
}
BENCHMARK(BM_product_chain_u128_remainder_2_62);

void BM_product_array_montgomery_2_62(benchmark::State& st) {
  const montgomery64 m(opaque(prime_near_2_62));
  const uint64_t y = to_montgomery(0x0123456789ABCDEFull, m);
  std::vector<uint64_t> xs = random_residues(m.p);
  for (auto _ : st) {
    for (auto& x : xs) x = mulmod64(x, y, m);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_product_array_montgomery_2_62);

void BM_product_array_float_2_51(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = opaque(max_sieve_prime);
  const double recip = reciprocal64(p);
  const uint64_t y = 0x0123456789ABCDEFull % p;
  const double z = static_cast<double>(static_cast<int64_t>(y)) * recip;
  std::vector<uint64_t> xs = random_residues(p);
  for (auto _ : st) {
    for (auto& x : xs) x = mulmod64(x, y, z, p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_product_array_float_2_51);

void BM_product_array_u128_remainder_2_62(benchmark::State& st) {
  const uint64_t p = opaque(prime_near_2_62);
  const uint64_t y = 0x0123456789ABCDEFull % p;
  std::vector<uint64_t> xs = random_residues(p);
  for (auto _ : st) {
    for (auto& x : xs) x = static_cast<uint64_t>(static_cast<unsigned __int128>(x) * y % p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_product_array_u128_remainder_2_62);

// What a prime costs before its first product, and the power and inverse
// the step takes a few of per prime, at the largest prime below 2^64.
constexpr uint64_t largest_prime_64 = 18446744073709551557ull;  // 2^64 - 59

void BM_montgomery64_context(benchmark::State& st) {
  uint64_t p = largest_prime_64, acc = 0;
  for (auto _ : st) {
    const montgomery64 m(p);
    acc ^= m.r3;
    p -= 2;
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_montgomery64_context);

void BM_montgomery64_powmod(benchmark::State& st) {
  const montgomery64 m(opaque(largest_prime_64));
  uint64_t b = to_montgomery(5, m), acc = 0;
  for (auto _ : st) {
    acc ^= powmod64(b, 99991, m);
    b = addmod64(b, m.one, m);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_montgomery64_powmod);

void BM_montgomery64_invmod(benchmark::State& st) {
  const montgomery64 m(opaque(largest_prime_64));
  uint64_t a = to_montgomery(1234567, m), acc = 0;
  for (auto _ : st) {
    acc ^= invmod64(a, m);
    a = addmod64(a, m.one, m);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_montgomery64_invmod);

}  // namespace
