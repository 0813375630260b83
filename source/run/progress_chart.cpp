// The image is built as text; every number in it is printed in the C
// locale's notation with rounding to nearest, and the only text taken from
// outside (none beyond numbers today) would go through xml_text.
//
// Texts are kept apart by their boxes (chart_layout's size of a character):
// the fixed texts (headline, legend, panel titles, tick labels) are laid out
// so that they cannot meet, and go on the board first; the labels of the
// lines, whose places depend on the data, then take the first free place
// among a few beside their line, and are left out when none is free (the
// headline still says what they would).
#include "run/progress_chart.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "arith/nearest_rounding.hpp"

namespace {

using namespace chart_layout;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  va_list args, again;
  va_start(args, pattern);
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  va_end(again);
  return text;
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "&<" becomes "&amp;&lt;".
std::string xml_text(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// p as a person reads it: whole below a million, else "1.23e12".
std::string p_text(double p) {
  // This branch also keeps p = 0 away from the logarithm below.
  if (p < 1e6) return format("%.0f", p);
  int exponent = static_cast<int>(std::floor(std::log10(p)));
  double mantissa = p / std::pow(10.0, exponent);
  // Carries a mantissa that three digits would round up to 10. For 9.996e11, 999.6 rounds to 1000,
  // so the mantissa becomes 0.9996 and the exponent 12, which prints as "1e12" instead of "10e11".
  if (std::round(mantissa * 100) >= 1000) {
    mantissa /= 10;
    ++exponent;
  }
  return format("%.3ge%d", mantissa, exponent);
}

// Three significant digits: 0.01234 gives "0.0123 s", and 12345 gives "1.23e+04 s".
std::string seconds_text(double seconds) { return format("%.3g s", seconds); }

// A log axis over whole decades.
struct log_axis {
  double lo_exponent, hi_exponent;  // powers of ten
  double from, to;                  // image coordinates of lo and hi
  double at(double value) const {
    return from + (std::log10(value) - lo_exponent) / (hi_exponent - lo_exponent) * (to - from);
  }
  double at_exponent(double e) const { return from + (e - lo_exponent) / (hi_exponent - lo_exponent) * (to - from); }
};

log_axis decades(double smallest, double largest, double from, double to) {
  // The 1e-9 absorbs rounding in log10: if 1000 came out as 2.9999999999, a plain floor would
  // start the axis one decade too low.
  double lo = std::floor(std::log10(smallest) + 1e-9);
  double hi = std::ceil(std::log10(largest) - 1e-9);
  // When both ends are the same power of ten, lo equals hi and log_axis::at would divide by zero.
  // The range 1 to 1 becomes 1 to 10.
  if (hi <= lo) hi = lo + 1;
  return {lo, hi, from, to};
}

std::string decade_label(double exponent) {
  // Exponents 0 to 5 are written out, 1 to 100000; others stay short, such as 1e6 or 1e-2.
  if (exponent >= 0 && exponent <= 5) return format("%.0f", std::pow(10.0, exponent));
  return format("1e%.0f", exponent);
}

// A text's box and the board of the boxes taken.
struct box {
  double x0, y0, x1, y1;
  bool meets(const box& other) const { return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1; }
};

enum class anchor { ANCHOR_START, ANCHOR_MIDDLE, ANCHOR_END };

const char* anchor_name(anchor a) {
  return a == anchor::ANCHOR_START ? "start" : a == anchor::ANCHOR_MIDDLE ? "middle" : "end";
}

box text_box(double x, double y, anchor a, double font_size, const std::string& text) {
  const double w = static_cast<double>(text.size()) * font_size * char_width;
  const double x0 = a == anchor::ANCHOR_START ? x : a == anchor::ANCHOR_MIDDLE ? x - w / 2 : x - w;
  return {x0, y - font_size * ascent, x0 + w, y + font_size * descent};
}

struct text_spot {
  double x, y;
  anchor a;
};

class label_board {
 public:
  explicit label_board(std::string& svg) : svg_(&svg) {}
  // Where the texts go from now on.
  void write_to(std::string& svg) { svg_ = &svg; }

  // A text whose place is fixed; attributes go on the element as given.
  void fixed(double x, double y, anchor a, double font_size, const std::string& text, const std::string& attributes) {
    boxes_.push_back(text_box(x, y, a, font_size, text));
    emit(x, y, a, text, attributes);
  }
  // A label at the first free spot; false when none is.
  bool placed(const std::vector<text_spot>& spots, double font_size, const std::string& text,
              const std::string& attributes) {
    for (const text_spot& spot : spots) {
      const box b = text_box(spot.x, spot.y, spot.a, font_size, text);
      if (b.x0 < 0 || b.x1 > width || b.y0 < 0 || b.y1 > height) continue;
      if (std::any_of(boxes_.begin(), boxes_.end(), [&](const box& taken) { return taken.meets(b); })) continue;
      boxes_.push_back(b);
      emit(spot.x, spot.y, spot.a, text, attributes);
      return true;
    }
    return false;
  }

 private:
  void emit(double x, double y, anchor a, const std::string& text, const std::string& attributes) {
    std::string& svg = *svg_;
    svg += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\"", x, y, anchor_name(a));
    if (!attributes.empty()) {
      svg += ' ';
      svg += attributes;
    }
    svg += '>';
    svg += xml_text(text);
    svg += "</text>\n";
  }

  std::string* svg_;
  std::vector<box> boxes_;
};

constexpr double tick_font = 11, text_font = 12, headline_font = 14, stop_font = 13;

// The decades labelled: every one, or every second, third, ... so that
// neighbouring labels keep apart (each is given room for label_chars
// characters).
int label_every(const log_axis& axis, double room_per_label) {
  const double step = std::abs(axis.to - axis.from) / (axis.hi_exponent - axis.lo_exponent);
  int every = 1;
  while (step * every < room_per_label) ++every;
  return every;
}

void x_ticks(std::string& svg, label_board& board, const log_axis& x, double top, double bottom) {
  const int every = label_every(x, 5 * tick_font * char_width + 8);
  for (double e = x.lo_exponent; e <= x.hi_exponent; ++e) {
    const double at = x.at_exponent(e);
    svg += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", at, top, at, bottom);
    if (static_cast<long long>(e - x.lo_exponent) % every == 0)
      board.fixed(at, bottom + 16, anchor::ANCHOR_MIDDLE, tick_font, decade_label(e), "class=\"tick\"");
  }
}

void y_ticks(std::string& svg, label_board& board, const log_axis& y, bool seconds) {
  const int every = label_every(y, tick_font * (ascent + descent) + 3);
  for (double e = y.lo_exponent; e <= y.hi_exponent; ++e) {
    const double at = y.at_exponent(e);
    svg += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", left, at, right, at);
    if (static_cast<long long>(e - y.lo_exponent) % every != 0) continue;
    const std::string label = seconds ? format("%g", std::pow(10.0, e)) : decade_label(e);
    board.fixed(left - 6, at + 4, anchor::ANCHOR_END, tick_font, label, "class=\"tick\"");
  }
}

double last_rate(const std::vector<history_point>& points, bool cpu) {
  double last = 0;
  for (const history_point& point : points) {
    const double rate = cpu ? point.cpu_seconds_per_term : point.seconds_per_term;
    if (rate > 0) last = rate;
  }
  return last;
}

std::string headline(const chart_input& in, double wall_rate, double cpu_rate) {
  std::string text = "p=" + p_text(static_cast<double>(in.p));
  if (wall_rate > 0) {
    text += ", " + seconds_text(wall_rate);
    if (cpu_rate > 0) text += " (" + seconds_text(cpu_rate) + " of processor time)";
    text += " per eliminated term";
  }
  return text;
}

// What each stop rule given is expected to do: met near which p, and when.
std::string stop_headline(const chart_input& in, double wall_rate, double cpu_rate) {
  std::string text;
  const auto say = [&](const char* name, const chart_rule& rule, double rate) {
    if (!(rule.stop_seconds > 0)) return;
    if (!text.empty()) text += "; ";
    text += std::string(name) + " " + seconds_text(rule.stop_seconds);
    if (rate > rule.stop_seconds) {
      text += ": met, the last rate is above it";
    } else if (rule.projection_p > 0) {
      text += ": met near p=" + p_text(rule.projection_p);
      text += rule.projection_seconds >= 0
                  ? " in about " + progress_estimate::format_duration(rule.projection_seconds)
                  : ", time unknown";
    } else {
      text += ": the trend does not reach it";
    }
  };
  say("-S", in.wall, wall_rate);
  say("--stop-cpu", in.cpu, cpu_rate);
  return text;
}

// The legend's entries: a swatch (a short line, with a dot for a series)
// and its name, laid out in rows from the left.
struct legend_entry {
  const char* id;
  const char* name;
  const char* stroke;  // the swatch line's style
  const char* dot;     // the dot's fill; nullptr: none
};

void legend(std::string& svg, label_board& board, const std::vector<legend_entry>& entries) {
  svg += "<g id=\"legend\">\n";
  double x = left, y = legend_top + legend_row / 2;
  for (const legend_entry& e : entries) {
    const double text_width = static_cast<double>(std::string(e.name).size()) * text_font * char_width;
    const double entry_width = 24 + text_width + 18;
    if (x + entry_width > right && x > left) {
      x = left;
      y += legend_row;
    }
    svg += format("<g id=\"legend-%s\"><line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" style=\"%s\"/>", e.id, x,
                  y, x + 18, y, e.stroke);
    if (e.dot != nullptr) svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"%s\"/>", x + 9, y, e.dot);
    svg += "</g>\n";
    board.fixed(x + 24, y + 4, anchor::ANCHOR_START, text_font, e.name, "");
    x += entry_width;
  }
  svg += "</g>\n";
}

