// Control characters in message text, written as C escapes (\n, \t, \x1b,
// ...), so that a name or a line of a file printed in a message can never
// start a line of its own or drive the terminal. Text without control
// characters is left as it is, other bytes (UTF-8 included) too.
#pragma once

#include <string>
#include <string_view>

// True when text holds a byte below 0x20 or 0x7f.
bool has_control_characters(std::string_view text);
// text with each such byte replaced by its escape.
std::string escape_control_characters(std::string_view text);
