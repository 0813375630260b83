// The file of the terms --algebraic removed: lines "(factor) | term",
// appended, each line once however often runs append it. They are not
// factors file lines (the factor is no prime) and are never read back as
// an operand.
#pragma once

#include <string>
#include <vector>

// Appends to path, with one write and a sync, those of lines the file does
// not hold yet; returns how many it appended. A file that cannot be opened,
// read, written or synced is fatal, with the system's reason.
std::size_t append_algebraic_lines(const char* path, const std::vector<std::string>& lines);
