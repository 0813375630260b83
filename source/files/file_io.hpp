// Opening files with the program's failure message, closing with a warning,
// the summary after writing, and output files that replace the old file only
// once the new one is complete (temporary file, flush, sync, rename).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "messages/messages.hpp"

// Every message here ends in the system's reason, as in "Problem closing
// file `x': No space left on device."
//
// fopen; on failure "Failed to open %sput file `%s': <reason>." is a warning
// on warnings, or fatal when warnings is nullptr; always resets line_number
// (of the file to be read) to 0.
std::FILE* open_file_or_report(const char* path, const char* mode, int32_t& line_number, const console* warnings);
void close_file_or_warn(std::FILE* stream, const char* path, const console& out);
void report_wrote_terms(const console& out, uint32_t terms, uint32_t sequences, const char* format_name,
                        const char* path);

// The file a save to path replaces, a symbolic link resolved, as the name
// to lock it under; empty when the name is no regular file to be replaced (a
// device or a pipe, written in place, or a directory).
std::string guarded_file(const char* path);
// Removes the temporary files an interrupted save to path left beside its
// target ("<target>.tmp-<pid>-XXXXXX", regular files only), each with a line
// in the log of out. The caller must hold the target's lock.
void remove_stale_temporaries(const char* path, const console& out);

// Whether a run can write path from its start: 0 when a save can create or
// replace it (an appended file: append to it) and its lock file can be made
// beside it, else the errno that tells why not (EISDIR for a directory,
// EACCES for a write-protected file or directory, ENOENT or ENOTDIR for a
// directory that is missing or is none, EROFS).
enum class write_kind { WRITE_REPLACED, WRITE_APPENDED };
int write_refusal(const char* path, write_kind kind);

// An output file written in full before it replaces the file of its name;
// its warnings go to the console it is made with. open() reports a failure
// like open_file_or_report with a warning, and
// refuses a regular file without write permission for the user the same
// way. commit() flushes, syncs and renames, warning "Problem closing file
// `%s': <reason>." and keeping the old file when anything failed. Destruction without commit
// discards the temporary file.
class output_file {
 public:
  explicit output_file(const console& out) : out_(&out) {}
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  bool open(const char* path);
  // Leaves the warnings of open() and commit() to the caller, which learns
  // of a failure from their results, and its reason from error().
  void keep_quiet() { quiet_ = true; }
  int error() const { return error_; }
  std::FILE* stream() const { return stream_; }
  bool commit();
  void discard();

 private:
  const console* out_;
  std::FILE* stream_ = nullptr;
  std::string path_;         // the name given, used in messages
  std::string target_path_;  // the file replaced (a link resolved)
  std::string temp_path_;    // empty when writing in place
  bool quiet_ = false;
  int error_ = 0;  // the errno of the last open() or commit() that failed
};

// name inside directory (the setting output_directory) when one is set:
// where the files whose names the program makes up (NewPGen, PRP, ABC, ABCD)
// go.
std::string in_output_directory(const char* directory, const std::string& name);
