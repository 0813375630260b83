// The size of a new sieve before it is built, and the refusal of one that
// passes 4 GB unless --allow-large asks for it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/new_sieve_size.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"
#include "settings/sieve_options.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

sequence_list base_2(const std::vector<sequence_key>& keys) {
  sequence_list sequences;
  sequences.check_base(2, "test");
  sequences.add_sequences(keys);
  return sequences;
}

sieve_options range(uint32_t nmin, uint32_t nmax, uint64_t pmin, uint64_t pmax) {
  sieve_options options;
  options.nmin = nmin;
  options.nmax = nmax;
  options.pmin = pmin;
  options.pmax = pmax;
  options.output = "tolvane.out";
  return options;
}

// 2 e^-gamma / ln x: the share of terms left at x by Mertens' theorem.
double mertens_share(double x) { return 1.1229189671337703 / std::log(x); }

TEST(new_sieve_size, estimates_the_bit_arrays_and_the_lines_of_every_format) {
  const sequence_list one = base_2({{3, 1}});
  // n 0..999: 1000 terms, 32 words and a sentinel, twice; up to p = 3 every
  // term is left, on a line "999\n" at most.
  new_sieve_size size = estimate_new_sieve_size(one, range(0, 999, 0, 3));
  EXPECT_EQ(size.terms, 1000u);
  EXPECT_EQ(size.memory_bytes, 2u * 33 * 4);
  EXPECT_EQ(size.file_bytes, 4000u);
  EXPECT_EQ(size.p, 3u);

  // Every format: "999\n", "12345 999\n" (NewPGen and PRP), "12345 999 -1\n"
  // and an ABCD difference no longer than n.
  sieve_options all = range(0, 999, 0, 3);
  all.newpgen = all.prp = all.pfgw = all.abcd = true;
  EXPECT_EQ(estimate_new_sieve_size(base_2({{12345, -1}}), all).file_bytes, 1000u * (4 + 10 + 10 + 13 + 4));
  // NewPGen lines of k = 1 give |c|.
  all.pfgw = all.abcd = false;
  all.output = nullptr;
  EXPECT_EQ(estimate_new_sieve_size(base_2({{1, -12345}}), all).file_bytes, 1000u * 20);

  // The share left at pmax, divided by the share left at pmin.
  size = estimate_new_sieve_size(one, range(1, 1000000, 0, 1000000000000ull));
  EXPECT_NEAR(static_cast<double>(size.file_bytes), 1e6 * mertens_share(1e12) * 8, 2);
  size = estimate_new_sieve_size(one, range(1, 1000000, 1000000, 1000000000000ull));
  EXPECT_NEAR(static_cast<double>(size.file_bytes), 1e6 * 0.5 * 8, 2);
  // Without pmax, the one the driver chooses.
  EXPECT_EQ(estimate_new_sieve_size(one, range(1, 10, 0, 0)).p, 4000000000003ull);
}

TEST(new_sieve_size, refuses_only_a_sieve_above_4_gb_unless_allowed) {
  sieve_options settings;
  std::vector<std::string> lines;
  console out(settings);
  out.set_sink(
      [](void* context, message_stream, const char* text, bool) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
      },
      &lines);
  // An ordinary big campaign: 100 sequences, n up to 10^7, sieved to 10^12.
  std::vector<sequence_key> hundred;
  for (uint64_t k = 1; k < 200; k += 2) hundred.push_back({k, 1});
  const sequence_list campaign = base_2(hundred);
  check_new_sieve_size(campaign, range(1, 10000000, 0, 1000000000000ull), false, out);
  EXPECT_EQ(lines, std::vector<std::string>{});

  const sequence_list one = base_2({{3, 1}});
  const sieve_options huge = range(0, 4294967294u, 0, 1000);
  EXPECT_EQ(test_support::thrown_error([&] { check_new_sieve_size(one, huge, false, out); }),
            "The new sieve of 4294967295 terms would take about 1.1 GB of memory, and its files about 7.7 GB at "
            "p=1000, more than 4.0 GB; give --allow-large to build it.");
  check_new_sieve_size(one, huge, true, out);
  EXPECT_EQ(lines, std::vector<std::string>{"The new sieve of 4294967295 terms takes about 1.1 GB of memory, and its "
                                            "files about 7.7 GB at p=1000."});
  // The files alone: every format, few enough terms for 1 GB of memory.
  sieve_options formats = range(1, 200000000, 0, 5);
  formats.pfgw = formats.abcd = true;
  EXPECT_EQ(test_support::thrown_error(
                [&] { check_new_sieve_size(base_2({{1000000007, -1000000009}}), formats, false, out); }),
            "The new sieve of 200000000 terms would take about 50.0 MB of memory, and its files about 7.4 GB at "
            "p=5, more than 4.0 GB; give --allow-large to build it.");
}

// The reported case, through the program: refused at once, under an
// address-space limit that the sieve's bit arrays alone would pass, with
// nothing written; with --allow-large it goes on to build them (and runs
// out of that memory).
TEST(new_sieve_size, the_program_refuses_before_building_or_writing) {
  const std::vector<std::string> args = {"-Z", "-N", "4294967294", "-P", "1e3", "3*2^n+1"};
  std::vector<test_support::resource_limit> limits;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  limits.push_back({RLIMIT_AS, uint64_t{256} << 20});
#endif
  temp_dir dir;
  const auto refused = run(dir, args, {}, limits);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n");
  EXPECT_EQ(refused.err,
            "ERROR: The new sieve of 4294967295 terms would take about 1.1 GB of memory, and its files about 7.7 GB "
            "at p=1000, more than 4.0 GB; give --allow-large to build it.\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  if (limits.empty()) GTEST_SKIP() << "the sanitizers' shadow memory exceeds the address-space limit used here";
  std::vector<std::string> allowed_args = args;
  allowed_args.push_back("--allow-large");
  const auto allowed = run(dir, allowed_args, {}, limits);
  EXPECT_EQ(allowed.exit_status, 1);
  EXPECT_EQ(allowed.out,
            "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n"
            "The new sieve of 4294967295 terms takes about 1.1 GB of memory, and its files about 7.7 GB at p=1000.\n");
  EXPECT_EQ(allowed.err.substr(0, 22), "ERROR: malloc failed.\n");
}

}  // namespace
