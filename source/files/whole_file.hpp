// Small files read or replaced whole: the status file, the chart and its
// history, the work units' manifest, the copy of the sieve as split, the
// done records and a grid client's outputs. A file is replaced as the sieve
// files are, by a temporary file that takes its place only once complete.
#pragma once

#include <string>
#include <string_view>

#include "messages/messages.hpp"

// Whether a failed replacement is told on the console (output_file's
// warning, with the system's reason) or left to the caller.
enum class replace_failure { warned, quiet };

// Replaces the file path with text; 0, or the errno of the step that
// failed, with the old file as it was.
int replace_whole_file(const console& out, const char* path, std::string_view text, replace_failure told);

enum class whole_file_read { read, not_opened, not_read };

// The whole content of the file path in text. On a failure (a missing file
// among the reasons it cannot be opened) errno holds the system's reason.
whole_file_read read_whole_file(const char* path, std::string& text);
