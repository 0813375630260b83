// The terms of a sieve through the library without files: terms added one
// by one or by n ranges sieve as a sieve file holding them does on the
// command line; the terms visited are those of the native file written;
// write_file returns the names of exactly the files it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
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

// The native file of a sieve as the terms visited give it.
std::string visited_native_text(const tolvane::sieve& s, uint64_t pmin) {
  std::string text = "pmin=" + std::to_string(pmin) + "\n";
  uint64_t k = 0;
  int64_t c = 0;
  bool first = true;
  s.for_each_term([&](const tolvane::term& t) {
    if (first || t.k != k || t.c != c) text += oracle::sequence_text(t.k, t.b, t.c) + "\n";
    first = false;
    k = t.k;
    c = t.c;
    text += std::to_string(t.n) + "\n";
  });
  return text;
}

TEST(api_terms, added_terms_sieve_as_a_sieve_file_of_them_on_the_command_line) {
  // Per sequence its terms (by name, in the table's order); given to the
  // library in a shuffled order, as
  // single terms and overlapping ranges, some twice.
  const std::map<std::string, std::set<uint32_t>> terms = [] {
    std::map<std::string, std::set<uint32_t>> t;
    for (uint32_t n = 10; n <= 900; ++n) t["3*2^n+1"].insert(n);
    for (uint32_t n = 5; n <= 1500; n += 3) t["5*2^n-1"].insert(n);
    for (uint32_t n : {1u, 2u, 77u, 4000u, 4001u}) t["7*2^n+1"].insert(n);
    return t;
  }();
  std::string file = "pmin=3\n";
  for (const auto& [sequence, ns] : terms) {
    file += sequence + "\n";
    for (const uint32_t n : ns) file += std::to_string(n) + "\n";
  }
  temp_dir cli;
  cli.write("in.txt", file);
  const test_support::run_result result =
      test_support::run(cli, {"-q", "-Z", "-f", "-m", "0", "-p", "3", "-P", "300000", "in.txt"});
  ASSERT_EQ(result.exit_status, 0) << result.err;

  std::mt19937 rng(20240601);
  std::vector<std::pair<std::string, uint32_t>> singles;
  for (const auto& [sequence, ns] : terms)
    for (const uint32_t n : ns) singles.emplace_back(sequence, n);
  std::shuffle(singles.begin(), singles.end(), rng);
  temp_dir api;
  tolvane::sieve s;
  std::vector<std::string> factors;
  s.set_factor_minimum(0);
  s.on_factor([&factors](const tolvane::factor& f) { factors.push_back(factor_line(f)); });
  s.add_terms("3*2^n+1", 400, 900);
  s.add_terms("3*2^n+1", 10, 500);
  s.add_terms("3*2^n+1", 700, 700);
  for (const auto& [sequence, n] : singles)
    if (sequence != "3*2^n+1") s.add_term(sequence, n);
  s.add_term("5*2^n-1", 5);
  EXPECT_EQ(s.sieved_to(), 0u);
  EXPECT_EQ(s.terms_remaining(), singles.size());
  EXPECT_EQ(visited_native_text(s, 3), file);
  EXPECT_EQ(s.run(3, 300000).cause, tolvane::stop_cause::pmax_reached);
  s.write_file(api.file("out.txt"), tolvane::file_format::native);
  EXPECT_EQ(api.read("out.txt"), cli.read("tolvane.out"));
  EXPECT_EQ(factors, lines_of(cli.read("tvfactors.txt")));
}

TEST(api_terms, added_terms_join_those_of_a_file_and_leave_its_depth_untaken) {
  temp_dir dir;
  dir.write("in.txt", "pmin=1000\n3*2^n+1\n10\n20\n30\n");
  tolvane::sieve s;
  s.read_file(dir.file("in.txt"));
  s.add_terms("3*2^n+1", 15, 20);
  s.add_term("9*2^n+1", 40);
  // The added terms were never sieved to the file's pmin.
  EXPECT_EQ(s.sieved_to(), 0u);
  EXPECT_EQ(visited_native_text(s, 3), "pmin=3\n3*2^n+1\n10\n15\n16\n17\n18\n19\n20\n30\n9*2^n+1\n40\n");

  // Without added terms the file's pmin is the depth, as before.
  tolvane::sieve read_only;
  read_only.read_file(dir.file("in.txt"));
  EXPECT_EQ(read_only.sieved_to(), 1000u);
}

