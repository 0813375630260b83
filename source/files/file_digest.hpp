// The digest that work-unit records bind files with: the length and the
// 64-bit FNV-1a hash of a file's bytes (offset basis 0xcbf29ce484222325,
// prime 0x100000001b3), written as 16 lower-case hex digits. It tells a
// changed or replaced file from the one recorded; it is no defence against
// a file forged on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct file_digest {
  uint64_t length = 0;
  uint64_t fnv1a = 0xcbf29ce484222325ull;

  void add(std::string_view bytes);
  bool operator==(const file_digest&) const = default;
};

// Adds the bytes of the file at path to digest; false, digest unchanged,
// when there is no such file. Any other failure to read it throws, with the
// system's reason.
bool add_file_to_digest(const std::string& path, file_digest& digest);

std::string hex_digest(uint64_t value);
// 16 hex digits (either case) into value; false for any other text.
bool read_hex_digest(std::string_view text, uint64_t& value);
