// Baby-step hashtable: insert, lookup (hits and mostly misses) and clear at
// the table sizes of real workloads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "settings/sieve_options.hpp"
#include "sieve/hashtable.hpp"

namespace {

// The default settings, and a console that passes none of the set-up lines.
const sieve_options default_settings;
const console quiet = console(default_settings).silenced();


std::vector<uint64_t> residues(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(count);
  for (auto& x : v) x = rng() % 1000000000039ull;
  return v;
}

void BM_hashtable_insert(benchmark::State& st) {
  const auto n = static_cast<uint32_t>(st.range(0));
  bsgs_hashtable table;
  hashtable_create(table, n, default_settings.hashtable_density, quiet);
  const auto xs = residues(n, 2);
  for (auto _ : st) {
    table.clear();
    for (uint32_t i = 0; i < n; ++i) table.insert(xs[i], i);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
  hashtable_destroy(table);
}
BENCHMARK(BM_hashtable_insert)->Arg(1000)->Arg(30000);

void BM_hashtable_lookup(benchmark::State& st) {
  const auto n = static_cast<uint32_t>(st.range(0));
  const bool hits = st.range(1) != 0;
  bsgs_hashtable table;
  hashtable_create(table, n, default_settings.hashtable_density, quiet);
  const auto xs = residues(n, 3);
  table.clear();
  for (uint32_t i = 0; i < n; ++i) table.insert(xs[i], i);
  const auto probes = hits ? xs : residues(4096, 4);
  uint64_t found = 0;
  for (auto _ : st) {
    for (uint64_t x : probes) found += table.lookup(x) != hashtable_none;
    benchmark::DoNotOptimize(found);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(probes.size()));
  hashtable_destroy(table);
}
BENCHMARK(BM_hashtable_lookup)->Args({1000, 1})->Args({1000, 0})->Args({30000, 1})->Args({30000, 0});

void BM_hashtable_clear(benchmark::State& st) {
  bsgs_hashtable table;
  hashtable_create(table, static_cast<uint32_t>(st.range(0)), default_settings.hashtable_density, quiet);
  for (auto _ : st) {
    table.clear();
    benchmark::ClobberMemory();
  }
  hashtable_destroy(table);
}
BENCHMARK(BM_hashtable_clear)->Arg(1000)->Arg(30000);

// The workload script adds the table sizes of its workloads through the
// environment, so the model's unit costs are measured at the right size.
const bool workload_sizes_registered = [] {
  const char* sizes = std::getenv("TOLVANE_BENCH_TABLE_SIZES");
  if (!sizes) return false;
  for (const char* s = sizes; *s;) {
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (end == s) break;
    if (n != 1000 && n != 30000) {
      benchmark::RegisterBenchmark("BM_hashtable_insert", BM_hashtable_insert)->Arg(n);
      benchmark::RegisterBenchmark("BM_hashtable_lookup", BM_hashtable_lookup)->Args({n, 0});
      benchmark::RegisterBenchmark("BM_hashtable_clear", BM_hashtable_clear)->Arg(n);
    }
    s = *end == ',' ? end + 1 : end;
  }
  return true;
}();

}  // namespace
