// Controlling and watching a run through tolvane::sieve: a stop requested
// from another thread (or before the run, or from a progress report) ends
// the run at a prime boundary with everything below applied, so that the
// run taken up again from there ends as one uninterrupted run; progress
// reports agree with the factors passed so far; the stop rate ends a run;
// the files a run saves to (periodically, at a stop, at pmax) and the
// checkpoint are those the command line writes; a final save that fails
// throws without printing; a run that would skip primes is refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;

// Long enough to be stopped: about two seconds on one core of a Release
// build (a sanitizer build sieves a quarter of the range).
sieve_case long_case() {
  sieve_case sc;
  sc.b = 2;
  sc.seqs = {{3, 1}, {5, -1}, {7, 1}};
  sc.nmin = 1;
  sc.nmax = 2000;
  sc.pmax = 50000000 * range_scale;
  sc.minimum = 0;
  return sc;
}

constexpr uint64_t never_reached = 1000000000000000ull;

// Runs s over sc's range while another thread asks it to stop after a
// while; returns how the run ended.
tolvane::run_outcome run_and_stop_from_another_thread(tolvane::sieve& s, const sieve_case& sc, unsigned threads) {
  std::thread stopper([&s] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.request_stop();
  });
  tolvane::run_outcome outcome{};
  try {
    outcome = s.run(sc.pmin, sc.pmax, threads);
  } catch (...) {
    stopper.join();
    throw;
  }
  stopper.join();
  return outcome;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(api_run_control, a_run_stopped_from_another_thread_goes_on_as_if_never_stopped) {
  const sieve_case sc = long_case();
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(describe(sc, threads));
    temp_dir dir;
    std::vector<std::string> once, stopped;
    {
      tolvane::sieve s;
      set_up(s, sc, once);
      EXPECT_EQ(s.run(sc.pmin, sc.pmax, threads).cause, tolvane::stop_cause::pmax_reached);
      s.write_file(dir.file("once.out"), tolvane::file_format::native);
    }
    tolvane::sieve s;
    set_up(s, sc, stopped);
    s.save_to(dir.file("stopped.out"), tolvane::file_format::native);
    const tolvane::run_outcome outcome = run_and_stop_from_another_thread(s, sc, threads);
    ASSERT_EQ(outcome.cause, tolvane::stop_cause::stop_requested);
    ASSERT_GT(outcome.resume_p, sc.pmin);
    ASSERT_LT(outcome.resume_p, sc.pmax);
    EXPECT_EQ(s.sieved_to(), outcome.resume_p);
    // Every factor below the prime of the stop is applied, none at or above.
    ASSERT_FALSE(stopped.empty());
    EXPECT_LT(std::stoull(stopped.back()), outcome.resume_p);
    // The stop saved the files named, as write_file writes them now.
    EXPECT_EQ(first_line(dir.read("stopped.out")), "pmin=" + u64(outcome.resume_p));
    s.write_file(dir.file("written.out"), tolvane::file_format::native);
    EXPECT_EQ(dir.read("stopped.out"), dir.read("written.out"));
    // Beyond the prime of the stop lies a prime not yet sieved.
    EXPECT_THROW(s.run(outcome.resume_p + 1, sc.pmax, threads), tolvane::error);

    EXPECT_EQ(s.run(outcome.resume_p, sc.pmax, threads).cause, tolvane::stop_cause::pmax_reached);
    EXPECT_EQ(stopped, once);
    EXPECT_EQ(dir.read("stopped.out"), dir.read("once.out"));
  }
}

