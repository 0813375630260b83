// The baby-step hashtable: its size for a number of baby steps and a
// density, insertion and look-up through colliding slots, and clearing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>

#include "support/thrown_error.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/hashtable.hpp"

namespace {

constexpr uint64_t random_seed = 4242;

// Verbose output on, density as each test sets it.
class hashtable_test : public testing::Test {
 protected:
  void SetUp() override { options.verbosity = 2; }
  void TearDown() override { hashtable_destroy(table_); }
  std::string create(uint32_t m) {
    testing::internal::CaptureStdout();
    hashtable_create(table_, m, options.hashtable_density, out);
    return testing::internal::GetCapturedStdout();
  }
  sieve_options options;
  const console out{options};
  bsgs_hashtable table_;
};

TEST_F(hashtable_test, size_follows_elements_and_density) {
  const struct {
    uint32_t m;
    double density;
    uint32_t elements, slots;
    const char* message;
  } cases[] = {
      {0, 0.65, 8, 1024, "Using a hashtable of 1024 short elements (maximum density 0.01)\n"},
      {3, 0.65, 8, 1024, "Using a hashtable of 1024 short elements (maximum density 0.01)\n"},
      {665, 0.65, 665, 1024, "Using a hashtable of 1024 short elements (maximum density 0.65)\n"},
      {666, 0.65, 666, 2048, "Using a hashtable of 2048 short elements (maximum density 0.33)\n"},
      {1331, 0.65, 1331, 2048, "Using a hashtable of 2048 short elements (maximum density 0.65)\n"},
      {1332, 0.65, 1332, 4096, "Using a hashtable of 4096 short elements (maximum density 0.33)\n"},
      {32767, 0.65, 32767, 65536, "Using a hashtable of 65536 short elements (maximum density 0.50)\n"},
      {6000, 2.0, 6000, 4096, "Using a hashtable of 4096 short elements (maximum density 1.46)\n"},
      {2048, 1.0, 2048, 2048, "Using a hashtable of 2048 short elements (maximum density 1.00)\n"},
      {100, 1e-3, 100, 131072, "Using a hashtable of 131072 short elements (maximum density 0.00)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << " density " << c.density);
    options.hashtable_density = c.density;
    EXPECT_EQ(create(c.m), c.message);
    EXPECT_EQ(table_.element_limit, c.elements);
    EXPECT_EQ(table_.slot_count, c.slots);
    EXPECT_EQ(table_.slot_mask, c.slots - 1);
    EXPECT_EQ(table_.empty_marker, c.elements);
    EXPECT_EQ(table_.slots.size() % 4, 0u);
    ASSERT_EQ(table_.values.size(), c.elements + 1u);
    EXPECT_EQ(table_.values[c.elements], ~0ull);
    // A fresh table finds nothing, not even the zero residue.
    EXPECT_EQ(table_.lookup(0), hashtable_none);
    hashtable_destroy(table_);
    EXPECT_EQ(table_.slot_count, 0u);
  }
}

TEST_F(hashtable_test, quiet_below_verbose_output) {
  options.verbosity = 1;
  EXPECT_EQ(create(100), "");
}

TEST(hashtable_limits, refuses_sizes_it_cannot_index) {
  sieve_options options;
  const console out(options);
  bsgs_hashtable table;
  options.hashtable_density = 1e-6;  // 32767 / 1e-6 needs more than 2^31 slots
  EXPECT_ERROR_LINE(hashtable_create(table, 32767, options.hashtable_density, out), "^ERROR: ");
  options.hashtable_density = 0.65;
  EXPECT_ERROR_LINE(hashtable_create(table, 32768, options.hashtable_density, out), "^ERROR: ");
}

// Residues that share their low bits land in one slot and go through the
// chain; residues that differ only above bit 31 share the hash too.
TEST_F(hashtable_test, colliding_residues_are_each_found_at_their_index) {
  create(100);
  const uint64_t base = 12345;
  const uint64_t stride = table_.slot_count;
  table_.clear();
  for (uint32_t i = 0; i < 40; ++i) table_.insert(base + i * stride, i);
  table_.insert(base + (1ull << 32), 40);
  table_.insert(base + (1ull << 40), 41);
  table_.insert(base + 1, 42);  // a neighbour slot, alone

  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(table_.lookup(base + i * stride), i);
  EXPECT_EQ(table_.lookup(base + (1ull << 32)), 40u);
  EXPECT_EQ(table_.lookup(base + (1ull << 40)), 41u);
  EXPECT_EQ(table_.lookup(base + 1), 42u);
  // Same slot, never inserted: the whole chain is walked to its end.
  EXPECT_EQ(table_.lookup(base + 40 * stride), hashtable_none);
  EXPECT_EQ(table_.lookup(base + (1ull << 33)), hashtable_none);
  EXPECT_EQ(table_.lookup(base + 1 + stride), hashtable_none);
  EXPECT_EQ(table_.lookup(base + 2), hashtable_none);

  // Two in a slot: the first inserted is the last of the chain.
  table_.clear();
  table_.insert(7, 0);
  table_.insert(7 + stride, 1);
  EXPECT_EQ(table_.lookup(7), 0u);
  EXPECT_EQ(table_.lookup(7 + stride), 1u);
  EXPECT_EQ(table_.lookup(7 + 2 * stride), hashtable_none);
}

// A clear after few insertions resets only their slots, after many all of
// them; either way nothing of the previous fill is found again, colliding
// residues included, and a refill finds only its own.
TEST_F(hashtable_test, clear_forgets_every_residue) {
  create(1000);
  const uint64_t stride = table_.slot_count;
  for (const uint32_t fill : {1u, 5u, 100u, 1000u}) {
    SCOPED_TRACE(testing::Message() << "fill " << fill);
    table_.clear();
    // Every fourth residue shares the slot of the one before.
    auto residue = [&](uint32_t i) { return i % 4 == 3 ? 3 * (i - 1) + 1 + stride : 3 * uint64_t{i} + 1; };
    for (uint32_t i = 0; i < fill; ++i) table_.insert(residue(i), i);
    ASSERT_EQ(table_.lookup(residue(fill - 1)), fill - 1);
    table_.clear();
    for (uint32_t i = 0; i < fill; ++i) ASSERT_EQ(table_.lookup(residue(i)), hashtable_none) << i;
    for (uint32_t s = 0; s < table_.slot_count; ++s) ASSERT_EQ(table_.slots[s], table_.empty_marker) << s;
    // Refilled with other residues, only the new ones are found.
    for (uint32_t i = 0; i < 10; ++i) table_.insert(3 * i + 2, i);
    EXPECT_EQ(table_.lookup(5), 1u);
    EXPECT_EQ(table_.lookup(4), hashtable_none);
  }
}

// A full table of random residues below 2^51 (and, as the small-prime step
// stores them, below 2^32) agrees with a reference map, for stored and for
// absent residues, over two primes' worth of refills.
TEST_F(hashtable_test, full_table_agrees_with_reference_map) {
  std::mt19937_64 random(random_seed);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed);
  create(hashtable_max_elements);
  for (const uint64_t bound : {1ull << 51, 1ull << 32}) {
    table_.clear();
    std::unordered_map<uint64_t, uint32_t> reference;
    for (uint32_t i = 0; i < hashtable_max_elements; ++i) {
      uint64_t x;
      do x = random() % bound;
      while (reference.count(x));
      reference[x] = i;
      table_.insert(x, i);
    }
    for (const auto& [x, i] : reference) ASSERT_EQ(table_.lookup(x), i) << x;
    for (int k = 0; k < 100000; ++k) {
      const uint64_t x = random() % bound;
      const auto found = reference.find(x);
      ASSERT_EQ(table_.lookup(x), found == reference.end() ? hashtable_none : found->second) << x;
    }
  }
}

}  // namespace
