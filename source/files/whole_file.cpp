#include "files/whole_file.hpp"

#include <cerrno>
#include <cstdio>

#include "files/file_io.hpp"

int replace_whole_file(const console& out, const char* path, std::string_view text) {
  output_file file(out);
  file.keep_quiet();
  if (!file.open(path)) return file.error();
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) return errno != 0 ? errno : EIO;
  return file.commit() ? 0 : file.error();
}

bool read_whole_file(const char* path, std::string& text) {
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  text.clear();
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) != 0) text.append(buffer, got);
  const bool ok = std::ferror(stream) == 0;
  std::fclose(stream);
  return ok;
}
