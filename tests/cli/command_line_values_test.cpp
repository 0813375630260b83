// Option values: bounded numbers with the exponent notation, the -M residue
// filter, and the settings that each option stores.
#include <getopt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/option_parsing.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/prime_filter.hpp"
#include "support/case_names.hpp"

namespace {

// Three table-driven suites check how option text becomes settings: read_bounded_number for single
// numbers, parse_mod_option for the residue filter, and read_options for a whole command line.
// Each suite has a case struct, a test body and a table of rows, and the PrintTo overloads let a
// failure show the text under test. The first two suites also demand that rejected input leaves
// the caller's variable or filter as it was. The third builds an argument vector, parses it and
// hands the result to the row's predicate. Those predicates capture nothing, so they see the
// filter through namespace-scope references, and the fixture must reset that shared filter before
// each test.
struct number_case {
  const char* text;
  // Inclusive upper bound: with a limit of 3600, "36e2" is accepted and "3601" is not.
  uint64_t limit;
  const char* reason;  // nullptr: accepted
  // Compared only when reason is null; rejected rows carry 0 here as a filler.
  uint64_t value;
};

// Short case names for the test listing.
void PrintTo(const number_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

constexpr uint64_t max64 = UINT64_MAX;
// Both reasons are compared as text, not by address, so rewording a message in the parser fails
// the rows that expect it.
constexpr const char* range = "is out of range";
constexpr const char* malformed = "is malformed";

// Case names from the text or the arguments, stable between builds.
const auto text_name = [](const auto& info) { return test_support::case_name(info.param.text, info.index); };
const auto args_name = [](const auto& info) { return test_support::case_name(info.param.args, info.index); };

class bounded_number : public ::testing::TestWithParam<number_case> {};

TEST_P(bounded_number, reads_value_or_reason) {
  const number_case& c = GetParam();
  // No accepted row expects 12345, so this start value shows both that success writes the result
  // and that failure leaves it alone.
  uint64_t value = 12345;
  const char* reason = read_bounded_number(c.text, c.limit, value);
  if (c.reason == nullptr) {
    // The streamed operand is evaluated only when the check fails, and reason is then not null.
    EXPECT_EQ(reason, nullptr) << reason;
    EXPECT_EQ(value, c.value);
  } else {
    // Ends the test when bad input was accepted, showing the value it was read as instead of going
    // on to the text comparison.
    ASSERT_NE(reason, nullptr) << "value " << value;
    EXPECT_STREQ(reason, c.reason);
    EXPECT_EQ(value, 12345u) << "value changed on failure";
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, bounded_number,
    ::testing::Values(
        // Bases and the conversion's own handling of white space.
        number_case{"1000", max64, nullptr, 1000}, number_case{"0x10", max64, nullptr, 16},
        number_case{"010", max64, nullptr, 8}, number_case{" 7", max64, nullptr, 7},
        number_case{"", max64, nullptr, 0}, number_case{"-0", max64, nullptr, 0},
        // Exponents.
        number_case{"1e6", max64, nullptr, 1000000}, number_case{"1E3", max64, nullptr, 1000},
        number_case{"25e15", max64, nullptr, 25000000000000000ull}, number_case{"5e0", max64, nullptr, 5},
        number_case{"1e19", max64, nullptr, 10000000000000000000ull},
        number_case{"0e99999999999999999", max64, nullptr, 0},
        // Limits, exactly at and just past them.
        number_case{"18446744073709551615", max64, nullptr, max64},
        number_case{"18446744073709551616", max64, range, 0}, number_case{"2e19", max64, range, 0},
        number_case{"4294967294", 4294967294u, nullptr, 4294967294u},
        number_case{"4294967295", 4294967294u, range, 0}, number_case{"36e2", 3600, nullptr, 3600},
        number_case{"3601", 3600, range, 0}, number_case{"37e2", 3600, range, 0},
        number_case{"1e4", 3600, range, 0}, number_case{"1e99999999999999999999", max64, range, 0},
        number_case{"-1", max64, range, 0}, number_case{"-1e3", max64, range, 0},
        // Decimal fractions whose value is whole, always in decimal, exact
        // to the last unit of 64 bits.
        number_case{"1.3e9", max64, nullptr, 1300000000}, number_case{"2.5e15", max64, nullptr, 2500000000000000},
        number_case{"2.5E15", max64, nullptr, 2500000000000000}, number_case{"1.0", max64, nullptr, 1},
        number_case{"1.50e1", max64, nullptr, 15}, number_case{"0.5e1", max64, nullptr, 5},
        number_case{"010.5e1", max64, nullptr, 105}, number_case{" +1.5e1", max64, nullptr, 15},
        number_case{"0.00000000000000000000000001e26", max64, nullptr, 1},
        number_case{"1.8446744073709551615e19", max64, nullptr, max64},
        number_case{"18446744073709551615.000", max64, nullptr, max64},
        number_case{"3.6e3", 3600, nullptr, 3600}, number_case{"0.0e99999999999999999", max64, nullptr, 0},
        number_case{"-0.0", max64, nullptr, 0},
        // Fractions that are not whole, or not of that shape.
        number_case{"1.35e1", max64, malformed, 0}, number_case{"1.5", max64, malformed, 0},
        number_case{"1.25e1", max64, malformed, 0}, number_case{"99999999999999999999.5", max64, malformed, 0},
        number_case{"1.5x", max64, malformed, 0}, number_case{"1.5e1x", max64, malformed, 0},
        number_case{"1.", max64, malformed, 0}, number_case{".5e1", max64, malformed, 0},
        number_case{"0x1.8e1", max64, malformed, 0}, number_case{"1.5e", max64, malformed, 0},
        // Their bounds and signs.
        number_case{"1.8446744073709551616e19", max64, range, 0},
        number_case{"18446744073709551616.0", max64, range, 0}, number_case{"1.9e19", max64, range, 0},
        number_case{"3.601e3", 3600, range, 0}, number_case{"3.7e3", 3600, range, 0},
        number_case{"1.5e99999999999999999999", max64, range, 0}, number_case{"-1.5e1", max64, range, 0},
        number_case{"-1.5", max64, range, 0},
        // Negative exponents divide, and the value must stay whole.
        number_case{"10e-1", max64, nullptr, 1}, number_case{"36000e-1", 3600, nullptr, 3600},
        number_case{"2.50e-0", 3600, malformed, 0}, number_case{"250.0e-1", max64, nullptr, 25},
        number_case{"1e-3", max64, malformed, 0}, number_case{"15e-1", max64, malformed, 0},
        number_case{"1.5e-1", max64, malformed, 0}, number_case{"0e-5", max64, nullptr, 0},
        number_case{"1e-99999999999999999", max64, malformed, 0}, number_case{"36010e-1", 3600, range, 0},
        // Powers and products of a power, exact to the limit.
        number_case{"2^40", max64, nullptr, 1099511627776ull}, number_case{"3*2^20", max64, nullptr, 3145728},
        number_case{"2^63", max64, nullptr, 9223372036854775808ull}, number_case{"2^64", max64, range, 0},
        number_case{"3*2^63", max64, range, 0}, number_case{"10^19", max64, nullptr, 10000000000000000000ull},
        number_case{"0x10^2", max64, nullptr, 256}, number_case{"7^0", max64, nullptr, 1},
        number_case{"1^99999999999", max64, nullptr, 1}, number_case{"0^5", max64, nullptr, 0},
        number_case{"2^12", 3600, range, 0}, number_case{"5*0^0", max64, nullptr, 5},
        number_case{"2^n", max64, malformed, 0}, number_case{"2^", max64, malformed, 0},
        number_case{"^3", max64, malformed, 0}, number_case{"*2^3", max64, malformed, 0},
        number_case{"-2^3", max64, malformed, 0}, number_case{"2^-3", max64, malformed, 0},
        number_case{"2^3x", max64, malformed, 0}, number_case{"2*3*2^3", max64, malformed, 0},
        number_case{"2^3^2", max64, malformed, 0}, number_case{"2^99999999999999999999", max64, range, 0},
        // Trailing text.
        number_case{"12x", max64, malformed, 0}, number_case{"1e6x", max64, malformed, 0},
        number_case{"x", max64, malformed, 0}, number_case{"0x", max64, malformed, 0},
        number_case{"7 ", max64, malformed, 0}), text_name);

struct mod_case {
  const char* text;
  bool accepted;
  // The modulus and residues are used only for accepted rows; the test substitutes the fixture's
  // starting filter for the others.
  uint32_t modulus;
  std::set<uint32_t> residues;
};

void PrintTo(const mod_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class mod_option : public ::testing::TestWithParam<mod_case> {
 protected:
  // Starts from a filter of its own, so a failure can be seen to leave it.
  void SetUp() override {
    filter_modulus = 4;
    // One bit for each residue below the modulus, so the size has to match filter_modulus for the
    // test's loop to stay inside the array.
    filter_residues = bit_array_new(4);
    filter_residues.set(3);
  }
  prime_filter filter;
  // These references bind to the fixture's own filter, which is declared first and so already
  // constructed. They are shorthand for its members, not copies, and show what parse_mod_option
  // wrote.
  uint32_t& filter_modulus = filter.filter_modulus;
  bit_array& filter_residues = filter.filter_residues;
};

TEST_P(mod_option, sets_the_filter_or_leaves_it) {
  const mod_case& c = GetParam();
  // A wrong verdict stops here, because the expectations below are chosen from the row's verdict.
  ASSERT_EQ(parse_mod_option(c.text, filter), c.accepted);
  const uint32_t modulus = c.accepted ? c.modulus : 4;
  const std::set<uint32_t> residues = c.accepted ? c.residues : std::set<uint32_t>{3};
  ASSERT_EQ(filter_modulus, modulus);
  ASSERT_FALSE(filter_residues.empty());
  // Every residue is checked, clear ones included, so a stray extra bit fails too. For "6,1,5"
  // bits 1 and 5 must be set and 0, 2, 3 and 4 clear.
  for (uint32_t r = 0; r < modulus; ++r) EXPECT_EQ(filter_residues.test(r), residues.count(r) == 1) << "residue " << r;
}

INSTANTIATE_TEST_SUITE_P(
    cases, mod_option,
    ::testing::Values(mod_case{"6,1,5", true, 6, {1, 5}}, mod_case{"6,-1", true, 6, {5}},
                      mod_case{"6,1,", true, 6, {0, 1}}, mod_case{"0x10,3,3", true, 16, {3}},
                      mod_case{"2,1", true, 2, {1}}, mod_case{"6", false, 0, {}}, mod_case{"1,0", false, 0, {}},
                      mod_case{"6,6", false, 0, {}}, mod_case{"6,-6", false, 0, {}},
                      mod_case{"6,1x", false, 0, {}}, mod_case{"6;1", false, 0, {}},
                      mod_case{"2147483647,1", false, 0, {}}, mod_case{",1", false, 0, {}}), text_name);

struct stored_case {
  // Only the arguments of interest; the test adds the program name in front and a sequence at the
  // end.
  std::vector<std::string> args;
  std::function<bool(const sieve_options&, const start_choices&)> holds;
};

void PrintTo(const stored_case& c, std::ostream* os) {
  *os << '"';
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? " " : "") << c.args[i];
  *os << '"';
}

// The filter pair the options are read into.
prime_filter read_filter;
const uint32_t& filter_modulus = read_filter.filter_modulus;
// Assigning a new value to read_filter keeps the object in place, so both references stay valid
// across tests.
const bit_array& filter_residues = read_filter.filter_residues;

// Reads the options in this process: getopt_long is restarted and the
// settings and the filter pair start afresh.
class stored_option : public ::testing::TestWithParam<stored_case> {
 protected:
  void SetUp() override { read_filter = prime_filter{}; }
  sieve_options options;
};

TEST_P(stored_option, sets_the_setting) {
  // A copy, because the parameter is const while getopt_long takes an array of non-const char
  // pointers.
  std::vector<std::string> args = GetParam().args;
  args.insert(args.begin(), "tolvane");
  args.push_back("3*2^n+1");
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so args must be complete by now: a later
  // insertion could move the strings and leave argv dangling.
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the array as a real argv ends; the count passed below is args.size(), which leaves it
  // out.
  argv.push_back(nullptr);
  start_choices choices;
  // optind is global to the process and still holds the previous test's position. Zero, rather
  // than one, makes glibc also reset its internal scanning state.
  optind = 0;
  ASSERT_TRUE(read_options(static_cast<int>(args.size()), argv.data(), options, read_filter, choices));
  // getopt_long moves the operands behind the options, keeping their order.
  for (size_t i = static_cast<size_t>(optind); i < args.size(); ++i) EXPECT_NE(argv[i][0], '-') << argv[i];
  // The sequence was added last and must still be last after the reordering. With "3*2^n-1",
  // "--ve", "--version" the options move forward and the two sequences follow in their given
  // order.
  EXPECT_STREQ(argv[args.size() - 1], "3*2^n+1");
  EXPECT_TRUE(GetParam().holds(options, choices));
}

using o = const sieve_options&;
using ch = const start_choices&;

INSTANTIATE_TEST_SUITE_P(
    cases, stored_option,
    ::testing::Values(
        stored_case{{}, [](o s, ch c) { return s.report_seconds == 60 && s.save_seconds == 3600 && c.idle && !c.help; }},
        stored_case{{"-r", "0"}, [](o s, ch) { return s.report_seconds == 3600; }},
        stored_case{{"-r", "3600"}, [](o s, ch) { return s.report_seconds == 3600; }},
        stored_case{{"-s", "0"}, [](o s, ch) { return s.save_seconds == 0; }},
        stored_case{{"-s", "71582788"}, [](o s, ch) { return s.save_seconds == 4294967280u; }},
        stored_case{{"-S", "4294967"}, [](o s, ch) { return s.stop_rate_ms == 4294967000u; }},
        stored_case{{"--stop-rate=0"}, [](o s, ch) { return s.stop_rate_ms == 0; }},
        // -S and --stop-cpu take seconds to the millisecond.
        stored_case{{"-S", "2.5"}, [](o s, ch) { return s.stop_rate_ms == 2500; }},
        stored_case{{"-S", "0.001", "--stop-cpu", "30"}, [](o s, ch) { return s.stop_rate_ms == 1 && s.stop_cpu_ms == 30000; }},
        stored_case{{"--stop-cpu=4294967.295"}, [](o s, ch) { return s.stop_cpu_ms == 4294967295u && s.stop_rate_ms == 0; }},
        stored_case{{"-S", "1.50", "--stop-cpu", "0.0"}, [](o s, ch) { return s.stop_rate_ms == 1500 && s.stop_cpu_ms == 0; }},
        stored_case{{"-S", "2.5e1"}, [](o s, ch) { return s.stop_rate_ms == 25000; }},  // a whole number, as before
        stored_case{{"-n", "4294967295", "-N", "4294967294"},
                    [](o s, ch) { return s.nmin == 4294967295u && s.nmax == 4294967294u; }},
        stored_case{{"-p", "1e6", "--pmax=0x10"}, [](o s, ch) { return s.pmin == 1000000 && s.pmax == 16; }},
        stored_case{{"-m", "25e15"}, [](o s, ch) { return s.minimum == 25000000000000000ull; }},
        stored_case{{"-P", "1.3e9", "-p", "2.5e15", "-N", "1.2e5"},
                    [](o s, ch) { return s.pmax == 1300000000 && s.pmin == 2500000000000000 && s.nmax == 120000; }},
        stored_case{{"-F", "0", "-L", "0"}, [](o s, ch) { return s.force_base == 1 && s.limit_base == 1; }},
        stored_case{{"-F", "7", "-L", "1048576"}, [](o s, ch) { return s.force_base == 7 && s.limit_base == 1048576; }},
        stored_case{{"-B", "2x", "-H", "1.5"}, [](o s, ch) { return s.babystep == 2.0 && s.hashtable_density == 1.5; }},
        stored_case{{"-o", "sieve.txt"}, [](o s, ch) { return std::string(s.output) == "sieve.txt"; }},
        stored_case{{"-t", "0"}, [](o s, ch) { return s.threads == 0; }},
        stored_case{{"--threads", "1024"}, [](o s, ch) { return s.threads == 1024; }},
        // A later option overrides an earlier one.
        stored_case{{"-v", "-q"}, [](o s, ch) { return s.verbosity == 0; }},
        stored_case{{"-q", "-v"}, [](o s, ch) { return s.verbosity == 2; }},
        stored_case{{"-Z", "-h"}, [](o, ch c) { return !c.idle && c.help; }},
        stored_case{{"-Z", "--idle"}, [](o, ch c) { return c.idle; }},
        stored_case{{"-M", "6,1", "-M", "10,3"},
                    [](o s, ch) {
                      return s.mod_given && filter_modulus == 10 && filter_residues.test(3) && !filter_residues.test(1);
                    }},
        // An abbreviation names the one option it begins; an exact name
        // wins over the longer names it begins.
        stored_case{{"--verb"}, [](o s, ch c) { return s.verbosity == 2 && !c.version; }},
        stored_case{{"-q", "--vers"}, [](o s, ch c) { return s.verbosity == 0 && c.version; }},
        stored_case{{"3*2^n-1", "--verb", "--version"}, [](o s, ch c) { return s.verbosity == 2 && c.version; }},
        stored_case{{"--pmi=7", "--he"}, [](o s, ch c) { return s.pmin == 7 && c.help; }},
        stored_case{{"--factors", "--check"}, [](o s, ch) { return s.factors && s.check && !s.checkpoint; }},
        stored_case{{"-o", "--ver"}, [](o s, ch) { return std::string(s.output) == "--ver" && s.verbosity == 1; }},
        stored_case{{"--no-factor-lines", "--alg"}, [](o s, ch) { return !s.factor_lines && s.algebraic; }},
        stored_case{{"-fgGwacCdy"}, [](o s, ch) {
                      return s.factors && s.newpgen && s.prp && s.pfgw && s.abcd && s.check && s.checkpoint &&
                             s.duplicates && s.no_filter && !s.mod_given;
                    }}), args_name);

}  // namespace
