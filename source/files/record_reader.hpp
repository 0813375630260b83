// The record reader that every input format reads lines through: content
// lines, the line error, the read summary and record counts, and the merge
// of a file's pmin into the settings (with the files that gave one). What
// the reading of one sieve's input files works with and leaves behind is an
// input_state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/sieve_identity.hpp"
#include "messages/messages.hpp"
#include "settings/sieve_options.hpp"

// An input file that gave a pmin, with that pmin.
struct input_file_pmin {
  const char* path;
  uint64_t p;
};

inline constexpr int input_line_size = 256;

struct input_state {
  const char* pmin_source = nullptr;  // file that pmin came from, or none
  // Every input file that gave a pmin, in the order read (the checkpoint is
  // not one), for read_checkpoint to weigh the checkpoint against.
  std::vector<input_file_pmin> input_file_pmins;
  // The sieve as loaded, before it is sieved (read_checkpoint sets it):
  // what the checkpoint of this run names.
  sieve_identity identity;
  int32_t input_line_number = 0;  // physical lines read of the current file
  char line_buffer[input_line_size] = {};
  bool line_unreadable = false;
  bool line_pushed_back = false;
  // Why the last file read_sieve_file did not recognise was not, or empty.
  std::string unrecognised_detail;

  // Next content line (leading white space skipped, and a UTF-8 byte order
  // mark at the start of the file), or nullptr at end of file or on error.
  // Valid until the next call. Every physical line counts once in
  // input_line_number, however long it is.
  const char* read_content_line(std::FILE* stream);
  // True when the line last returned by read_content_line cannot be a
  // record: its content does not fit the line buffer (white space at its
  // end aside), it holds a NUL byte, or it has not ended within
  // tuning::input_line_limit bytes. The rest of such a line is left unread;
  // the text returned holds at most its start.
  bool content_line_unreadable() const { return line_unreadable; }
  // Makes the next read_content_line return the line last returned again;
  // forget_pushed_back_line undoes that before a new file.
  void reread_content_line() { line_pushed_back = true; }
  void forget_pushed_back_line() { line_pushed_back = false; }
  // read_content_line for a reading branch: an unreadable line is a
  // "Malformed line" of format_name, never read in pieces.
  const char* read_record(std::FILE* stream, const char* format_name, const char* path);
  // "Line N: what in format_name format file `path'.", with detail (when
  // not empty) as the error's second line.
  [[noreturn]] void fatal_line_error(const char* what, const char* format_name, const char* path,
                                     const std::string& detail = {}) const;
  // Merges the pmin p of source into options (a warning on out when a
  // --pmin overrides it).
  void take_file_pmin(uint64_t p, const char* source, sieve_options& options, const console& out);

 private:
  const char* unreadable_line(int length);
};

void report_read_terms(const console& out, uint32_t terms, uint32_t sequences, const char* format_name,
                       const char* path);
// Adds one to a count of lines, terms or headers of a file; passing
// 2^32-1 is fatal.
void count_record(uint32_t& count, const char* path);
