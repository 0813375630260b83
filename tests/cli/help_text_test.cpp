// The banner, the help text and --version, and that -q silences them.
#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

const char* const expected_help =
    "tolvane " TOLVANE_VERSION " -- A sieve for integer sequences in n of the form k*b^n+c.\n"
    "Usage: tolvane [OPTION ...] <SEQUENCE|FILE ...>\n"
    " -p --pmin P0      Look for factors p in P0 <= p <= P1 ...\n"
    " -P --pmax P1\n"
    " -n --nmin N0      ... that divide k*b^n+c with N0 <= n <= N1.\n"
    " -N --nmax N1\n"
    " -o --output FILE  Write sieve to FILE instead of tolvane.out.\n"
    " -r --report X     Make status reports every X seconds (default 60).\n"
    " -s --save X       Save sieve or write checkpoint every X minutes (default 60).\n"
    " -S --stop-rate X  Stop when it takes X seconds to eliminate a candidate.\n"
    " -m --minimum X    Do not report factors smaller than X (default 100000).\n"
    " -B --babystep X   Adjust the number of baby steps by a factor of X.\n"
    " -H --hashtable X  Set maximum hashtable density to X (default 0.65).\n"
    " -F --force-base X Use subsequence base b^X.\n"
    " -L --limit-base X Limit subsequence base to divisors of b^X.\n"
    " -M --mod M,a,b,.. Assume all factors p satisfy p=a(mod M) or p=b(mod M) or...\n"
    " -f --factors      Append reported factors to the file tvfactors.txt.\n"
    " -g --newpgen      Write sieve to NewPGen format files t*_b*_k*.npg.\n"
    " -G --prp          Write sieve to PRP/LLR (sorted by n) files t*_b*.prp.\n"
    " -w --pfgw         Write sieve to pfgw (sorted by n) file tv_b.pfgw.\n"
    " -a --abcd         Write sieve to abcd format file tv_b.abcd.\n"
    " -c --check        Check that reported factors really do divide the candidate.\n"
    " -C --checkpoint   Write (and resume from) checkpoint file `checkpoint.txt'.\n"
    " -d --duplicates   Report duplicate factors (ones that don't eliminate any n).\n"
    " -y --no-filter    Don't filter sieve primes for special sequences.\n"
    " -z --idle         Run at idle priority. (Default)\n"
    " -Z --no-idle      Don't adjust priority.\n"
    " -A --affinity N   Set affinity to CPU number N.\n"
    " -t --threads N    Sieve with N threads (default 0: every processor it may use).\n"
    " -v --verbose      Be verbose.\n"
    " -q --quiet        Be quiet.\n"
    " -h --help         Print this help.\n"
    "    --factors-file NAME     Append factors (-f) to NAME, not tvfactors.txt.\n"
    "    --checkpoint-file NAME  Checkpoint (-C) to NAME, not checkpoint.txt.\n"
    "    --log-file NAME         Log to NAME instead of tolvane.log.\n"
    "    --pfgw-stop-on-prime    With -w, have pfgw stop a k at its first prime.\n"
    "    --eta                   Add share of range done and time left to reports.\n"
    "    --status-file NAME      Keep the run's status as a JSON object in NAME.\n"
    "    --chart NAME            Chart rate and terms left by p in SVG file NAME.\n"
    "    --stop-cpu X            Stop at X processor seconds per eliminated term.\n"
    "    --no-factor-lines       Print no factor lines (-f still files every one).\n"
    "    --algebraic             Drop algebraically factored terms (tvalgebraic.txt).\n"
    "    --allow-large           Build a new sieve whose files or memory pass 4 GB.\n"
    "    --version               Print the version and exit.\n"
    "    --split N               Split sieve FILE into N work units in FILE.units/.\n"
    "    --unit I                Sieve work unit I of sieve FILE.\n"
    "    --merge                 Verify the units' factors and remove them from FILE.\n"
    "    --units-status          Report how FILE's work units stand, writing nothing.\n"
    "    --json                  With --units-status, report as one JSON object.\n"
    " SEQUENCE ...      Sieve SEQUENCE of the form \"k*b^n+c\", e.g. \"1396*5^n-1\"\n"
    " FILE ...          Read sequences or resume sieving from FILE.\n";

// Help ends the run before operands are looked at, and the defaults shown
// are fixed text that options given before -h do not change.
TEST(help_text, is_printed_exactly_and_ends_with_status_0) {
  // Both runs share this directory; the help has to come out the same in each.
  temp_dir dir;
  // In the second case -r 5 comes before --help, yet the text must still say "default 60", and
  // x*y, which is not of the form k*b^n+c, must raise no error. The vector type is spelled out
  // because a loop over nested braces could not deduce it.
  for (const auto& args : {std::vector<std::string>{"-h"}, std::vector<std::string>{"-r", "5", "--help", "x*y"}}) {
    const auto r = run(dir, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, expected_help);
    EXPECT_EQ(r.err, "");
  }
}

// An 80-column terminal shows every line whole.
TEST(help_text, fits_80_columns) {
  temp_dir dir;
  const auto r = run(dir, {"-h"});
  std::size_t start = 0;
  for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
}

TEST(help_text, quiet_prints_nothing_at_all) {
  temp_dir dir;
  // Here -q stands before the option it silences; the reverse order is not covered.
  for (const char* asked : {"-h", "--version"}) {
    const auto r = run(dir, {"-q", asked});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // Checked once after the loop: both runs used the same directory, so a log left by either would
  // still be there.
  EXPECT_FALSE(dir.exists("tolvane.log"));
}

// --version prints its one line instead of the banner, before operands are
// looked at and ahead of the help; an option error still comes first.
TEST(version, prints_the_one_line_and_ends_with_status_0) {
  temp_dir dir;
  // "--vers" is the shortest abbreviation that tells --version from --verbose, since "--ver"
  // begins both. The second case also puts -h and a bad operand after it, and the third has an
  // operand ahead of it and a valid option behind.
  for (const auto& args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"--vers", "-h", "x*y"},
                           std::vector<std::string>{"x*y", "--version", "-r", "5"}}) {
    const auto r = run(dir, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "tolvane " TOLVANE_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
  // The malformed value comes after --version and still wins: status 1 and no version line, so
  // options to the right are checked before the version is printed.
  const auto r = run(dir, {"--version", "-r", "x"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: -r x: argument is malformed.\n");
  // Covers all four runs above, the failed one included, as they share the directory.
  EXPECT_FALSE(dir.exists("tolvane.log"));
}

}  // namespace
