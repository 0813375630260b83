// Recognition and reading of input files (lists of sequences, native,
// NewPGen/PRP, ABC, ABCD), the line reader, the line error, the read
// summary, and the merge of a file's pmin into the settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

extern const char* pmin_source;  // file that pmin came from, or none

// Every input file that gave a pmin, with that pmin, in the order read (the
// checkpoint is not one), for read_checkpoint to weigh the checkpoint against.
struct input_file_pmin {
  const char* path;
  uint64_t p;
};
extern std::vector<input_file_pmin> input_file_pmins;

// True when read; false when the format was not recognised. Everything else
// is fatal, a directory included. The file is opened once and read once from
// its start, so a pipe, a FIFO or a device reads like a regular file.
bool read_sieve_file(const char* path);
// After read_sieve_file returned false: why, when a field of the first
// content line shows it (a pmin that does not fit 64 bits); else nullptr.
const char* unrecognised_file_detail();
// Next content line (leading white space skipped, and a UTF-8 byte order
// mark at the start of the file), or nullptr at end of file or on error.
// Valid until the next call. Every physical line counts once in
// input_line_number, however long it is.
const char* read_content_line(std::FILE* stream);
// True when the line last returned by read_content_line cannot be a record:
// its content does not fit the line buffer (white space at its end aside),
// it holds a NUL byte, or it has not ended within tuning::input_line_limit
// bytes. The rest of such a line is left unread; the text returned holds at
// most its start.
bool content_line_unreadable();
// Makes the next read_content_line return the line last returned again.
void reread_content_line();
// read_content_line for a reading branch: an unreadable line is a
// "Malformed line" of format_name, never read in pieces.
const char* read_record(std::FILE* stream, const char* format_name, const char* path);
[[noreturn]] void fatal_line_error(const char* what, const char* format_name, const char* path);
void report_read_terms(uint32_t terms, uint32_t sequences, const char* format_name, const char* path);
void take_file_pmin(uint64_t p, const char* source);
// Adds one to a count of lines, terms or headers of a file; passing
// 2^32-1 is fatal.
void count_record(uint32_t& count, const char* path);
