// A fixture that gives each test empty sequence and subsequence tables (its
// own, under the names of their fields),
// default options and a fresh temporary working directory (the log file of
// the removal messages lands there), and restores all of it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "settings/sieve_options.hpp"
#include "messages/messages.hpp"
#include "support/run_binary.hpp"
#include "support/table_names.hpp"

class sequence_state_test : public ::testing::Test,
                            protected test_support::owned_tables,
                            public test_support::table_names {
 protected:
  sequence_state_test() : table_names(static_cast<test_support::owned_tables&>(*this)) {}

  void SetUp() override {
    saved_options_ = options;
    options = sieve_options{};
    reset_tables();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
  }

  void TearDown() override {
    reset_tables();
    options = saved_options_;
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
  }

  // A sequence of base b read from a sieve file with the given terms.
  uint32_t listed_sequence(uint32_t b, uint64_t k, int64_t c, std::initializer_list<uint32_t> terms) {
    check_base(b, "test");
    const uint32_t index = add_sequence(k, c);
    for (uint32_t n : terms) add_term(index, n);
    return index;
  }

  // A subsequence of sequence seq with residue d holding the given m.
  subsequence subsequence_with(uint32_t seq, uint32_t d, std::initializer_list<uint32_t> ms) {
    subsequence sub;
    sub.seq = seq;
    sub.d = d;
    sub.m_bits = bit_array_new(m_max - m_min + 1);
    for (uint32_t m : ms) sub.m_bits.set(m - m_min);
    sub.m_count = static_cast<uint32_t>(ms.size());
    return sub;
  }

  std::string log_text() const { return work_.read(options.log_path); }

  test_support::temp_dir work_;

 private:
  sieve_options saved_options_;
  std::string saved_cwd_;
};
