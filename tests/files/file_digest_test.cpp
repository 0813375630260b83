// The digest of the done records: FNV-1a's published values, a file read in
// blocks giving the digest of its bytes, and the hex form read back strictly.
#include "files/file_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/run_binary.hpp"

namespace {

TEST(file_digest, gives_the_published_fnv1a_values) {
  const struct {
    const char* bytes;
    uint64_t fnv1a;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},  // the offset basis
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
  };
  for (const auto& c : cases) {
    file_digest digest;
    digest.add(c.bytes);
    EXPECT_EQ(digest.fnv1a, c.fnv1a) << c.bytes;
    EXPECT_EQ(digest.length, std::string(c.bytes).size());
  }
}

TEST(file_digest, of_a_file_is_that_of_its_bytes_across_blocks) {
  test_support::temp_dir dir;
  std::string bytes;
  for (uint32_t i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i * 2654435761u) + '\n';
  bytes += std::string(3, '\0');
  dir.write("f", bytes);
  file_digest whole, read;
  whole.add(bytes);
  ASSERT_TRUE(add_file_to_digest(dir.file("f"), read));
  EXPECT_EQ(read, whole);
  file_digest missing;
  EXPECT_FALSE(add_file_to_digest(dir.file("none"), missing));
  EXPECT_EQ(missing, file_digest{});
  EXPECT_THROW(add_file_to_digest(dir.path(), missing), std::exception) << "a directory cannot be read";
}

TEST(file_digest, hex_form_is_sixteen_digits_read_back_strictly) {
  EXPECT_EQ(hex_digest(0x00000000000000abull), "00000000000000ab");
  uint64_t value = 0;
  ASSERT_TRUE(read_hex_digest("85944171F73967e8", value));
  EXPECT_EQ(value, 0x85944171f73967e8ull);
  for (const char* bad : {"", "85944171f73967e", "85944171f73967e80", "85944171f73967eg", "+5944171f73967e8"})
    EXPECT_FALSE(read_hex_digest(bad, value)) << bad;
}

}  // namespace
