// NewPGen files (one per sequence) and PRP files (one per kind, sorted by n),
// both ways. Every sequence written has k = 1 or |c| = 1 (the sequence checks
// refuse others when these files are asked for).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <vector>

#include "files/file_context.hpp"
#include "files/save_outcome.hpp"

// 0: c = +1, 1: c = -1, 2: c > 1, 3: c < -1 (and c = 0).
int newpgen_type_index(int64_t c);
// The kind of a header's type letter and mode (as newpgen_type_index), or -1.
int newpgen_header_kind(char letter, int32_t mode);
// The fields of a header line "p:letter:k:b:mode" (k is not kept); false
// when the line is no such header.
struct newpgen_header {
  uint64_t p = 0;
  char letter = 0;
  uint32_t b = 0;
  int32_t mode = 0;
};
bool scan_newpgen_header(const char* line, newpgen_header& header);
// The sequence a term line of kind names by its value; false when the
// value does not fit c.
bool newpgen_line_sequence(int kind, uint64_t value, uint64_t& k, int64_t& c);
// The name of the NewPGen file of sequence i, and of the PRP file of a kind,
// inside directory (the setting output_directory) when one is given.
std::string newpgen_file_name(const sequence_list& sequences, uint32_t i, const char* directory);
std::string prp_file_name(uint32_t b, int kind, const char* directory);
// The names the two writers would give their files for the present table.
std::vector<std::string> newpgen_file_names(const sequence_list& sequences, const char* directory);
std::vector<std::string> prp_file_names(const sequence_list& sequences, const char* directory);
// Each writes its files for resuming at p and returns whether every one was
// committed (those that were not are noted in outcome); a file's summary is
// printed only once it is in place, the NewPGen total only once all are.
bool write_newpgen_files(const file_context& files, uint64_t p, save_outcome& outcome);
bool write_prp_files(const file_context& files, uint64_t p, save_outcome& outcome);
// Reading branch, after the first content line gave p, the type letter, the
// base and the mode.
bool read_newpgen_file(file_context& files, std::FILE* stream, const char* path, uint64_t p, char letter, uint32_t b,
                       int32_t mode);
