// FNV-1a, byte by byte: h = (h XOR byte) * 0x100000001b3 modulo 2^64. The
// file is read in blocks through one descriptor, so a file of any size costs
// one pass and no more memory than a block.
#include "files/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr uint64_t fnv_prime = 0x100000001b3ull;
constexpr std::size_t block_bytes = tuning::file_read_block_bytes;

// Closes the descriptor however the reading ends.
struct descriptor {
  int fd;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void file_digest::add(std::string_view bytes) {
  uint64_t hash = fnv1a;
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * fnv_prime;
  fnv1a = hash;
  length += bytes.size();
}

bool add_file_to_digest(const std::string& path, file_digest& digest) {
  const descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    fatal_error("Could not open file `%s': %s.", path.c_str(), std::strerror(errno));
  }
  file_digest read = digest;
  std::vector<char> block(block_bytes);
  for (;;) {
    const ssize_t got = ::read(file.fd, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal_error("Could not read file `%s': %s.", path.c_str(), std::strerror(errno));
    }
    read.add(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  digest = read;
  return true;
}

std::string hex_digest(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

bool read_hex_digest(std::string_view text, uint64_t& value) {
  if (text.size() != 16) return false;
  uint64_t result = 0;
  for (const char ch : text) {
    int digit = 0;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    else
      return false;
    result = result << 4 | static_cast<uint64_t>(digit);
  }
  value = result;
  return true;
}
