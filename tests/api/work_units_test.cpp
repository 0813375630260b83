// Work units through the library against --split, --unit and --merge: the
// same plan, the same files of every unit (factors, done records; the logs
// are time-stamped and only exist), the same merged sieve; a unit stopped
// and resumed ends as one run through; what each call returns says what
// the command line's messages say; refusals in the library's words.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;
using test_support::thrown_error;

constexpr uint64_t plan_pmax = 3000000;

// A sieve sieved to p = 10^5, in sieve.txt of dir.
std::string make_sieve(const temp_dir& dir) {
  const test_support::run_result made = test_support::run(
      dir, {"-q", "-Z", "-n", "1", "-N", "3000", "-P", "100000", "-o", "sieve.txt", "3*2^n+1", "5*2^n-1", "7*2^n+1"});
  EXPECT_EQ(made.exit_status, 0) << made.err;
  return dir.read("sieve.txt");
}

// The command line's campaign: split into count units, run each, merge.
void cli_campaign(const temp_dir& dir, uint32_t count) {
  const auto ok = [&dir](const std::vector<std::string>& args) {
    const test_support::run_result r = test_support::run(dir, args);
    ASSERT_EQ(r.exit_status, 0) << describe(args) << "\n" << r.err;
  };
  ok({"-q", "-Z", "--split", std::to_string(count), "-P", std::to_string(plan_pmax), "sieve.txt"});
  for (uint32_t i = 0; i < count; ++i) ok({"-q", "-Z", "--unit", std::to_string(i), "sieve.txt"});
  ok({"-q", "-Z", "--merge", "sieve.txt"});
}

// The files of the units' directory, the logs by name only.
std::map<std::string, std::string> unit_files(const temp_dir& dir) {
  std::map<std::string, std::string> files = directory_files(dir.file("sieve.txt.units"));
  for (auto& [name, content] : files)
    if (name.ends_with(".log")) content = "(a log)";
  return files;
}

uint32_t line_count(const std::string& text) {
  return static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(api_units, split_units_and_merge_equal_the_command_line) {
  temp_dir cli;
  const std::string sieve = make_sieve(cli);
  cli_campaign(cli, 3);

  temp_dir api;
  api.write("sieve.txt", sieve);
  const std::string path = api.file("sieve.txt");
  const tolvane::unit_plan plan = tolvane::split_units(path, 3, plan_pmax);
  EXPECT_TRUE(plan.written);
  EXPECT_EQ(plan.directory, path + ".units");
  EXPECT_EQ(plan.first, 100000u);
  EXPECT_EQ(plan.last, plan_pmax);
  std::string manifest_lines;
  for (std::size_t i = 0; i < plan.units.size(); ++i)
    manifest_lines += std::to_string(i) + " " + u64(plan.units[i].first) + " " + u64(plan.units[i].last) + "\n";
  EXPECT_TRUE(api.read("sieve.txt.units/manifest").ends_with(manifest_lines)) << manifest_lines;
  // The same plan again writes nothing; its answer is the plan.
  const tolvane::unit_plan again = tolvane::split_units(path, 3, plan_pmax);
  EXPECT_FALSE(again.written);
  EXPECT_EQ(again.units.size(), 3u);
  EXPECT_EQ(again.units.back().first, plan.units.back().first);

  for (uint32_t i = 0; i < 3; ++i) {
    tolvane::sieve unit;
    const tolvane::unit_outcome outcome = unit.run_unit(path, i, i == 1 ? 3 : 1);
    EXPECT_EQ(outcome.cause, tolvane::stop_cause::pmax_reached);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.first, plan.units[i].first);
    EXPECT_EQ(outcome.last, plan.units[i].last);
    EXPECT_EQ(outcome.resume_p, plan.units[i].last);
  }
  // A done unit run again ends at once, done.
  {
    tolvane::sieve done;
    const tolvane::unit_outcome rerun = done.run_unit(path, 2);
    EXPECT_TRUE(rerun.done);
    EXPECT_EQ(rerun.resume_p, plan_pmax);
  }

  const tolvane::merge_outcome merged = tolvane::merge_units(path);
  EXPECT_EQ(api.read("sieve.txt"), cli.read("sieve.txt"));
  EXPECT_EQ(unit_files(api), unit_files(cli));
  EXPECT_TRUE(api.exists("sieve.txt.units/0.log"));
  EXPECT_TRUE(api.exists("sieve.txt.units/merge.log"));
  EXPECT_EQ(merged.units, 3u);
  EXPECT_EQ(merged.done, 3u);
  EXPECT_EQ(merged.partly_done + merged.pending, 0u);
  const uint32_t lines = line_count(cli.read("sieve.txt.units/0.factors") + cli.read("sieve.txt.units/1.factors") +
                                    cli.read("sieve.txt.units/2.factors"));
  EXPECT_EQ(merged.lines, lines);
  EXPECT_EQ(merged.removed + merged.absent, lines);
  EXPECT_EQ(merged.removed, line_count(sieve) - line_count(cli.read("sieve.txt")));
  EXPECT_EQ(merged.pmin, plan_pmax);
}

