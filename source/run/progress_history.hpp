// The run's history for the chart: one point per progress report (p, the
// wall-clock and the processor seconds per eliminated term, the terms
// remaining), kept across resumes
// in "<sieve file>.history" beside the file that records the run (the native
// sieve file; without one the checkpoint with -C, else the first file of the
// other formats).
//
// The file is text, one point a line, "p seconds_per_term terms_remaining
// cpu_seconds_per_term", after the first line "tolvane history 2"; the times
// are decimal numbers in their shortest form that reads back exactly, 0
// where there was no estimate. A file of the first version ("tolvane history
// 1", lines "p ms_per_term terms_remaining", whole milliseconds) is read as
// well, without processor times. A run reads it at its start and keeps
// only the points below the p it starts from, so a history never claims a
// stretch that the files being resumed were not sieved through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

struct history_point {
  uint64_t p = 0;
  double seconds_per_term = 0.0;  // wall-clock; 0: no estimate yet
  uint32_t terms_remaining = 0;
  double cpu_seconds_per_term = 0.0;  // processor time; 0: no estimate
  bool operator==(const history_point&) const = default;
};

// Above this many points the older half is thinned to every other point, so
// that months of reports stay a small file and a chart that draws quickly.
inline constexpr std::size_t history_point_limit = 4096;

// The name of the history file of the run that options describes, whose
// sieve formats name their files by sequences.
std::string history_file_name(const sequence_tables& sequences, const sieve_options& options);

// The points of a history file's text in order; reading stops at the first
// line that is not a point with a p above the one before it, and a text
// without the first line has none.
std::vector<history_point> parse_history(std::string_view text);
std::string history_text(const std::vector<history_point>& points);

// Appends a point (replacing a last one at the same p), then thins.
void add_history_point(std::vector<history_point>& points, const history_point& point);
// Drops the points at or above p.
void keep_history_below(std::vector<history_point>& points, uint64_t p);
