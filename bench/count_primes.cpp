// Counts the odd primes of [low, high] with the program's own prime source,
// so the workload script can turn a window's time into a time per prime.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "bench_kernels.hpp"
#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"

namespace {
uint64_t total = 0;
void count(sieve_state&, uint64_t) { ++total; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LOW HIGH\n", argv[0]);
    return 1;
  }
  const uint64_t low = std::strtoull(argv[1], nullptr, 0);
  const uint64_t high = std::strtoull(argv[2], nullptr, 0);
  sieve_run run;
  run.options.verbosity = 0;
  run.options.save_seconds = 0;
  prime_source primes;
  primes.init(high, bench_kernel_features());
  sieve_state state;
  primes.run(low, high, event_loop(run, count, state), 0, bit_array{});
  primes.release();
  std::printf("%" PRIu64 "\n", total);
  return 0;
}
