// ABC files (for pfgw, sorted by n) and ABCD files (per sequence, first n
// then differences), both ways.
#pragma once

#include <cstdint>

void write_abc_file(uint64_t p);
void write_abcd_file(uint64_t p);
