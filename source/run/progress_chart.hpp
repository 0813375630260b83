// The progress chart (--chart FILE.svg): one self-contained SVG image, no
// scripts and no external assets, that any browser shows. The upper panel
// plots the seconds per eliminated term against p, both on log scales, with
// the -S rate as a horizontal line, the fitted trend of the rate as a dashed
// line and, where the trend reaches -S, a vertical line at that p; the lower
// panel plots the terms remaining against the same log-scale p; pmax and the
// current p are vertical lines across both. The first line of text says
// where the run stands and how far the trend puts the point worth stopping
// at.
//
// The p axis runs over whole decades from the one below the smallest p shown
// (the first point, or pmin before there is one) to the one above the
// largest (pmax, the current p, and a projection up to 1000 times pmax); the
// rate axis likewise over the decades of the rates, -S and the trend's
// values at the ends; the terms axis from 0 to the first of 1, 2 or 5 times
// a power of ten at or above the most terms shown. Each point is a circle
// with a title of its values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/progress_estimate.hpp"
#include "run/progress_history.hpp"

struct chart_input {
  std::vector<history_point> points;
  uint64_t pmin = 0;
  uint64_t pmax = 0;
  uint64_t p = 0;  // the current p
  double stop_rate_seconds = 0.0;  // 0: no -S
  progress_estimate::rate_trend trend;
  uint64_t trend_from = 0;  // the smallest p of the points the trend was fitted to
  double projection_p = 0.0;  // where the trend reaches -S; 0: nowhere
};

// Where the panels lie in the image's coordinates (y grows downwards).
namespace chart_layout {
inline constexpr double width = 900, height = 620;
inline constexpr double left = 90, right = 860;
inline constexpr double rate_top = 70, rate_bottom = 330;
inline constexpr double terms_top = 390, terms_bottom = 570;
}  // namespace chart_layout

std::string chart_svg(const chart_input& input);
