// The command line through the real binary: option errors and their two
// forms, accepted option values, the start-up errors and their order, and
// the choice of the default output file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/case_names.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

const std::string banner = "tolvane " TOLVANE_VERSION " -- A sieve for integer sequences in n of the form k*b^n+c.\n";
const std::string sequence = "1396*5^n-1";

void print_args(const std::vector<std::string>& args, std::ostream* os) {
  for (const std::string& a : args) *os << " '" << a << "'";
}

// Case names from the arguments, stable between builds.
const auto args_name = [](const auto& info) { return test_support::case_name(info.param.args, info.index); };

struct error_case {
  std::vector<std::string> args;
  std::string error;  // the whole of standard error
};
void PrintTo(const error_case& c, std::ostream* os) { print_args(c.args, os); }

class option_error : public ::testing::TestWithParam<error_case> {};

// A bad argument ends the run while the options are read: before the
// banner, and whatever operands follow.
TEST_P(option_error, is_reported_before_the_banner) {
  temp_dir dir;
  std::vector<std::string> args = GetParam().args;
  args.push_back(sequence);
  const auto r = run(dir, args);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, GetParam().error);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    cases, option_error,
    ::testing::Values(
        // The remembered long option starts at --pmin: -p is named long.
        error_case{{"-p", "x"}, "ERROR: --pmin x: argument is malformed.\n"},
        error_case{{"-p", "12x"}, "ERROR: --pmin 12x: argument is malformed.\n"},
        error_case{{"-p", "1e6x"}, "ERROR: --pmin 1e6x: argument is malformed.\n"},
        error_case{{"-p", "-1"}, "ERROR: --pmin -1: argument is out of range.\n"},
        error_case{{"-p", "1.5"}, "ERROR: --pmin 1.5: argument is malformed.\n"},
        error_case{{"-P", "1.35e1"}, "ERROR: -P 1.35e1: argument is malformed.\n"},
        error_case{{"-r", "3.6001e3"}, "ERROR: -r 3.6001e3: argument is malformed.\n"},
        error_case{{"-r", "3.601e3"}, "ERROR: -r 3.601e3: argument is out of range.\n"},
        error_case{{"-n", "x"}, "ERROR: -n x: argument is malformed.\n"},
        // Once another long option matched, -p is named short, and the
        // long form follows abbreviations and "=".
        error_case{{"--nmax", "5", "-p", "x"}, "ERROR: -p x: argument is malformed.\n"},
        error_case{{"--nmax=x"}, "ERROR: --nmax x: argument is malformed.\n"},
        error_case{{"--rep", "1e4"}, "ERROR: --report 1e4: argument is out of range.\n"},
        error_case{{"--stop-r=4294968"}, "ERROR: --stop-rate 4294968: argument is out of range.\n"},
        // Fractions of -S and --stop-cpu: milliseconds at most.
        error_case{{"-S", "2.5005"}, "ERROR: -S 2.5005: argument is malformed.\n"},
        error_case{{"-S", "4294967.296"}, "ERROR: -S 4294967.296: argument is out of range.\n"},
        error_case{{"-S", "-0.5"}, "ERROR: -S -0.5: argument is out of range.\n"},
        error_case{{"--stop-cpu", "1.2e-1"}, "ERROR: --stop-cpu 1.2e-1: argument is malformed.\n"},
        error_case{{"--stop-cpu", "2.x"}, "ERROR: --stop-cpu 2.x: argument is malformed.\n"},
        // Bounds.
        error_case{{"-P", "18446744073709551616"}, "ERROR: -P 18446744073709551616: argument is out of range.\n"},
        error_case{{"-N", "4294967295"}, "ERROR: -N 4294967295: argument is out of range.\n"},
        error_case{{"-r", "3601"}, "ERROR: -r 3601: argument is out of range.\n"},
        error_case{{"-s", "71582789"}, "ERROR: -s 71582789: argument is out of range.\n"},
        error_case{{"-m", "2e19"}, "ERROR: -m 2e19: argument is out of range.\n"},
        error_case{{"-F", "1048577"}, "ERROR: -F 1048577: argument is out of range.\n"},
        error_case{{"-L", "4294967295"}, "ERROR: -L 4294967295: argument is out of range.\n"},
        error_case{{"-t", "1025"}, "ERROR: -t 1025: argument is out of range.\n"},
        error_case{{"--threads", "x"}, "ERROR: --threads x: argument is malformed.\n"},
        // Doubles.
        error_case{{"-B", "0"}, "ERROR: -B 0: argument must be positive.\n"},
        error_case{{"-B", "-1"}, "ERROR: -B -1: argument must be positive.\n"},
        error_case{{"-B", "abc"}, "ERROR: -B abc: argument must be positive.\n"},
        error_case{{"-H", "nan"}, "ERROR: -H nan: argument must be positive.\n"},
        error_case{{"-H", "1e-6"}, "ERROR: -H 1e-6: argument is out of range.\n"},
        // The residue filter.
        error_case{{"-M", "6"}, "ERROR: -M 6: argument invalid.\n"},
        error_case{{"-M", "1,0"}, "ERROR: -M 1,0: argument invalid.\n"},
        error_case{{"--mod", "6,-6"}, "ERROR: --mod 6,-6: argument invalid.\n"},
        error_case{{"-M", "6,1x"}, "ERROR: -M 6,1x: argument invalid.\n"},
        // A processor number must be a number.
        error_case{{"-A", "foo"}, "ERROR: -A foo: argument is malformed.\n"},
        error_case{{"-A", "99999x"}, "ERROR: -A 99999x: argument is malformed.\n"},
        error_case{{"--affinity="}, "ERROR: --affinity : argument is malformed.\n"},
        error_case{{"-p", "1e-3"}, "ERROR: --pmin 1e-3: argument is malformed.\n"},
        error_case{{"-N", "2^32"}, "ERROR: -N 2^32: argument is out of range.\n"}), args_name);