TEST(api_terms, added_terms_that_cannot_be_held_are_refused) {
  EXPECT_EQ(thrown_error([] { tolvane::sieve().add_term("3*2^n+1", 4294967295u); }),
            "A term's n must be below 4294967295, not 4294967295.");
  EXPECT_EQ(thrown_error([] { tolvane::sieve().add_terms("3*2^n+1", 5, 4); }),
            "The n range of added terms cannot run from 5 down to 4.");
  EXPECT_EQ(thrown_error([] { tolvane::sieve().add_term("3*2^m+1", 5); }),
            thrown_error([] { tolvane::sieve().add_sequence("3*2^m+1"); }));
  {
    // Counted before a list is built: no 32 GB of terms are made first.
    tolvane::sieve s;
    s.add_terms("3*2^n+1", 0, 4294967294u);
    s.add_terms("5*2^n+1", 0, 4294967294u);
    EXPECT_EQ(thrown_error([&] { (void)s.terms_remaining(); }),
              "Too many terms: 2 sequences hold 8589934590 terms, more than the limit of 4294967295 terms.");
  }
  {
    tolvane::sieve s;
    s.add_sequence("3*2^n+1");
    s.set_n_range(1, 10);
    s.add_term("5*2^n+1", 3);
    EXPECT_EQ(test_support::error_line([&] { (void)s.terms_remaining(); }),
              "ERROR: cannot accept new candidate sequences in to an existing sieve.\n"
              "ERROR: 3*2^n+1 comes without terms, but 5*2^n+1 has terms from a sieve file.\n");
  }
  tolvane::sieve s;
  s.add_term("3*2^n+1", 3);
  EXPECT_EQ(s.terms_remaining(), 1u);
  EXPECT_EQ(thrown_error([&] { s.add_term("3*2^n+1", 4); }),
            "Adding a term must come before the sieve is first run, counted or written.");
}

TEST(api_terms, the_terms_visited_are_those_of_the_native_file_written) {
  for (const uint32_t seed : {11u, 12u, 13u}) {
    const sieve_case sc = random_case(seed);
    SCOPED_TRACE(describe(sc, 1));
    temp_dir dir;
    tolvane::sieve s;
    std::vector<std::string> factors;
    set_up(s, sc, factors);
    EXPECT_EQ(visited_native_text(s, 3), [&] {
      s.write_file(dir.file("before.out"), tolvane::file_format::native);
      return dir.read("before.out");
    }());
    const tolvane::run_outcome end = s.run(sc.pmin, sc.pmax);
    s.write_file(dir.file("after.out"), tolvane::file_format::native);
    EXPECT_EQ(visited_native_text(s, end.resume_p), dir.read("after.out"));
    // Read back, the sieve is split into subsequences, whose terms the
    // visit merges into increasing n again.
    tolvane::sieve read;
    read.read_file(dir.file("after.out"));
    EXPECT_EQ(visited_native_text(read, end.resume_p), dir.read("after.out"));
    read.run(end.resume_p, end.resume_p + 100000);
    read.write_file(dir.file("later.out"), tolvane::file_format::native);
    EXPECT_EQ(visited_native_text(read, end.resume_p + 100000), dir.read("later.out"));
  }
}

TEST(api_formats, write_file_returns_the_names_of_the_files_it_wrote) {
  sieve_case sc;
  sc.seqs = {{3, 1}, {5, -1}, {1, 3}, {7, 1}};
  sc.nmax = 300;
  const tolvane::file_format formats[] = {tolvane::file_format::native, tolvane::file_format::newpgen,
                                          tolvane::file_format::prp, tolvane::file_format::abc,
                                          tolvane::file_format::abcd};
  tolvane::sieve s;
  for (const sequence& q : sc.seqs) s.add_sequence(oracle::sequence_text(q.k, sc.b, q.c));
  s.set_n_range(sc.nmin, sc.nmax);
  s.run(3, 100000);
  for (const tolvane::file_format format : formats) {
    temp_dir dir;
    const std::string path = format == tolvane::file_format::native ? dir.file("sieve.txt") : dir.path();
    const std::vector<std::string> names = s.write_file(path, format);
    std::vector<std::string> expected;
    for (const auto& [name, content] : directory_files(dir.path())) expected.push_back(dir.file(name));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected) << static_cast<int>(format);
    EXPECT_EQ(names.size(), format == tolvane::file_format::newpgen ? 4u
                            : format == tolvane::file_format::prp   ? 3u  // +1, -1, and k = 1
                                                                    : 1u);
  }
  // In the current directory the names are those of the directory.
  temp_dir here;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(here.path());
  const std::vector<std::string> names = s.write_file("", tolvane::file_format::abcd);
  std::filesystem::current_path(previous);
  EXPECT_EQ(names, std::vector<std::string>{"tv_2.abcd"});
  EXPECT_TRUE(here.exists("tv_2.abcd"));
}

}  // namespace