TEST(api_units, a_unit_stopped_and_resumed_ends_as_one_run_through) {
  temp_dir cli;
  const std::string sieve = make_sieve(cli);
  cli_campaign(cli, 2);

  temp_dir api;
  api.write("sieve.txt", sieve);
  const std::string path = api.file("sieve.txt");
  const tolvane::unit_plan plan = tolvane::split_units(path, 2, plan_pmax);
  {
    tolvane::sieve unit;
    unit.request_stop();  // stops the run at its first prime
    const tolvane::unit_outcome outcome = unit.run_unit(path, 0);
    EXPECT_EQ(outcome.cause, tolvane::stop_cause::stop_requested);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.resume_p, 100003u);  // the unit's first prime
    EXPECT_TRUE(api.exists("sieve.txt.units/0.checkpoint"));
    EXPECT_FALSE(api.exists("sieve.txt.units/0.done"));
    // Its files stay locked while the sieve lives.
    tolvane::sieve second;
    EXPECT_EQ(thrown_error([&] { second.run_unit(path, 0); }),
              "Another run holds file `" + path + ".units/0.checkpoint' (lock file `" + path +
                  ".units/0.checkpoint.lock').");
  }
  const tolvane::merge_outcome partly = tolvane::merge_units(path);
  EXPECT_EQ(partly.done, 0u);
  EXPECT_EQ(partly.partly_done, 1u);
  EXPECT_EQ(partly.pending, 1u);
  EXPECT_EQ(partly.pmin, 100000u);
  EXPECT_EQ(api.read("sieve.txt"), sieve);  // nothing factored, no unit done

  for (uint32_t i = 0; i < 2; ++i) {
    tolvane::sieve unit;
    EXPECT_TRUE(unit.run_unit(path, i).done);
  }
  const tolvane::merge_outcome merged = tolvane::merge_units(path);
  EXPECT_EQ(merged.done, 2u);
  EXPECT_EQ(api.read("sieve.txt"), cli.read("sieve.txt"));
  EXPECT_EQ(unit_files(api), unit_files(cli));
}

TEST(api_units, calls_that_cannot_be_made_are_refused) {
  temp_dir dir;
  make_sieve(dir);
  const std::string path = dir.file("sieve.txt");
  EXPECT_EQ(thrown_error([&] { tolvane::split_units(path, 0, plan_pmax); }),
            "The number of units must be from 1 to 1000000, not 0.");
  EXPECT_EQ(thrown_error([&] { tolvane::split_units(path, 1000001, plan_pmax); }),
            "The number of units must be from 1 to 1000000, not 1000001.");
  EXPECT_EQ(thrown_error([&] { tolvane::split_units(path, 2, 0); }),
            "A split needs pmax, the end of the range to split, above 0.");
  const std::string no_plan = "`" + path + "' has no work units: `" + path +
                              ".units/manifest' is missing (split it with split_units first).";
  EXPECT_EQ(thrown_error([&] { tolvane::merge_units(path); }), no_plan);
  EXPECT_EQ(thrown_error([&] { tolvane::sieve().run_unit(path, 0); }), no_plan);
  EXPECT_FALSE(dir.exists("sieve.txt.units"));

  tolvane::split_units(path, 2, plan_pmax);
  EXPECT_EQ(thrown_error([&] { tolvane::sieve().run_unit(path, 2); }),
            "`" + path + ".units' has units 0 to 1, not unit 2.");
  const std::string own_sieve =
      "A work unit runs on a sieve of its own: one given no sequence, term, file, n range, prime filter, factor "
      "minimum, file to save to or checkpoint, that has not run, counted or written.";
  using set_up_call = void (*)(tolvane::sieve&);
  const set_up_call set_ups[] = {
      [](tolvane::sieve& s) { s.add_sequence("3*2^n+1"); },
      [](tolvane::sieve& s) { s.add_term("3*2^n+1", 5); },
      [](tolvane::sieve& s) { s.set_n_range(1, 10); },
      [](tolvane::sieve& s) { s.set_prime_filter(6, {1}); },
      [](tolvane::sieve& s) { s.set_factor_minimum(100000); },
      [](tolvane::sieve& s) { s.save_to("x.out", tolvane::file_format::native); },
      [](tolvane::sieve& s) { s.keep_checkpoint("c.txt", "f.txt"); },
  };
  for (const set_up_call set_up_sieve : set_ups) {
    tolvane::sieve s;
    set_up_sieve(s);
    EXPECT_EQ(thrown_error([&] { s.run_unit(path, 0); }), own_sieve);
  }
  EXPECT_FALSE(dir.exists("sieve.txt.units/0.factors"));
  EXPECT_FALSE(dir.exists("sieve.txt.units/0.checkpoint"));

  tolvane::sieve s;
  s.set_babystep_factor(2);  // tuning is taken
  EXPECT_TRUE(s.run_unit(path, 0).done);
  EXPECT_EQ(thrown_error([&] { s.run_unit(path, 1); }), "A sieve runs one work unit, once.");
  const std::string ran = "A sieve that ran a work unit runs, counts and writes nothing more; its results are the "
                          "unit's files.";
  EXPECT_EQ(thrown_error([&] { (void)s.terms_remaining(); }), ran);
  EXPECT_EQ(thrown_error([&] { s.run(3, 1000); }), ran);
  // Another plan is refused as by the command line.
  EXPECT_EQ(test_support::error_line([&] { tolvane::split_units(path, 3, plan_pmax); }),
            "ERROR: `" + path + ".units' holds another plan: 2 units of 100000 <= p <= 3000000.\n"
            "ERROR: Remove it for a new plan, or split with the same 2 units and -P 3000000.\n");
}

}  // namespace
