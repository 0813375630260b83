// Every file format through write_file against the command line with the
// matching output option: the same files, by name and byte for byte, and
// nothing else in the directory (no lock file, no log). Each format read
// back with read_file gives the native file of the sieve again. A sieve the
// program refuses to write in a format, the library refuses with the same
// error.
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

struct format_case {
  tolvane::file_format format;
  const char* option;
  const char* suffix;  // of the files the format writes
};

const format_case formats[] = {
    {tolvane::file_format::newpgen, "-g", ".npg"},
    {tolvane::file_format::prp, "-G", ".prp"},
    {tolvane::file_format::abc, "-w", ".pfgw"},
    {tolvane::file_format::abcd, "-a", ".abcd"},
};

// Sequences of every kind the formats tell apart: +1 and -1 with k > 1,
// k = 1 with |c| > 1, two k of one kind, a k that is a power of b.
sieve_case mixed_case() {
  sieve_case sc;
  sc.b = 2;
  sc.seqs = {{3, 1}, {5, -1}, {1, 3}, {7, 1}, {1, -5}, {9, -1}, {8, 1}};
  sc.nmin = 10;
  sc.nmax = 300 + 100 * range_scale;
  sc.pmax = 300000;
  return sc;
}

TEST(api_formats, every_format_writes_the_files_of_the_command_line) {
  const sieve_case sc = mixed_case();
  temp_dir native_cli;
  const cli_outcome native = run_cli(native_cli, cli_arguments(sc, 1));
  ASSERT_EQ(native.result.exit_status, 0) << native.result.err;
  ASSERT_NE(native.sieve_file.find('\n'), native.sieve_file.size() - 1) << "no term left to write";

  std::map<tolvane::file_format, std::string> api_dirs;
  temp_dir api_root;
  {
    tolvane::sieve s;
    std::vector<std::string> factors;
    set_up(s, sc, factors);
    s.run(sc.pmin, sc.pmax);
    for (const format_case& fc : formats) {
      const std::string dir = api_root.file(fc.suffix + 1);
      std::filesystem::create_directory(dir);
      s.write_file(dir, fc.format);
      api_dirs[fc.format] = dir;
    }
  }

  for (const format_case& fc : formats) {
    SCOPED_TRACE(describe(cli_arguments(sc, 1, {fc.option})));
    temp_dir cli_dir;
    const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, 1, {fc.option}));
    ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;
    const auto expected = files_ending_in(cli_dir.path(), {fc.suffix});
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(directory_files(api_dirs[fc.format]), expected);

    // Read back, file by file, the sieve is the one written.
    temp_dir back;
    {
      tolvane::sieve s;
      for (const auto& [name, content] : expected) s.read_file(api_dirs[fc.format] + "/" + name);
      s.write_file(back.file("back.out"), tolvane::file_format::native);
    }
    EXPECT_EQ(back.read("back.out"), native.sieve_file);
  }
}

// The native format into a named file, replacing one that is there.
TEST(api_formats, the_native_file_replaces_an_old_one_whole) {
  const sieve_case sc = mixed_case();
  temp_dir cli_dir, api_dir;
  const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, 1));
  ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;
  api_dir.write("sieve.out", std::string(100000, 'x'));
  {
    tolvane::sieve s;
    std::vector<std::string> factors;
    set_up(s, sc, factors);
    s.run(sc.pmin, sc.pmax);
    s.write_file(api_dir.file("sieve.out"), tolvane::file_format::native);
  }
  EXPECT_EQ(directory_files(api_dir.path()), (std::map<std::string, std::string>{{"sieve.out", cli.sieve_file}}));
}

// NewPGen and PRP files hold k*b^n+1, k*b^n-1 or b^n+c only.
TEST(api_formats, a_sequence_the_format_cannot_hold_is_refused_as_by_the_command_line) {
  sieve_case sc;
  sc.b = 2;
  sc.seqs = {{3, 1}, {3, 5}};
  sc.nmin = 10;
  sc.nmax = 100;
  sc.pmax = 1000;
  for (const format_case& fc : formats) {
    if (fc.format != tolvane::file_format::newpgen && fc.format != tolvane::file_format::prp) continue;
    SCOPED_TRACE(describe(cli_arguments(sc, 1, {fc.option})));
    temp_dir cli_dir, api_dir;
    const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, 1, {fc.option}));
    ASSERT_EQ(cli.result.exit_status, 1);
    std::vector<std::string> factors;
    EXPECT_EQ(test_support::error_line([&] {
                tolvane::sieve s;
                set_up(s, sc, factors);
                s.run(sc.pmin, sc.pmax);
                s.write_file(api_dir.path(), fc.format);
              }),
              cli.result.err);
    EXPECT_TRUE(directory_files(api_dir.path()).empty());
  }
}

