#include "files/whole_file.hpp"

#include <cerrno>
#include <cstdio>

#include "files/file_io.hpp"

// A write that falls short leaves the stream's error set, which commit
// reports (when warned) and answers by removing the temporary file.
int replace_whole_file(const console& out, const char* path, std::string_view text, replace_failure told) {
  output_file file(out);
  if (told == replace_failure::quiet) file.keep_quiet();
  if (!file.open(path)) return file.error();
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
  const int write_error = errno != 0 ? errno : EIO;
  if (!file.commit()) return file.error();
  return written ? 0 : write_error;
}

whole_file_read read_whole_file(const char* path, std::string& text) {
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return whole_file_read::not_opened;
  text.clear();
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) != 0) text.append(buffer, got);
  const int error = std::ferror(stream) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(stream);
  if (error == 0) return whole_file_read::read;
  errno = error;
  return whole_file_read::not_read;
}
