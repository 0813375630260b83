// ABC files (for pfgw, sorted by n) and ABCD files (per sequence, first n
// then differences), both ways.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "files/file_context.hpp"
#include "files/save_outcome.hpp"

// pfgw's clause for stopping a k at its first prime, as the ABC header holds
// it (after the expression and a blank, before the comment).
inline constexpr const char pfgw_stop_clause[] = "{number_primes,$a,1}";

// The names the writers give their files ("tv_<b>.pfgw", "tv_<b>.abcd"),
// inside directory (the setting output_directory) when one is given.
std::string abc_file_name(uint32_t b, const char* directory);
std::string abcd_file_name(uint32_t b, const char* directory);
// Each writes its file for resuming at p and returns whether it was
// committed (noted in outcome); the summary is printed only then.
bool write_abc_file(const file_context& files, uint64_t p, save_outcome& outcome);
bool write_abcd_file(const file_context& files, uint64_t p, save_outcome& outcome);
// ABC reading branch, after the header gave its three letters and b, and p
// when it has the comment.
bool read_abc_file(file_context& files, std::FILE* stream, const char* path, const char letters[3], uint32_t b,
                   bool has_p, uint64_t p);
// ABCD reading branch, from the first line of the file: false (the file
// closed) when the file does not start like an ABCD file.
bool read_abcd_file(file_context& files, std::FILE* stream, const char* path);
