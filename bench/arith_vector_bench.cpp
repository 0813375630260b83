// The batched 64-bit products of arith64_vector.hpp, scalar path against
// vector path at the sizes of the workloads: baby-step chains of 65 (W1)
// and 4762 (W2) elements, giant steps over 8 to 1000 subsequences, and the
// powers with a 40-bit exponent over 4 (W1) to 102 (W5) bases, the shape of
// the power-residue characters. Argument 0 is the path (0 scalar, 1 vector).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"

namespace {

constexpr uint64_t bench_prime = 1000000000039ull;  // just above 10^12

arith64_path path_of(const benchmark::State& st) {
  return st.range(0) ? arith64_path::PATH_VECTOR : arith64_path::PATH_SCALAR;
}

std::vector<uint64_t> random_residues(size_t n, uint64_t p) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> v(n);
  for (auto& x : v) x = rng() % p;
  return v;
}

void BM_baby_chain64(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  const auto n = static_cast<uint32_t>(st.range(1));
  std::vector<uint64_t> out(n);
  uint64_t G = 123456789123ull % p;
  for (auto _ : st) {
    baby_chain64(path_of(st), out.data(), n, 987654321ull, G, p, recip);
    benchmark::ClobberMemory();
    G = out[n - 1] | 1;
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_baby_chain64)->ArgsProduct({{0, 1}, {65, 4762}});

void BM_giant_step64(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  const auto n = static_cast<uint32_t>(st.range(1));
  std::vector<uint64_t> t = random_residues(n, p);
  const uint64_t mu = 123456789123ull % p;
  for (auto _ : st) {
    giant_step64(path_of(st), t.data(), n, mu, p, recip);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_giant_step64)->ArgsProduct({{0, 1}, {8, 50, 200, 1000}});

void BM_powmod64_many(benchmark::State& st) {
  truncating_mode_scope mode;
  const uint64_t p = bench_prime;
  const double recip = reciprocal64(p);
  const auto n = static_cast<uint32_t>(st.range(1));
  const std::vector<uint64_t> bases = random_residues(n, p);
  std::vector<uint64_t> out(n);
  const uint64_t exponent = (p - 1) / 3;  // 39 bits
  for (auto _ : st) {
    powmod64_many(path_of(st), out.data(), bases.data(), exponent, n, p, recip);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_powmod64_many)->ArgsProduct({{0, 1}, {4, 8, 52, 102}});

}  // namespace
