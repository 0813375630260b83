// What reading the input files of one sieve leaves behind and works with:
// where pmin came from, every input file's pmin, the line count of the file
// being read, the record reader's line buffer, and why the last file was not
// recognised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  int32_t input_line_number = 0;  // physical lines read of the current file
  char line_buffer[input_line_size] = {};
  bool line_unreadable = false;
  bool line_pushed_back = false;
  std::string unrecognised_detail;
};

#include "files/transitional_input_globals.hpp"
