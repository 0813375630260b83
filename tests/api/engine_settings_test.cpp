// The settings of the engine through their setters against the command
// line's options: on one sieve read from a file (whose terms the set-up
// splits into subsequences, where the base options act), each setting
// gives the files, the factors and the messages the option gives, the
// verbose plan lines included, which show it reached the engine. Values out
// of an option's bounds are refused in the library's words, and the
// settings that shape the sieve are refused once it has been checked.
#include <gtest/gtest.h>

#include <functional>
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

struct setting_case {
  std::vector<std::string> options;
  std::function<void(tolvane::sieve&)> set;
  tolvane::file_format format = tolvane::file_format::native;  // what is compared
  const char* file = "out.txt";                                // its name, in the directory
};

// The lines both print, without the program's banner, the figures of time
// and the lines of files written (the program's at its end, the library's
// by write_file after the run).
std::vector<std::string> comparable_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (!(line.starts_with("tolvane ") && line.find(" -- ") != std::string::npos) && line.find("p/sec") == std::string::npos && !line.starts_with("Elapsed") &&
        !line.starts_with("Wrote "))
      kept.push_back(line);
  return kept;
}

constexpr const char* pmin = "200000";
constexpr const char* pmax = "600000";

TEST(api_settings, each_setter_has_the_effect_of_its_option) {
  // The sieve every case starts from: 3*2^n+1 and 5*2^n-1 sieved to 2*10^5.
  temp_dir source;
  ASSERT_EQ(test_support::run(source, {"-q", "-Z", "-n", "1", "-N", "3000", "-P", "200000", "3*2^n+1", "5*2^n-1",
                                       "7*2^n+1"})
                .exit_status,
            0);
  const std::string sieve_text = source.read("tolvane.out");

  const setting_case cases[] = {
      {{"-M", "6,1"}, [](tolvane::sieve& s) { s.set_prime_filter(6, {1}); }},
      {{"-M", "10,-1,3"}, [](tolvane::sieve& s) { s.set_prime_filter(10, {-1, 3}); }},
      {{"-B", "3.5"}, [](tolvane::sieve& s) { s.set_babystep_factor(3.5); }},
      {{"-H", "0.02"}, [](tolvane::sieve& s) { s.set_hashtable_density(0.02); }},
      {{"-F", "12"}, [](tolvane::sieve& s) { s.set_force_base(12); }},
      {{"-F", "0"}, [](tolvane::sieve& s) { s.set_force_base(0); }},  // 0 is 1: no split
      {{"-L", "6"}, [](tolvane::sieve& s) { s.set_limit_base(6); }},
      {{"-c"}, [](tolvane::sieve& s) { s.set_check_factors(true); }},
      {{"-d"}, [](tolvane::sieve& s) { s.set_report_duplicates(true); }},
      {{"-y"}, [](tolvane::sieve& s) { s.set_no_filter(true); }},
      {{"-w", "--pfgw-stop-on-prime"}, [](tolvane::sieve& s) { s.set_pfgw_stop_on_prime(true); },
       tolvane::file_format::abc, "tv_2.pfgw"},
  };
  for (const setting_case& sc : cases) {
    std::vector<std::string> args = {"-v", "-Z", "-t", "1", "-f", "-m", "0", "-p", pmin, "-P", pmax, "-o", "out.txt"};
    args.insert(args.end(), sc.options.begin(), sc.options.end());
    args.push_back("in.txt");
    SCOPED_TRACE(describe(args));
    temp_dir cli;
    cli.write("in.txt", sieve_text);
    const test_support::run_result result = test_support::run(cli, args);
    ASSERT_EQ(result.exit_status, 0) << result.err;

    temp_dir api;
    api.write("in.txt", sieve_text);
    std::vector<std::string> factors, messages;
    tolvane::sieve s;
    s.set_verbosity(2);
    // The file is named by its path, which the program is given relative.
    s.on_message([&messages, prefix = api.path() + "/"](tolvane::message_kind kind, std::string_view text) {
      if (kind != tolvane::message_kind::info) return;
      std::string line(text);
      if (const auto at = line.find(prefix); at != std::string::npos) line.erase(at, prefix.size());
      messages.push_back(line);
    });
    s.read_file(api.file("in.txt"));
    s.set_factor_minimum(0);
    s.on_factor([&factors](const tolvane::factor& f) { factors.push_back(factor_line(f)); });
    sc.set(s);
    EXPECT_EQ(s.run(std::stoull(pmin), std::stoull(pmax)).cause, tolvane::stop_cause::pmax_reached);
    s.write_file(sc.format == tolvane::file_format::native ? api.file(sc.file) : api.path(), sc.format);

    EXPECT_EQ(api.read(sc.file), cli.read(sc.file));
    EXPECT_FALSE(api.read(sc.file).empty());
    EXPECT_EQ(factors, lines_of(cli.read("tvfactors.txt")));
    EXPECT_EQ(comparable_lines(messages), comparable_lines(lines_of(result.out)));
  }
}

