// Bounded randomized robustness of the readers through the real binary:
// garbage, truncated and mutated sieve files, huge numbers and overlong
// lines must end each run with exit status 0 or, with an "ERROR: " line,
// 1; never a crash, a hang or a silent failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

// Each sample must stay non-empty, since make_input takes a random number modulo its size.
const std::vector<std::string> samples = {
    "3*2^n+1\n5*2^n-1\n",
    "pmin=5\n3*2^n+1\n4\n18\n2^n-3\n17\n25\n",
    "5:P:1:2:257\n3 10\n5 11\n3 12\n",
    "5:M:1:2:32770\n7 5\n7 9\n",
    "ABC $a*2^$b$c // Sieved to 5 with tolvane\n3 10 +1\n5 11 -1\n3 12 +1\n",
    "ABCD 3*2^$a+1 [10] // Sieved to 5 with tolvane\n2\n8\nABCD 5*2^$a-1 [11]\n",
};

// Values on both sides of a limit: 18446744073709551615 is the largest 64-bit unsigned number and
// the next one no longer fits; 4294967294 to 4294967296 do the same around 32 bits.
const std::vector<std::string> odd_fields = {
    "18446744073709551615", "18446744073709551616", "99999999999999999999999", "-1", "-9223372036854775808",
    "4294967294", "4294967295", "4294967296", "0", "+", "$a", "#", ":", "\t", std::string(400, '9'),
    std::string(300, ' ') + "x",
};

// About one byte in 16 may have any value, NUL included; the rest come from characters the formats
// use, so that garbage also resembles fields and headers.
std::string random_bytes(std::mt19937_64& rng, std::size_t length) {
  static const std::string alphabet = "0123456789+-*^$:#[]/ \t\r\nABCDPMabcnpmi=\v\f";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (rng() % 16 == 0)
      text += static_cast<char>(rng() % 256);
    else
      text += alphabet[rng() % alphabet.size()];
  }
  return text;
}

std::string make_input(std::mt19937_64& rng) {
  const std::string& sample = samples[rng() % samples.size()];
  switch (rng() % 4) {
    case 0:
      return random_bytes(rng, rng() % 600);
    case 1:
      // The + 1 lets the cut range from an empty file to the whole, unchanged sample.
      return sample.substr(0, rng() % (sample.size() + 1));
    case 2: {  // one field or line replaced by something odd
      std::string text = sample;
      const std::size_t at = rng() % text.size();
      const std::size_t length = rng() % 6;
      // A length of 0 inserts without removing anything. The length is clipped at the end of the
      // text: in the 16-byte first sample, at 14 with length 5 removes 2 bytes.
      text.replace(at, std::min(length, text.size() - at), odd_fields[rng() % odd_fields.size()]);
      return text;
    }
    default: {  // a few bytes mutated
      std::string text = sample;
      // One to three bytes change, but positions may repeat and a byte may be replaced by itself.
      for (int i = 0, count = 1 + static_cast<int>(rng() % 3); i < count; ++i)
        text[rng() % text.size()] = static_cast<char>(rng() % 256);
      return text;
    }
  }
}

TEST(input_robustness, every_run_ends_cleanly) {
  const uint64_t seed = 0x5eed2024u;
  std::cout << "input_robustness seed " << seed << "\n";
  // One generator serves all the runs, so run 57 gets its input only after the draws of runs 0 to
  // 56.
  std::mt19937_64 rng(seed);
  temp_dir dir;
  int accepted = 0;
  for (int run_index = 0; run_index < 200; ++run_index) {
    const std::string input = make_input(rng);
    dir.write("in", input);
    const auto result = run(dir, {"-q", "-n", "1", "-N", "60", "-P", "1000", "in"});
    SCOPED_TRACE(testing::Message() << "run " << run_index << ", input:\n" << input);
    ASSERT_EQ(result.signal, 0);
    ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.exit_status;
    if (result.exit_status == 1) {
      ASSERT_NE(result.err.find("ERROR: "), std::string::npos) << result.err;
    } else {
      // Counted for the printed summary only; no share of accepted inputs is required.
      ++accepted;
    }
  }
  std::cout << "input_robustness: " << accepted << " of 200 inputs accepted\n";
}

}  // namespace