struct accepted_case {
  std::vector<std::string> args;
};
void PrintTo(const accepted_case& c, std::ostream* os) { print_args(c.args, os); }

class accepted_option : public ::testing::TestWithParam<accepted_case> {};

// Accepted options let the run go on to the sequence checks, which stop a
// new sieve that has no --nmax.
TEST_P(accepted_option, reaches_the_sequence_checks) {
  temp_dir dir;
  std::vector<std::string> args = GetParam().args;
  args.push_back(sequence);
  const auto r = run(dir, args);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: --nmax is a required argument when starting a new sieve.\n");
}

INSTANTIATE_TEST_SUITE_P(
    cases, accepted_option,
    ::testing::Values(accepted_case{{"-r", "0"}}, accepted_case{{"-s", "0"}}, accepted_case{{"-s", "71582788"}},
                      accepted_case{{"-S", "4294967"}}, accepted_case{{"-n", "4294967295"}},
                      accepted_case{{"-p", ""}}, accepted_case{{"-F", "0"}}, accepted_case{{"-L", "0"}},
                      accepted_case{{"-F", "1048576"}}, accepted_case{{"-B", "2x"}}, accepted_case{{"-H", "2.0"}},
                      accepted_case{{"-M", "6,1,5"}}, accepted_case{{"-M", "6,-1"}}, accepted_case{{"-M", "6,1,"}},
                      accepted_case{{"-A", "0"}}, accepted_case{{"-A", "-1"}}, accepted_case{{"-A", "99999"}},
                      accepted_case{{"-p", "2^40"}}, accepted_case{{"-P", "3*2^40"}},
                      accepted_case{{"-t", "0"}}, accepted_case{{"-p", "0e99999999999999999"}},
                      accepted_case{{"-fgGwacCdyzZvq"}}), args_name);

struct start_case {
  std::vector<std::string> args;
  std::string error;
};
void PrintTo(const start_case& c, std::ostream* os) { print_args(c.args, os); }

class start_error : public ::testing::TestWithParam<start_case> {};