TEST(api_settings, values_out_of_the_options_bounds_are_refused_in_the_library_s_words) {
  using set = std::function<void(tolvane::sieve&)>;
  const std::pair<set, std::string> cases[] = {
      {[](tolvane::sieve& s) { s.set_prime_filter(1, {0}); },
       "The modulus of the prime filter must be from 2 to 2147483646, not 1."},
      {[](tolvane::sieve& s) { s.set_prime_filter(2147483647, {0}); },
       "The modulus of the prime filter must be from 2 to 2147483646, not 2147483647."},
      {[](tolvane::sieve& s) { s.set_prime_filter(6, {}); }, "The prime filter needs at least one residue."},
      {[](tolvane::sieve& s) { s.set_prime_filter(6, {1, 6}); },
       "A residue of the prime filter must lie between -6 and 6, not 6."},
      {[](tolvane::sieve& s) { s.set_prime_filter(6, {-6}); },
       "A residue of the prime filter must lie between -6 and 6, not -6."},
      {[](tolvane::sieve& s) { s.set_babystep_factor(0); }, "The baby-step factor must be positive, not 0."},
      {[](tolvane::sieve& s) { s.set_babystep_factor(-1); }, "The baby-step factor must be positive, not -1."},
      {[](tolvane::sieve& s) { s.set_babystep_factor(std::nan("")); }, "The baby-step factor must be positive, not nan."},
      {[](tolvane::sieve& s) { s.set_hashtable_density(1.5e-5); },
       "The hashtable density must be at least 1.6e-05, not 1.5e-05."},
      {[](tolvane::sieve& s) { s.set_force_base(1048577); },
       "The exponent of a forced subsequence base must be from 0 to 1048576, not 1048577."},
      {[](tolvane::sieve& s) { s.set_limit_base(4294967295u); },
       "The exponent of the subsequence base limit must be from 0 to 1048576, not 4294967295."},
  };
  for (const auto& [call, message] : cases) {
    tolvane::sieve s;
    EXPECT_EQ(thrown_error([&] { call(s); }), message);
  }
  // The largest values the options take are taken.
  tolvane::sieve s;
  s.set_prime_filter(2147483646, {-2147483645, 2147483645});
  s.set_hashtable_density(1.6e-5);
  s.set_force_base(1048576);
  s.set_limit_base(1048576);
}

TEST(api_settings, the_settings_that_shape_the_sieve_come_before_it_is_checked) {
  tolvane::sieve s;
  s.add_sequence("3*2^n+1");
  s.set_n_range(1, 100);
  EXPECT_EQ(s.terms_remaining(), 100u);
  EXPECT_EQ(thrown_error([&] { s.set_prime_filter(6, {1}); }),
            "Setting the prime filter must come before the sieve is first run, counted or written.");
  EXPECT_EQ(thrown_error([&] { s.set_force_base(4); }),
            "Forcing the subsequence base must come before the sieve is first run, counted or written.");
  EXPECT_EQ(thrown_error([&] { s.set_limit_base(4); }),
            "Limiting the subsequence base must come before the sieve is first run, counted or written.");
  EXPECT_EQ(thrown_error([&] { s.set_no_filter(true); }),
            "Turning the prime filter for special sequences off or on must come before the sieve is first run, counted "
            "or written.");
  // The tuning and the checks of factors apply to the next run.
  s.set_babystep_factor(2);
  s.set_hashtable_density(0.3);
  s.set_check_factors(true);
  s.set_report_duplicates(true);
  EXPECT_EQ(s.run(3, 10000).cause, tolvane::stop_cause::pmax_reached);
}

}  // namespace
