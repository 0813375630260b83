// Opening files with the program's failure message, closing with a warning,
// the summary after writing, and output files that replace the old file only
// once the new one is complete (temporary file, flush, sync, rename).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "messages/messages.hpp"

extern int32_t input_line_number;

// fopen; on failure calls on_failure (if given) with "Failed to open %sput
// file `%s'."; always resets input_line_number to 0.
std::FILE* open_file_or_report(const char* path, const char* mode, message_function on_failure);
void close_file_or_warn(std::FILE* stream, const char* path);
void report_wrote_terms(uint32_t terms, uint32_t sequences, const char* format_name, const char* path);

// The file a save to path replaces, a symbolic link resolved, as the name
// to lock it under; empty when the name is no regular file to be replaced (a
// device or a pipe, written in place, or a directory).
std::string guarded_file(const char* path);
// Removes the temporary files an interrupted save to path left beside its
// target ("<target>.XXXXXX", regular files only), each with a line in the
// log. The caller must hold the target's lock.
void remove_stale_temporaries(const char* path);

// An output file written in full before it replaces the file of its name.
// open() reports a failure like open_file_or_report with print_warning, and
// refuses a regular file without write permission for the user the same
// way. commit() flushes, syncs and renames, warning "Problem closing file `%s'."
// and keeping the old file when anything failed. Destruction without commit
// discards the temporary file.
class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  bool open(const char* path);
  std::FILE* stream() const { return stream_; }
  bool commit();
  void discard();

 private:
  std::FILE* stream_ = nullptr;
  std::string path_;         // the name given, used in messages
  std::string target_path_;  // the file replaced (a link resolved)
  std::string temp_path_;    // empty when writing in place
};

// name inside options.output_directory when one is set: where the files
// whose names the program makes up (NewPGen, PRP, ABC, ABCD) go.
std::string in_output_directory(const std::string& name);