// Errors after the options come after the banner, in start-up order; the
// range tests show the values the options produced.
TEST_P(start_error, follows_the_banner) {
  temp_dir dir;
  dir.write("junk.txt", "hello world\n");
  dir.write("junk^2.txt", "hello world\n");
  dir.write("bad^2.txt", "pmin=5\n3*2^n+1\nx\n");
  const auto r = run(dir, GetParam().args);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    cases, start_error,
    ::testing::Values(
        start_case{{"-n", "1", "-N", "10"}, "ERROR: At least one sequence or input file must be specified.\n"},
        start_case{{"-p", "10", "-P", "5", sequence}, "ERROR: --pmin 10 cannot be greater than --pmax 5.\n"},
        start_case{{"-p", "0x10", "-P", "15", sequence}, "ERROR: --pmin 16 cannot be greater than --pmax 15.\n"},
        start_case{{"-p", "25e15", "-P", "1e16", sequence},
                   "ERROR: --pmin 25000000000000000 cannot be greater than --pmax 10000000000000000.\n"},
        start_case{{"-p", "2.5e15", "-P", "1.3e9", sequence},
                   "ERROR: --pmin 2500000000000000 cannot be greater than --pmax 1300000000.\n"},
        // The pmin test comes first.
        start_case{{"-n", "10", "-N", "5", "-p", "3", "-P", "2", sequence},
                   "ERROR: --pmin 3 cannot be greater than --pmax 2.\n"},
        // Options after an operand are still read; a later option wins.
        start_case{{sequence, "-n", "10", "-N", "5"}, "ERROR: --nmin 10 cannot be greater than --nmax 5.\n"},
        start_case{{"-n", "1", sequence, "-N", "5", "-n", "6"}, "ERROR: --nmin 6 cannot be greater than --nmax 5.\n"},
        // "--" ends the options: what follows is an operand.
        start_case{{"-N", "5", "--", "-n"}, "ERROR: Failed to open input file `-n': No such file or directory.\n"},
        start_case{{"-N", "5", "missing.txt"},
                   "ERROR: Failed to open input file `missing.txt': No such file or directory.\n"},
        start_case{{"-N", "5", "junk.txt"}, "ERROR: Unrecognised sequence or file `junk.txt'.\n"},
        // An operand with a "^" that is neither a sequence nor a file is
        // also said to be no sequence, with where reading it stopped; one
        // that is a file is only said to be none.
        start_case{{"-N", "5", "3*2^n"},
                   "ERROR: Failed to open input file `3*2^n': No such file or directory.\nERROR: `3*2^n' is not a sequence k*b^n+c either: "
                   "reading stopped at its end (character 6), where + or - was expected.\n"},
        start_case{{"-N", "5", "3*2^n+1", "k*2^n+1"},
                   "ERROR: Failed to open input file `k*2^n+1': No such file or directory.\nERROR: `k*2^n+1' is not a sequence k*b^n+c either: "
                   "reading stopped at `k*2^n+1' (character 1), where k was expected.\n"},
        start_case{{"-N", "5", "junk^2.txt"},
                   "ERROR: Unrecognised sequence or file `junk^2.txt'.\n"
                   "ERROR: Not a sequence of the form k*b^n+c either.\n"},
        start_case{{"-N", "5", "bad^2.txt"}, "ERROR: Line 3: Malformed line in tolvane format file `bad^2.txt'.\n"}), args_name);

// getopt_long's own message under the program's name (not the path it was
// started by), then where to look; an abbreviation of two options names both.
TEST(command_line, getopt_rejections_end_before_the_banner) {
  temp_dir dir;
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {{{"-x", sequence}, "tolvane: invalid option -- 'x'\n"},
               {{"--no-such", sequence}, "tolvane: unrecognized option '--no-such'\n"},
               {{"--n=5", sequence}, "tolvane: option '--n=5' is ambiguous; possibilities: '--nmin' '--nmax' "
                                     "'--newpgen' '--no-filter' '--no-idle' '--no-factor-lines'\n"},
               {{"--ver", sequence}, "tolvane: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"},
               {{"--fac", sequence},
                "tolvane: option '--fac' is ambiguous; possibilities: '--factors' '--factors-file'\n"},
               {{sequence, "-p"}, "tolvane: option requires an argument -- 'p'\n"},
               {{"--help=1", sequence}, "tolvane: option '--help' doesn't allow an argument\n"}};
  for (const auto& c : cases) {
    const auto r = run(dir, c.args);
    EXPECT_EQ(r.exit_status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, std::string(c.message) + "Try 'tolvane --help' for more information.\n");
  }
}

TEST(command_line, quiet_run_prints_only_errors) {
  temp_dir dir;
  const auto r = run(dir, {"-q", "-p", "10", "-P", "5", sequence});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: --pmin 10 cannot be greater than --pmax 5.\n");
}

struct output_case {
  std::vector<std::string> args;
  bool writes_default_output;
};
void PrintTo(const output_case& c, std::ostream* os) { print_args(c.args, os); }

class default_output : public ::testing::TestWithParam<output_case> {};

// A short complete run: the native file is written unless another output was
// chosen or the checkpoint and the factors file together keep the progress.
TEST_P(default_output, is_written_only_when_nothing_else_keeps_the_sieve) {
  temp_dir dir;
  std::vector<std::string> args = {"-q", "-Z", "-n", "1", "-N", "200", "-P", "1000", sequence};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto r = run(dir, args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir.exists("tolvane.out"), GetParam().writes_default_output);
}

INSTANTIATE_TEST_SUITE_P(cases, default_output,
                         ::testing::Values(output_case{{}, true}, output_case{{"-C"}, true},
                                           output_case{{"-f"}, true}, output_case{{"-C", "-f"}, false},
                                           output_case{{"-g"}, false}, output_case{{"-G"}, false},
                                           output_case{{"-w"}, false}, output_case{{"-a"}, false},
                                           output_case{{"-o", "other.txt"}, false}), args_name);

}  // namespace