constexpr const char wall_color[] = "#1f6fb4", cpu_color[] = "#8a3fb0", terms_color[] = "#b4541f",
                     stop_color[] = "#c00", pmax_color[] = "#2a2";

// One series of rates: the line through its points and their circles.
void rate_series(std::string& svg, const chart_input& in, const log_axis& x, const log_axis& y, bool cpu) {
  std::string line, circles;
  for (const history_point& point : in.points) {
    const double rate = cpu ? point.cpu_seconds_per_term : point.seconds_per_term;
    if (!(rate > 0)) continue;
    const double px = x.at(static_cast<double>(std::max<uint64_t>(point.p, 2))), py = y.at(rate);
    line += format("%s%.2f,%.2f", line.empty() ? "" : " ", px, py);
    circles += format("<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"><title>p=%" PRIu64
                      ", %s %sper term</title></circle>\n",
                      cpu ? "cpu" : "rate", px, py, point.p, seconds_text(rate).c_str(), cpu ? "of processor time " : "");
  }
  if (!line.empty()) svg += format("<polyline id=\"%s\" points=\"", cpu ? "cpu-line" : "rate-line") + line + "\"/>\n";
  svg += circles;
}

}  // namespace

std::string chart_svg(const chart_input& in) {
  const nearest_rounding nearest;
  std::string svg;
  svg += format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
                width, height, width, height);
  svg += format("<title>tolvane progress</title>\n"
                "<style>text{font-family:sans-serif;font-size:12px;fill:#222}.tick{font-size:11px;fill:#555}"
                ".grid{stroke:#ddd;stroke-width:1}.frame{fill:none;stroke:#888}"
                ".rate{fill:%s}.cpu{fill:%s}.remaining{fill:%s}"
                "#rate-line{fill:none;stroke:%s;stroke-width:1.5}#cpu-line{fill:none;stroke:%s;stroke-width:1.5}"
                "#remaining-line{fill:none;stroke:%s;stroke-width:1.5}#stop-rate{stroke:%s;stroke-width:1.5}"
                "#stop-cpu{stroke:%s;stroke-width:1.5;stroke-dasharray:8 3}"
                "#trend{stroke:%s;stroke-width:1.5;stroke-dasharray:6 4}"
                "#cpu-trend{stroke:%s;stroke-width:1.5;stroke-dasharray:6 4}"
                "#projection,#cpu-projection{stroke:%s;stroke-dasharray:3 3}"
                "#current{stroke:#444;stroke-dasharray:2 3}#pmax{stroke:%s;stroke-width:1.5}</style>\n"
                "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
                wall_color, cpu_color, terms_color, wall_color, cpu_color, terms_color, stop_color, cpu_color,
                wall_color, cpu_color, stop_color, pmax_color);
  label_board board(svg);

  // The range of p shown: from the first point (the stretch below it has
  // nothing to show), or pmin before there is one.
  double p_lo = static_cast<double>(std::max<uint64_t>(in.pmin, 2));
  double p_hi = static_cast<double>(std::max(in.pmax, in.p));
  if (!in.points.empty()) {
    p_lo = static_cast<double>(std::max<uint64_t>(std::min(in.points.front().p, std::max<uint64_t>(in.p, 2)), 2));
    p_hi = std::max(p_hi, static_cast<double>(in.points.back().p));
  }
  const double p_limit = 1000 * p_hi;
  const auto projection_shown = [&](const chart_rule& rule) {
    return rule.stop_seconds > 0 && rule.projection_p > 0 && rule.projection_p <= p_limit;
  };
  for (const chart_rule* rule : {&in.wall, &in.cpu})
    if (projection_shown(*rule)) p_hi = std::max(p_hi, rule->projection_p);
  p_lo = std::min(p_lo, p_hi);
  const log_axis x = decades(p_lo, p_hi, left, right);

  // The range of rates shown.
  double rate_lo = 0, rate_hi = 0;
  const auto widen = [&](double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return;
    rate_lo = rate_lo == 0 ? rate : std::min(rate_lo, rate);
    rate_hi = std::max(rate_hi, rate);
  };
  for (const history_point& point : in.points) {
    widen(point.seconds_per_term);
    widen(point.cpu_seconds_per_term);
  }
  const double wall_rate = last_rate(in.points, false), cpu_rate = last_rate(in.points, true);
  const auto trend_shown = [&](const chart_rule& rule, bool cpu) {
    return rule.trend.valid && rule.trend_from > 0 && (cpu ? cpu_rate : wall_rate) > 0;
  };
  const auto trend_end = [&](const chart_rule& rule) {
    return projection_shown(rule) ? rule.projection_p : std::pow(10.0, x.hi_exponent);
  };
  for (const bool cpu : {false, true}) {
    const chart_rule& rule = cpu ? in.cpu : in.wall;
    widen(rule.stop_seconds);
    if (trend_shown(rule, cpu)) {
      widen(rule.trend.at(static_cast<double>(rule.trend_from)));
      widen(rule.trend.at(trend_end(rule)));
    }
  }
  if (rate_lo == 0) rate_lo = rate_hi = 1;
  const log_axis y = decades(rate_lo, rate_hi, rate_bottom, rate_top);

  uint32_t most_terms = 1, fewest_terms = 0;
  for (const history_point& point : in.points) {
    most_terms = std::max(most_terms, point.terms_remaining);
    if (point.terms_remaining > 0)
      fewest_terms = fewest_terms == 0 ? point.terms_remaining : std::min(fewest_terms, point.terms_remaining);
  }
  const log_axis terms_axis = decades(fewest_terms == 0 ? 1 : fewest_terms, most_terms, terms_bottom, terms_top);
  const auto terms_y = [&](uint32_t terms) { return terms == 0 ? terms_bottom : terms_axis.at(terms); };

  // 1. The headline and the legend.
  board.fixed(left, headline_y, anchor::ANCHOR_START, headline_font, headline(in, wall_rate, cpu_rate),
              format("id=\"headline\" font-size=\"%.0f\"", headline_font));
  const std::string stops = stop_headline(in, wall_rate, cpu_rate);
  if (!stops.empty())
    board.fixed(left, headline_stop_y, anchor::ANCHOR_START, stop_font, stops,
                format("id=\"headline-stop\" font-size=\"%.0f\"", stop_font));
  std::vector<legend_entry> entries = {
      {"rate", "wall-clock seconds per term", "stroke:#1f6fb4;stroke-width:2", wall_color}};
  if (cpu_rate > 0) entries.push_back({"cpu", "processor seconds per term", "stroke:#8a3fb0;stroke-width:2", cpu_color});
  entries.push_back({"remaining", "terms remaining", "stroke:#b4541f;stroke-width:2", terms_color});
  if (in.wall.stop_seconds > 0) entries.push_back({"stop-rate", "-S", "stroke:#c00;stroke-width:2", nullptr});
  if (in.cpu.stop_seconds > 0)
    entries.push_back({"stop-cpu", "--stop-cpu", "stroke:#8a3fb0;stroke-width:2;stroke-dasharray:8 3", nullptr});
  if (trend_shown(in.wall, false) || trend_shown(in.cpu, true))
    entries.push_back({"trend", "trend", "stroke:#1f6fb4;stroke-width:2;stroke-dasharray:6 4", nullptr});
  if (in.pmax > 0) entries.push_back({"pmax", "pmax", "stroke:#2a2;stroke-width:2", nullptr});
  if (in.p > 0) entries.push_back({"current", "current p", "stroke:#444;stroke-dasharray:2 3", nullptr});
  legend(svg, board, entries);
  board.fixed(left, rate_top - 8, anchor::ANCHOR_START, text_font, "seconds per eliminated term (log scale)", "");
  board.fixed(left, terms_top - 8, anchor::ANCHOR_START, text_font, "terms remaining (log scale)", "");
  board.fixed((left + right) / 2, height - 10, anchor::ANCHOR_MIDDLE, text_font, "p", "");

  // 2. The rate panel: grid, ticks and frame, the series, then the lines.
  svg += "<g id=\"rate-panel\">\n";
  x_ticks(svg, board, x, rate_top, rate_bottom);
  y_ticks(svg, board, y, true);
  svg += format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", left, rate_top,
                right - left, rate_bottom - rate_top);
  rate_series(svg, in, x, y, false);
  rate_series(svg, in, x, y, true);
  // The terms panel's tick labels go on the board before the lines' labels.
  std::string terms_grid;
  board.write_to(terms_grid);
  x_ticks(terms_grid, board, x, terms_top, terms_bottom);
  y_ticks(terms_grid, board, terms_axis, false);
  board.write_to(svg);
  if (wall_rate == 0 && cpu_rate == 0)
    board.fixed((left + right) / 2, (rate_top + rate_bottom) / 2, anchor::ANCHOR_MIDDLE, text_font,
                "no rate measured yet", "");
  for (const bool cpu : {false, true}) {
    const chart_rule& rule = cpu ? in.cpu : in.wall;
    if (rule.stop_seconds > 0) {
      const double sy = y.at(rule.stop_seconds);
      svg += format("<line id=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", cpu ? "stop-cpu" : "stop-rate",
                    left, sy, right, sy);
      board.placed({{left + 4, sy - 4, anchor::ANCHOR_START},
                    {right - 4, sy - 4, anchor::ANCHOR_END},
                    {left + 4, sy + 13, anchor::ANCHOR_START},
                    {right - 4, sy + 13, anchor::ANCHOR_END},
                    {(left + right) / 2, sy - 4, anchor::ANCHOR_MIDDLE},
                    {(left + right) / 2, sy + 13, anchor::ANCHOR_MIDDLE}},
                   text_font, (cpu ? "--stop-cpu " : "-S ") + seconds_text(rule.stop_seconds),
                   format("fill=\"%s\"", cpu ? cpu_color : stop_color));
    }
    if (trend_shown(rule, cpu)) {
      const double from = static_cast<double>(rule.trend_from), end = trend_end(rule);
      svg += format("<line id=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", cpu ? "cpu-trend" : "trend",
                    x.at(from), y.at(rule.trend.at(from)), x.at(end), y.at(rule.trend.at(end)));
    }
  }
  for (const bool cpu : {false, true}) {
    const chart_rule& rule = cpu ? in.cpu : in.wall;
    if (!projection_shown(rule)) continue;
    const double px = x.at(rule.projection_p);
    svg += format("<line id=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n",
                  cpu ? "cpu-projection" : "projection", px, rate_top, px, terms_bottom);
    std::vector<text_spot> spots;
    for (double row = rate_top + 14; row < rate_bottom; row += 16) {
      spots.push_back({px + 4, row, anchor::ANCHOR_START});
      spots.push_back({px - 4, row, anchor::ANCHOR_END});
    }
    board.placed(spots, text_font, "p=" + p_text(rule.projection_p), format("fill=\"%s\"", cpu ? cpu_color : stop_color));
  }
  if (in.pmax > 0) {
    const double mx = x.at(static_cast<double>(in.pmax));
    svg += format("<line id=\"pmax\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", mx, rate_top, mx,
                  terms_bottom);
    std::vector<text_spot> spots;
    for (double row = terms_top + 14; row < terms_bottom; row += 16) {
      spots.push_back({mx + 3, row, anchor::ANCHOR_START});
      spots.push_back({mx - 3, row, anchor::ANCHOR_END});
    }
    board.placed(spots, tick_font, "pmax", "class=\"tick\"");
  }
  if (in.p > 0) {
    const double cx = x.at(static_cast<double>(std::max<uint64_t>(in.p, 2)));
    svg += format("<line id=\"current\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", cx, rate_top, cx,
                  terms_bottom);
  }
  svg += "</g>\n";

  // 3. The terms panel.
  svg += "<g id=\"terms-panel\">\n" + terms_grid;
  svg += format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", left, terms_top,
                right - left, terms_bottom - terms_top);
  std::string line, circles;
  for (const history_point& point : in.points) {
    const double px = x.at(static_cast<double>(std::max<uint64_t>(point.p, 2))), py = terms_y(point.terms_remaining);
    line += format("%s%.2f,%.2f", line.empty() ? "" : " ", px, py);
    circles += format("<circle class=\"remaining\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"><title>p=%" PRIu64 ", %" PRIu32
                      " terms</title></circle>\n", px, py, point.p, point.terms_remaining);
  }
  if (!line.empty()) svg += "<polyline id=\"remaining-line\" points=\"" + line + "\"/>\n";
  svg += circles;
  svg += "</g>\n</svg>\n";
  return svg;
}
