// The record reader that every input format reads lines through: content
// lines, the line error, the read summary and record counts, and the merge
// of a file's pmin into the settings (with the files that gave one).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "files/input_state.hpp"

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
// Makes the next read_content_line return the line last returned again;
// forget_pushed_back_line undoes that before a new file.
void reread_content_line();
void forget_pushed_back_line();
// read_content_line for a reading branch: an unreadable line is a
// "Malformed line" of format_name, never read in pieces.
const char* read_record(std::FILE* stream, const char* format_name, const char* path);
[[noreturn]] void fatal_line_error(const char* what, const char* format_name, const char* path);
void report_read_terms(uint32_t terms, uint32_t sequences, const char* format_name, const char* path);
void take_file_pmin(uint64_t p, const char* source);
// Adds one to a count of lines, terms or headers of a file; passing
// 2^32-1 is fatal.
void count_record(uint32_t& count, const char* path);
