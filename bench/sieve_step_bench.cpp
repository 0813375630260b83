// One call of each sieve step on fixed set-ups: the 64-bit step on
// 1396*5^n-1 (n 1000..100000) split with a forced Q, at primes above 10^12,
// and the small-prime step at primes below the small-prime limit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/sieve_options.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sequences/subsequence_split.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

void count_sink(sieve_state& state, uint32_t, uint32_t, uint64_t) {
  ++*static_cast<uint64_t*>(state.sink_context);
}

// Odd numbers tried as primes: the step's cost does not depend on primality
// except for the rare hits, so a fixed list of primes keeps runs comparable.
std::vector<uint64_t> primes_above(uint64_t start, size_t count) {
  std::vector<uint64_t> out;
  for (uint64_t q = start | 1; out.size() < count; q += 2) {
    bool prime = true;
    for (uint64_t d = 3; d * d <= q; d += 2)
      if (q % d == 0) { prime = false; break; }
    if (prime) out.push_back(q);
  }
  return out;
}

struct step_fixture {
  sieve_state state;
  uint64_t hits = 0;
  explicit step_fixture(uint32_t force_q) {
    options = sieve_options{};
    options.verbosity = 0;
    options.nmin = 1000;
    options.nmax = 100000;
    sequence_table.clear();
    sequence_hint = no_index;
    base_b = 0;
    parse_sequence("1396*5^n-1", "command line");
    check_sequences();
    if (force_q > 1) {
      options.force_base = force_q;
      make_subsequences(false);
    }
    state.sink = count_sink;
    state.sink_context = &hits;
    bsgs_setup(state);
  }
  ~step_fixture() { bsgs_teardown(state); }
};

void BM_sieve_prime_64(benchmark::State& st) {
  step_fixture f(static_cast<uint32_t>(st.range(0)));
  static const auto primes = primes_above(1000000000000ull, 256);
  size_t i = 0;
  for (auto _ : st) {
    bsgs.selected_step_64(f.state, primes[i]);
    i = (i + 1) & 255;
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["baby"] = bsgs.baby_count;
  st.counters["giant"] = bsgs.giant_count;
  st.counters["subsequences"] = subsequence_count();
}
BENCHMARK(BM_sieve_prime_64)->Arg(1)->Arg(6)->Arg(48);

void BM_sieve_small_prime(benchmark::State& st) {
  step_fixture f(1);
  static const auto primes = primes_above(3, 300);
  size_t i = 0;
  for (auto _ : st) {
    sieve_small_prime(f.state, primes[i]);
    i = (i + 1) % primes.size();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_sieve_small_prime);

}  // namespace
