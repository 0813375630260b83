// ABC files (for pfgw, sorted by n) and ABCD files (per sequence, first n
// then differences), both ways.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

void write_abc_file(uint64_t p);
void write_abcd_file(uint64_t p);
// The names the two writers give their files (they depend on b alone).
std::string abc_file_name();
std::string abcd_file_name();
// ABC reading branch, after the header gave its three letters and b, and p
// when it has the comment.
bool read_abc_file(std::FILE* stream, const char* path, const char letters[3], uint32_t b, bool has_p, uint64_t p);
// ABCD reading branch, from the first line of the file: false (the file
// closed) when the file does not start like an ABCD file.
bool read_abcd_file(std::FILE* stream, const char* path);
