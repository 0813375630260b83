// Sieves on several threads: two sieves run at once on two threads (taking
// turns inside) give what each gives alone, with its factors passed on the
// thread that called run; a sieve may end on another thread than the one
// that made it. These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/run_binary.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;

struct outcome {
  uint64_t terms = 0;
  std::string sieve_file;
  std::vector<std::string> factors;
  bool sink_on_other_thread = false;
  std::string error;
};

// One sieve of the case, run over its range in two runs with threads
// workers, its file written to path.
void sieve_alone(const sieve_case& sc, unsigned threads, const std::string& path, outcome& o) {
  try {
    tolvane::sieve s;
    set_up(s, sc, o.factors);
    const std::thread::id caller = std::this_thread::get_id();
    s.on_factor([&o, caller](const tolvane::factor& f) {
      o.factors.push_back(factor_line(f));
      o.sink_on_other_thread = o.sink_on_other_thread || std::this_thread::get_id() != caller;
    });
    const uint64_t split = (sc.pmin + sc.pmax) / 2;
    s.run(sc.pmin, split, threads);
    s.run(split + 1, sc.pmax, threads);
    o.terms = s.terms_remaining();
    s.write_file(path, tolvane::file_format::native);
    o.sieve_file = file_text(path);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
}

TEST(api_threads, two_sieves_on_two_threads_at_once_equal_two_single_runs) {
  const sieve_case cases[2] = {random_case(31), random_case(32)};
  const unsigned workers[2] = {1, 2};
  temp_dir dir;
  outcome alone[2], together[2];
  for (int i = 0; i < 2; ++i) {
    sieve_alone(cases[i], workers[i], dir.file("alone-" + std::to_string(i) + ".out"), alone[i]);
    ASSERT_EQ(alone[i].error, "");
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::thread one(sieve_alone, std::cref(cases[0]), workers[0], dir.file("together-0.out"), std::ref(together[0]));
    std::thread two(sieve_alone, std::cref(cases[1]), workers[1], dir.file("together-1.out"), std::ref(together[1]));
    one.join();
    two.join();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(describe(cases[i], workers[i]));
      EXPECT_EQ(together[i].error, "");
      EXPECT_EQ(together[i].terms, alone[i].terms);
      EXPECT_EQ(together[i].sieve_file, alone[i].sieve_file);
      EXPECT_EQ(together[i].factors, alone[i].factors);
      EXPECT_FALSE(together[i].sink_on_other_thread);
      EXPECT_EQ(together[i].terms, oracle_sieve(cases[i]).survivors);
      together[i] = outcome{};
    }
  }
}

// A sieve made on this thread, moved to another and destroyed there: the
// next sieve, here or there, starts as a new one.
TEST(api_threads, a_sieve_ended_on_another_thread_frees_the_engine) {
  const sieve_case sc = random_case(33);
  temp_dir dir;
  outcome first;
  sieve_alone(sc, 1, dir.file("first.out"), first);
  ASSERT_EQ(first.error, "");

  tolvane::sieve moved;
  moved.add_sequence("3*2^n+1");
  moved.set_n_range(1, 1000);
  moved.run(3, 10000);
  std::thread([s = std::move(moved)]() mutable { (void)s.terms_remaining(); }).join();
  outcome there, here;
  std::thread(sieve_alone, std::cref(sc), 2u, dir.file("there.out"), std::ref(there)).join();
  sieve_alone(sc, 1, dir.file("here.out"), here);
  for (const outcome* o : {&there, &here}) {
    EXPECT_EQ(o->error, "");
    EXPECT_EQ(o->sieve_file, first.sieve_file);
    EXPECT_EQ(o->factors, first.factors);
  }
}

}  // namespace
