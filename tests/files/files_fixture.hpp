// Fixture for in-process tests of the file readers and writers: runs each
// test in a fresh temporary directory (the writers use fixed names in the
// current directory) and resets every piece of process-wide state they use.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/sieve_options.hpp"
#include "files/input_reader.hpp"
#include "files/record_reader.hpp"
#include "support/run_binary.hpp"
#include "support/run_tables.hpp"

struct listed_sequence {
  uint64_t k;
  int64_t c;
  std::vector<uint32_t> n;
  bool operator==(const listed_sequence&) const = default;
};

inline void PrintTo(const listed_sequence& s, std::ostream* os) {
  *os << s.k << "*b^n" << (s.c < 0 ? "" : "+") << s.c << " {";
  for (uint32_t n : s.n) *os << ' ' << n;
  *os << " }";
}

// The run whose sequences and input state the tests read into and save.
class files_fixture : public ::testing::Test, public test_support::run_table_names {
 protected:

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    reset_state();
  }
  void TearDown() override {
    reset_state();
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }

  void reset_state() {
    reset_tables();
    options = sieve_options{};
    input = input_state{};
  }

  // Loads sequences of base 2 with their terms, as a sieve read from files
  // would be, and splits them into subsequences (quietly).
  void load(const std::vector<listed_sequence>& sequences) {
    const int verbosity = options.verbosity;
    options.verbosity = 0;
    for (const listed_sequence& s : sequences) {
      check_base(2, "test");
      const uint32_t index = add_sequence(s.k, s.c);
      for (uint32_t n : s.n) add_term(index, n);
    }
    check_sequences();
    options.verbosity = verbosity;
  }

  // The sequences and their listed terms as a reader left them.
  std::vector<listed_sequence> table() const {
    std::vector<listed_sequence> result;
    for (const candidate_sequence& s : sequence_table) result.push_back({s.k, s.c, s.n_list});
    return result;
  }

  input_state& input = run.input;
  file_context context = run.files();
  test_support::temp_dir dir_;
  std::string old_cwd_;
};
