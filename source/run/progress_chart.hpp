// The progress chart (--chart FILE.svg): one self-contained SVG image, no
// scripts and no external assets, that any browser shows. The upper panel
// plots the wall-clock and the processor seconds per eliminated term against
// p, all on log scales, with each stop rule given (-S, --stop-cpu) as a
// horizontal line, the fitted trend of each series as a dashed line and,
// where a trend reaches its rule, a vertical line at that p; the lower panel
// plots the terms remaining, on a log scale too, against the same p; pmax
// and the current p are vertical lines across both. A legend names every
// series and line drawn. The headline says where the run stands and, for
// each stop rule, at what p and in how much time it is expected to be met.
// No text is drawn over another: the labels of the lines take the first of
// a few places that is free, and tick labels are thinned to fit.
//
// The p axis runs over whole decades from the one below the smallest p shown
// (the first point, or pmin before there is one) to the one above the
// largest (pmax, the current p, and a projection up to 1000 times pmax); the
// rate axis likewise over the decades of the rates, the rules and the
// trends' values at the ends; the terms axis over the decades of the terms
// shown (a point with no term left sits on its lower edge). Each point is a
// circle with a title of its values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/progress_estimate.hpp"
#include "run/progress_history.hpp"

// One stop rule and the trend of the series it is measured in.
struct chart_rule {
  double stop_seconds = 0.0;  // 0: not given
  progress_estimate::rate_trend trend;
  uint64_t trend_from = 0;  // the smallest p of the points the trend was fitted to
  double projection_p = 0.0;  // where the trend reaches the rule; 0: nowhere
  double projection_seconds = -1.0;  // time until then at the current pace; negative: unknown
};

struct chart_input {
  std::vector<history_point> points;
  uint64_t pmin = 0;
  uint64_t pmax = 0;
  uint64_t p = 0;  // the current p
  chart_rule wall;  // -S and the wall-clock seconds per term
  chart_rule cpu;   // --stop-cpu and the processor seconds per term
};

// Where the parts lie in the image's coordinates (y grows downwards).
namespace chart_layout {
inline constexpr double width = 900, height = 700;
inline constexpr double left = 90, right = 860;
inline constexpr double headline_y = 22, headline_stop_y = 42;
inline constexpr double legend_top = 56, legend_row = 18;
inline constexpr double rate_top = 112, rate_bottom = 372;
inline constexpr double terms_top = 432, terms_bottom = 642;
// The size a text is taken to have when labels are kept apart: each
// character font_size * char_width wide, ascent and descent shares of the
// font size above and below the baseline.
inline constexpr double char_width = 0.6, ascent = 0.8, descent = 0.25;
}  // namespace chart_layout

std::string chart_svg(const chart_input& input);
