// Sieves that live at once: two sieves running at the same time on two
// threads, and two sieves used by turns on one thread, give what each gives
// alone, with its factors and messages passed on the thread that called run;
// a sieve may end on another thread than the one that made it. These tests also run
// under ThreadSanitizer, where a state the sieves shared would show as a
// race.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <string_view>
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
  std::string messages;  // at verbosity 2, through a message sink
  std::string error;
};

// The sieve's messages at verbosity 2 into o, which must not see another
// sieve's; the closing line of each run, which holds times, is left out.
void listen(tolvane::sieve& s, outcome& o) {
  s.set_verbosity(2);
  s.on_message([&o](tolvane::message_kind kind, std::string_view text) {
    if (text.starts_with("Elapsed ") && text.find(" p/sec on average, ") != std::string_view::npos) return;
    o.messages += (kind == tolvane::message_kind::info ? "" : "warning: ") + std::string(text) + "\n";
  });
}

// One sieve of the case, run over its range in two runs with threads
// workers, its file written to path. With both_alive, the sieve is set up and
// then waits for the other thread's sieve before each run, so that the two
// are alive and set up at once and run side by side.
void sieve_alone(const sieve_case& sc, unsigned threads, const std::string& path, outcome& o,
                 std::latch* both_alive = nullptr, std::latch* both_halfway = nullptr) {
  // A sieve that throws still arrives at what it has not passed, so that the
  // other thread does not wait for ever.
  const auto arrive = [](std::latch*& latch) {
    if (latch != nullptr) latch->arrive_and_wait();
    latch = nullptr;
  };
  try {
    tolvane::sieve s;
    set_up(s, sc, o.factors);
    listen(s, o);
    const std::thread::id caller = std::this_thread::get_id();
    s.on_factor([&o, caller](const tolvane::factor& f) {
      o.factors.push_back(factor_line(f));
      o.sink_on_other_thread = o.sink_on_other_thread || std::this_thread::get_id() != caller;
    });
    const uint64_t split = (sc.pmin + sc.pmax) / 2;
    arrive(both_alive);
    s.run(sc.pmin, split, threads);
    arrive(both_halfway);
    s.run(split + 1, sc.pmax, threads);
    o.terms = s.terms_remaining();
    s.set_verbosity(0);  // the line of the file written names its path
    s.write_file(path, tolvane::file_format::native);
    o.sieve_file = file_text(path);
  } catch (const std::exception& e) {
    o.error = e.what();
    arrive(both_alive);
    arrive(both_halfway);
  }
}

void expect_alone(const outcome& o, const outcome& alone, const sieve_case& sc) {
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.terms, alone.terms);
  EXPECT_EQ(o.sieve_file, alone.sieve_file);
  EXPECT_EQ(o.factors, alone.factors);
  EXPECT_EQ(o.messages, alone.messages);
  EXPECT_FALSE(o.sink_on_other_thread);
  EXPECT_EQ(o.terms, oracle_sieve(sc).survivors);
}

// Pairs of cases: two different bases, and one base with different ranges.
TEST(api_threads, two_sieves_on_two_threads_at_once_equal_two_single_runs) {
  sieve_case same_base = random_case(34);
  same_base.b = 2;
  sieve_case other_range = same_base;
  other_range.nmax += 37;
  other_range.pmax += 123457;
  other_range.minimum = 0;
  const sieve_case pairs[][2] = {{random_case(31), random_case(32)}, {same_base, other_range}};
  const unsigned workers[2] = {1, 2};
  temp_dir dir;
  for (const auto& cases : pairs) {
    outcome alone[2];
    for (int i = 0; i < 2; ++i) {
      sieve_alone(cases[i], workers[i], dir.file("alone-" + std::to_string(i) + ".out"), alone[i]);
      ASSERT_EQ(alone[i].error, "");
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      outcome together[2];
      std::latch both_alive(2), both_halfway(2);
      std::thread one(sieve_alone, std::cref(cases[0]), workers[0], dir.file("together-0.out"), std::ref(together[0]),
                      &both_alive, &both_halfway);
      std::thread two(sieve_alone, std::cref(cases[1]), workers[1], dir.file("together-1.out"), std::ref(together[1]),
                      &both_alive, &both_halfway);
      one.join();
      two.join();
      for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(describe(cases[i], workers[i]));
        expect_alone(together[i], alone[i], cases[i]);
      }
    }
  }
}

// Two sieves of different bases on one thread, their calls interleaved, and
// one of them moved halfway: each ends as it ends alone.
TEST(api_threads, two_sieves_on_one_thread_by_turns_equal_two_single_runs) {
  const sieve_case cases[2] = {random_case(35), random_case(36)};
  temp_dir dir;
  outcome alone[2], turns[2];
  for (int i = 0; i < 2; ++i) {
    sieve_alone(cases[i], 1, dir.file("alone-" + std::to_string(i) + ".out"), alone[i]);
    ASSERT_EQ(alone[i].error, "");
  }
  tolvane::sieve first, second;
  set_up(first, cases[0], turns[0].factors);
  set_up(second, cases[1], turns[1].factors);
  listen(first, turns[0]);
  listen(second, turns[1]);
  uint64_t split[2];
  for (int i = 0; i < 2; ++i) split[i] = (cases[i].pmin + cases[i].pmax) / 2;
  first.run(cases[0].pmin, split[0]);
  second.run(cases[1].pmin, split[1]);
  tolvane::sieve moved = std::move(first);
  moved.run(split[0] + 1, cases[0].pmax);
  second.run(split[1] + 1, cases[1].pmax);
  tolvane::sieve* sieves[2] = {&moved, &second};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(describe(cases[i], 1));
    turns[i].terms = sieves[i]->terms_remaining();
    const std::string path = dir.file("turns-" + std::to_string(i) + ".out");
    sieves[i]->set_verbosity(0);
    sieves[i]->write_file(path, tolvane::file_format::native);
    turns[i].sieve_file = file_text(path);
    expect_alone(turns[i], alone[i], cases[i]);
  }
}

// A sieve made on this thread, moved to another and destroyed there: the
// next sieve, here or there, starts as a new one.
TEST(api_threads, a_sieve_ended_on_another_thread_leaves_nothing_behind) {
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
  std::thread([&] { sieve_alone(sc, 2, dir.file("there.out"), there); }).join();
  sieve_alone(sc, 1, dir.file("here.out"), here);
  for (const outcome* o : {&there, &here}) {
    EXPECT_EQ(o->error, "");
    EXPECT_EQ(o->sieve_file, first.sieve_file);
    EXPECT_EQ(o->factors, first.factors);
  }
}

}  // namespace