// A request made between runs stops the next run at its first prime, with
// nothing sieved; it is taken by that stop, so the run after goes to pmax.
TEST(api_run_control, a_request_before_the_run_stops_it_at_its_first_prime) {
  sieve_case sc;
  sc.seqs = {{3, 1}, {5, -1}};
  sc.nmax = 300;
  sc.pmin = 1000;
  std::vector<std::string> factors;
  tolvane::sieve s;
  set_up(s, sc, factors);
  const uint64_t terms = s.terms_remaining();
  s.request_stop();
  const tolvane::run_outcome stopped = s.run(sc.pmin, sc.pmax);
  EXPECT_EQ(stopped.cause, tolvane::stop_cause::stop_requested);
  EXPECT_EQ(stopped.resume_p, 1009u);  // the first prime from pmin
  EXPECT_EQ(s.terms_remaining(), terms);
  EXPECT_TRUE(factors.empty());
  const tolvane::run_outcome done = s.run(stopped.resume_p, sc.pmax);
  EXPECT_EQ(done.cause, tolvane::stop_cause::pmax_reached);
  EXPECT_EQ(done.resume_p, sc.pmax);
  EXPECT_EQ(s.sieved_to(), sc.pmax);
  EXPECT_EQ(s.terms_remaining(), oracle_sieve(sc).survivors);
}

// Reports every second, quiet as the sieve is: each report's figures are
// those of the factors passed so far, the native file saved every second is
// in place from the second report on, and a stop asked for from the third
// ends the run there, its file saved at the prime of the stop.
TEST(api_run_control, progress_reports_saves_and_a_stop_from_a_report) {
  sieve_case sc = long_case();
  sc.pmax = never_reached;
  temp_dir dir;
  std::vector<std::string> factors;
  std::vector<tolvane::progress> reports;
  std::vector<std::string> saved_at_report;
  tolvane::sieve s;
  set_up(s, sc, factors);
  s.save_to(dir.file("saved.out"), tolvane::file_format::native);
  const uint64_t terms = s.terms_remaining();
  s.set_save_interval(1);
  s.on_progress(
      [&](const tolvane::progress& report) {
        EXPECT_EQ(report.factors_found, factors.size());
        EXPECT_EQ(report.terms_remaining, terms - factors.size());
        reports.push_back(report);
        saved_at_report.push_back(first_line(dir.read("saved.out")));
        if (reports.size() == 3) s.request_stop();
      },
      1);
  const tolvane::run_outcome outcome = s.run(sc.pmin, sc.pmax);
  EXPECT_EQ(outcome.cause, tolvane::stop_cause::stop_requested);
  ASSERT_EQ(reports.size(), 3u);
  uint64_t before = sc.pmin;
  double done_before = 0;
  for (const tolvane::progress& report : reports) {
    EXPECT_GT(report.p, before);
    EXPECT_GT(report.fraction_done, done_before);
    EXPECT_LT(report.fraction_done, 1.0);
    EXPECT_GT(report.p_per_second, 0u);
    before = report.p;
    done_before = report.fraction_done;
  }
  EXPECT_GE(outcome.resume_p, reports.back().p);
  // The save at one second came before the report at two.
  ASSERT_EQ(saved_at_report[1].rfind("pmin=", 0), 0u) << saved_at_report[1];
  EXPECT_LE(std::stoull(saved_at_report[1].substr(5)), reports[1].p);
  EXPECT_EQ(first_line(dir.read("saved.out")), "pmin=" + u64(outcome.resume_p));
  EXPECT_EQ(s.sieved_to(), outcome.resume_p);
}

// Eliminating a term takes far more than a millisecond once the small
// primes are done: the third report above that rate stops the run.
TEST(api_run_control, the_stop_rate_ends_a_run) {
  sieve_case sc = long_case();
  sc.pmax = never_reached;
  std::vector<std::string> factors;
  std::vector<tolvane::progress> reports;
  tolvane::sieve s;
  set_up(s, sc, factors);
  s.set_stop_rate(0.001);
  s.on_progress([&reports](const tolvane::progress& report) { reports.push_back(report); }, 1);
  const tolvane::run_outcome outcome = s.run(sc.pmin, sc.pmax);
  EXPECT_EQ(outcome.cause, tolvane::stop_cause::stop_rate);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_GT(reports.back().seconds_per_term, 0.001);
  EXPECT_GE(outcome.resume_p, reports.back().p);
  EXPECT_EQ(s.sieved_to(), outcome.resume_p);
}

