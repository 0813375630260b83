// Small files a run rewrites whole and that nothing else depends on (the
// status file, the chart, the chart's history): written as the sieve files
// are, to a temporary file that replaces the old one only once complete, but
// without a message, so that the caller decides how often a failure is told.
#pragma once

#include <string>
#include <string_view>

#include "messages/messages.hpp"

// Replaces the file path with text (see output_file, which is given out but
// tells nothing on it); 0, or the errno of the step that failed, with the
// old file as it was.
int replace_whole_file(const console& out, const char* path, std::string_view text);

// The whole content of the file path; false when it cannot be read (a
// missing file among those reasons).
bool read_whole_file(const char* path, std::string& text);
