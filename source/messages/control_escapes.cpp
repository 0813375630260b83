// Control-character escapes. The named escapes of C where it has one, else
// \x and two lower-case hex digits. A backslash is not doubled: names
// without control characters print exactly as they are.
#include "messages/control_escapes.hpp"

namespace {

bool is_control(unsigned char ch) { return ch < 0x20 || ch == 0x7f; }

char named_escape(unsigned char ch) {
  switch (ch) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

}  // namespace

bool has_control_characters(std::string_view text) {
  for (char ch : text)
    if (is_control(static_cast<unsigned char>(ch))) return true;
  return false;
}

std::string escape_control_characters(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (!is_control(byte)) {
      escaped += ch;
    } else if (const char name = named_escape(byte)) {
      escaped += '\\';
      escaped += name;
    } else {
      escaped += "\\x";
      escaped += hex[byte >> 4];
      escaped += hex[byte & 0xf];
    }
  }
  return escaped;
}