// At pmax a run saves the files of every format named, as the command line
// writes them with -o and -w.
TEST(api_run_control, the_files_saved_at_pmax_are_the_command_line_s) {
  for (uint32_t seed = 31; seed <= 30 + range_scale; ++seed) {
    sieve_case sc = random_case(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(sc, 1));
    temp_dir cli_dir, api_dir;
    const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, 1, {"-w", "-o", "tolvane.out"}));
    ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;
    std::vector<std::string> factors;
    tolvane::sieve s;
    set_up(s, sc, factors);
    s.save_to(api_dir.file("api.out"), tolvane::file_format::native);
    s.save_to(api_dir.path(), tolvane::file_format::abc);
    s.run(sc.pmin, sc.pmax);
    if (s.terms_remaining() == 0) continue;  // the program's files say where the last term went
    EXPECT_EQ(api_dir.read("api.out"), cli.sieve_file);
    const std::string abc = "tv_" + std::to_string(sc.b) + ".pfgw";
    EXPECT_EQ(api_dir.read(abc), cli_dir.read(abc));
  }
}

// A final save that cannot put its file in place makes run throw the
// program's last line; nothing is printed, and the sieve holds the result.
TEST(api_run_control, a_failed_final_save_throws_and_prints_nothing) {
  sieve_case sc;
  sc.seqs = {{3, 1}, {5, -1}};
  sc.nmax = 300;
  temp_dir dir;
  // A file that can be opened but not written: the run is refused before it
  // sieves when the file cannot be created at all.
  const std::string path = dir.file("full.out");
  ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
  std::vector<std::string> factors;
  tolvane::sieve s;
  set_up(s, sc, factors);
  s.save_to(path, tolvane::file_format::native);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string thrown = test_support::thrown_error([&] { s.run(sc.pmin, sc.pmax); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(thrown, "The sieve could not be saved at p=" + u64(sc.pmax) + ": `" + path + "' was not written.");
  EXPECT_EQ(s.sieved_to(), sc.pmax);
  EXPECT_EQ(s.terms_remaining(), oracle_sieve(sc).survivors);

  // Asked for, the warning of the file comes as a message, and the error
  // still as the exception only.
  std::vector<std::string> messages;
  s.set_verbosity(1);
  s.on_message([&messages](tolvane::message_kind kind, std::string_view text) {
    if (kind == tolvane::message_kind::warning) messages.emplace_back(text);
  });
  EXPECT_THROW(s.run(sc.pmax + 1, sc.pmax + 1000), tolvane::error);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
}

// -C -f through the library: a stop writes the checkpoint and the factors
// file only; a new sieve given the factors file and the checkpoint resumes
// at the checkpoint's prime and ends with the file of one uninterrupted
// run, the checkpoint saying the range is complete.
TEST(api_run_control, a_checkpoint_and_factors_file_resume_a_stopped_run) {
  const sieve_case sc = long_case();
  temp_dir dir;
  const std::string checkpoint = dir.file("checkpoint.txt"), factors_file = dir.file("factors.txt");
  std::vector<std::string> factors;
  {
    tolvane::sieve s;
    set_up(s, sc, factors);
    s.run(sc.pmin, sc.pmax);
    s.write_file(dir.file("once.out"), tolvane::file_format::native);
  }
  {
    tolvane::sieve s;
    set_up(s, sc, factors);
    s.keep_checkpoint(checkpoint, factors_file);
    EXPECT_EQ(test_support::thrown_error([&] { s.run(sc.pmin, sc.pmax); }),
              "A sieve that keeps a checkpoint needs a file to save to at pmax (save_to).");
  }
  factors.clear();
  uint64_t stopped_at = 0;
  {
    tolvane::sieve s;
    set_up(s, sc, factors);
    s.keep_checkpoint(checkpoint, factors_file);
    s.save_to(dir.file("api.out"), tolvane::file_format::native);
    const tolvane::run_outcome outcome = run_and_stop_from_another_thread(s, sc, 1);
    ASSERT_EQ(outcome.cause, tolvane::stop_cause::stop_requested);
    stopped_at = outcome.resume_p;
  }
  const std::string stopped_checkpoint = dir.read("checkpoint.txt");
  EXPECT_EQ(stopped_checkpoint.substr(0, stopped_checkpoint.find('\n') + 1), "pmin=" + u64(stopped_at) + "\n");
  EXPECT_NE(stopped_checkpoint.find("\nsieve="), std::string::npos);
  EXPECT_FALSE(dir.exists("api.out"));
  EXPECT_EQ(lines_of(dir.read("factors.txt")), factors);

  tolvane::sieve s;
  for (const std::string& t : sequence_texts(sc)) s.add_sequence(t);
  s.set_n_range(sc.nmin, sc.nmax);
  s.read_file(factors_file);
  s.keep_checkpoint(checkpoint, factors_file);
  s.save_to(dir.file("api.out"), tolvane::file_format::native);
  EXPECT_EQ(s.sieved_to(), stopped_at);
  EXPECT_EQ(s.run(s.sieved_to(), sc.pmax).cause, tolvane::stop_cause::pmax_reached);
  EXPECT_EQ(dir.read("api.out"), dir.read("once.out"));
  // At pmax the checkpoint stays, saying the range is complete, as the
  // command line's -C -f keeps it.
  const std::string final_checkpoint = dir.read("checkpoint.txt");
  EXPECT_EQ(final_checkpoint.substr(0, final_checkpoint.find('\n') + 1), "pmin=" + u64(sc.pmax) + "\n");
  EXPECT_TRUE(final_checkpoint.ends_with("complete\n")) << final_checkpoint;
}

// Two sieves saving to one file: the second run is refused before it
// sieves, as a second program would be.
TEST(api_run_control, a_file_another_sieve_saves_to_is_refused) {
  temp_dir dir;
  const std::string path = dir.file("shared.out");
  tolvane::sieve first, second;
  for (tolvane::sieve* s : {&first, &second}) {
    s->add_sequence("3*2^n+1");
    s->set_n_range(1, 100);
    s->save_to(path, tolvane::file_format::native);
  }
  first.run(3, 1000);
  EXPECT_EQ(test_support::thrown_error([&] { second.run(3, 1000); }),
            "Another run holds file `" + path + "' (lock file `" + path + ".lock').");
  first.run(1001, 2000);  // the first keeps its lock
}

// The depth the terms are sieved to: a run may start at or below it (or
// just past the pmax of a run that reached it), never above, unless the
// caller declares the primes between sieved.
TEST(api_run_control, a_run_that_would_skip_primes_is_refused) {
  temp_dir dir;
  dir.write("start.out", "pmin=1000\n3*2^n+1\n12\n18\n30\n");
  const auto skip = [](uint64_t pmin, uint64_t below) {
    return "Sieving from p=" + u64(pmin) + " would skip primes: the terms are sieved only below " + u64(below) + ".";
  };
  tolvane::sieve s;
  s.read_file(dir.file("start.out"));
  EXPECT_EQ(s.sieved_to(), 1000u);
  EXPECT_EQ(test_support::thrown_error([&] { s.run(2000, 5000); }), skip(2000, 1000));
  s.run(1000, 5000);
  EXPECT_EQ(s.sieved_to(), 5000u);
  s.run(5001, 6000);
  EXPECT_EQ(test_support::thrown_error([&] { s.run(6002, 7000); }), skip(6002, 6000));
  s.run(10, 6000);  // again below: nothing skipped
  s.declare_sieved_to(7000);
  EXPECT_EQ(s.sieved_to(), 7000u);
  s.run(7000, 8000);
  s.write_file(dir.file("end.out"), tolvane::file_format::native);
  EXPECT_EQ(first_line(dir.read("end.out")), "pmin=8000");

  // A new sieve of sequences has no depth: it may start anywhere.
  tolvane::sieve fresh;
  fresh.add_sequence("3*2^n+1");
  fresh.set_n_range(1, 100);
  EXPECT_EQ(fresh.sieved_to(), 0u);
  fresh.run(5000, 6000);
  EXPECT_EQ(fresh.sieved_to(), 6000u);
}

}  // namespace