// A list of sequences, one a line, read as the program reads it.
TEST(api_formats, a_list_of_sequences_read_from_a_file_sieves_as_the_command_line) {
  sieve_case sc = mixed_case();
  sc.minimum = 1000;
  std::string list;
  for (const std::string& t : sequence_texts(sc)) list += t + "\n";
  temp_dir cli_dir, api_dir;
  cli_dir.write("list.txt", list);
  api_dir.write("list.txt", list);
  const std::vector<std::string> args = {"-q", "-Z", "-f", "-m", u64(sc.minimum), "-n", std::to_string(sc.nmin),
                                         "-N", std::to_string(sc.nmax), "-P", u64(sc.pmax), "list.txt"};
  const cli_outcome cli = run_cli(cli_dir, args);
  ASSERT_EQ(cli.result.exit_status, 0) << describe(args) << "\n" << cli.result.err;
  std::vector<std::string> factors;
  {
    tolvane::sieve s;
    s.read_file(api_dir.file("list.txt"));
    s.set_n_range(sc.nmin, sc.nmax);
    s.set_factor_minimum(sc.minimum);
    s.on_factor([&factors](const tolvane::factor& f) { factors.push_back(factor_line(f)); });
    s.run(sc.pmin, sc.pmax);
    s.write_file(api_dir.file("api.out"), tolvane::file_format::native);
  }
  EXPECT_EQ(api_dir.read("api.out"), cli.sieve_file);
  EXPECT_EQ(factors, lines_of(cli.factors_file));
  EXPECT_FALSE(factors.empty());
}

// A factors file read after a sieve file takes the terms it names out of the
// sieve before it is first counted, as the program does with both operands;
// a false line, or one of a sequence the sieve lacks, throws the program's
// error; and lines read by a sieve that was never counted do not reach the
// next one.
TEST(api_formats, a_factors_file_read_beside_a_sieve_file_removes_its_terms_as_the_command_line_does) {
  temp_dir dir;
  ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "-n", "1", "-N", "3000", "-P", "1000", "-o", "sieve.txt", "3*2^n-1",
                                    "5*2^n+1", "1*2^n+3"})
                .exit_status,
            0);
  const auto factored = test_support::run(dir, {"-q", "-Z", "-f", "-m", "0", "-P", "300000", "-o", "sieved.txt",
                                                "sieve.txt"});
  ASSERT_EQ(factored.exit_status, 0) << factored.err;
  const auto cli = test_support::run(dir, {"-q", "-Z", "-P", "1000", "-o", "cli.txt", "sieve.txt", "tvfactors.txt"});
  ASSERT_EQ(cli.exit_status, 0) << cli.err;
  ASSERT_EQ(oracle::parse_native_file(dir.read("cli.txt")).terms, oracle::parse_native_file(dir.read("sieved.txt")).terms);

  uint64_t all_terms = 0;
  {
    tolvane::sieve s;
    s.read_file(dir.file("sieve.txt"));
    all_terms = s.terms_remaining();
  }
  {
    tolvane::sieve s;
    s.read_file(dir.file("sieve.txt"));
    s.read_file(dir.file("tvfactors.txt"));
    uint64_t left = 0;
    for (const auto& [header, ns] : oracle::parse_native_file(dir.read("sieved.txt")).terms) left += ns.size();
    EXPECT_EQ(s.terms_remaining(), left);
    EXPECT_LT(left, all_terms);
    s.write_file(dir.file("api.txt"), tolvane::file_format::native);
    EXPECT_EQ(dir.read("api.txt"), dir.read("cli.txt"));
  }
  {
    tolvane::sieve s;
    s.read_file(dir.file("sieve.txt"));
    s.read_file(dir.file("tvfactors.txt"));
  }
  {
    tolvane::sieve s;
    s.read_file(dir.file("sieve.txt"));
    EXPECT_EQ(s.terms_remaining(), all_terms) << "the lines of the sieve before were applied to this one";
  }

  const struct {
    const char* line;
    std::string error;
  } refused[] = {
      {"7 | 3*2^5-1\n", "7 does not divide 3*2^5-1"},
      {"13 | 19*2^1+1\n", "the sequence 19*2^n+1 is not in the sieve"},
  };
  for (const auto& r : refused) {
    dir.write("bad.txt", r.line);
    tolvane::sieve s;
    s.read_file(dir.file("sieve.txt"));
    EXPECT_EQ(test_support::thrown_error([&] {
                s.read_file(dir.file("bad.txt"));
                (void)s.terms_remaining();
              }),
              "Line 1 of factors file `" + dir.file("bad.txt") + "': " + r.error + ".");
  }
}

}  // namespace
