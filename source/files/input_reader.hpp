// Recognition and reading of input files (lists of sequences, native,
// NewPGen/PRP, ABC, ABCD), the line reader, the line error, the read
// summary, and the merge of a file's pmin into the settings.
#pragma once

#include <cstdint>
#include <cstdio>

extern const char* pmin_source;  // file that pmin came from, or none

// True when read; false when the format was not recognised. Everything else
// is fatal.
bool read_sieve_file(const char* path);
// Next content line (leading white space skipped), or nullptr at end of file
// or on error. Valid until the next call.
const char* read_content_line(std::FILE* stream);
[[noreturn]] void fatal_line_error(const char* what, const char* format_name, const char* path);
void report_read_terms(uint32_t terms, uint32_t sequences, const char* format_name, const char* path);
void take_file_pmin(uint64_t p, const char* source);
