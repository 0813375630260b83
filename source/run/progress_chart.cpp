// The image is built as text; every number in it is printed in the C
// locale's notation with rounding to nearest, and the only text taken from
// outside (none beyond numbers today) would go through xml_text.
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
// The result is cut at 511 characters, so only short pieces go through here. Text that grows with
// the data, such as the headline and the point lists, is joined with + instead.
std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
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
  // value must be above zero. Nothing is clamped: a value outside the decades lands outside the
  // panel, so callers widen the range first. from may be larger than to, which is how the rate
  // axis grows upwards in an image whose y grows downwards. With exponents 2 to 6, the value 10000
  // falls halfway.
  double at(double value) const {
    return from + (std::log10(value) - lo_exponent) / (hi_exponent - lo_exponent) * (to - from);
  }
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

// The first of 1, 2, 5 times a power of ten at or above value (at least 1).
double nice_top(double value) {
  // With no points the value is 0. Returning 1 avoids its logarithm and keeps the divisor in
  // terms_y above zero.
  if (value <= 1) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  // For 730 the power is 100; 100, 200 and 500 are too small, so the result is 1000. The small
  // tolerance keeps a value that is already such a step from moving to the next one through
  // rounding.
  for (const double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= value * (1 - 1e-12)) return step * power;
  return 10 * power;
}

std::string decade_label(double exponent) {
  // Exponents 0 to 5 are written out, 1 to 100000; others stay short, such as 1e6 or 1e-2.
  if (exponent >= 0 && exponent <= 5) return format("%.0f", std::pow(10.0, exponent));
  return format("1e%.0f", exponent);
}

void x_ticks(std::string& svg, const log_axis& x, double top, double bottom) {
  const double count = x.hi_exponent - x.lo_exponent;
  // Above 12 decades only every second one is labelled, so the labels stay apart, while each keeps
  // its grid line. An axis from 3 to 17 has labels at 3, 5 and so on up to 17.
  const int every = count > 12 ? 2 : 1;
  // decades gives whole exponents, so stepping by 1 meets hi_exponent exactly and the last grid
  // line is not lost to rounding.
  for (double e = x.lo_exponent; e <= x.hi_exponent; ++e) {
    const double at = x.from + (e - x.lo_exponent) / count * (x.to - x.from);
    svg += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", at, top, at, bottom);
    if (static_cast<long long>(e - x.lo_exponent) % every == 0)
      svg += format("<text class=\"tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n", at, bottom + 16,
                    decade_label(e).c_str());
  }
}

void rate_ticks(std::string& svg, const log_axis& y) {
  for (double e = y.lo_exponent; e <= y.hi_exponent; ++e) {
    // y.from is the bottom of the panel, so the lowest decade is drawn there and higher ones above
    // it.
    const double at = y.from + (e - y.lo_exponent) / (y.hi_exponent - y.lo_exponent) * (y.to - y.from);
    svg += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", left, at, right, at);
    svg += format("<text class=\"tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n", left - 6, at + 4,
                  format("%g", std::pow(10.0, e)).c_str());
  }
}

std::string headline(const chart_input& in, double last_rate) {
  std::string text = "p=" + p_text(static_cast<double>(in.p));
  if (last_rate > 0) text += ", " + seconds_text(last_rate) + " per eliminated term";
  // Without a stop rate the headline ends here. Otherwise it tells one of three cases: the last
  // measured rate is already above the limit, the trend reaches it at projection_p, or there is no
  // projection. A measured rate above the limit takes precedence over the projection.
  if (in.stop_rate_seconds > 0) {
    text += "; -S " + seconds_text(in.stop_rate_seconds);
    if (last_rate > in.stop_rate_seconds) {
      text += ": the last rate is above it";
      if (in.projection_p > 0) text += ", the trend reaches it near p=" + p_text(in.projection_p);
    } else if (in.projection_p > 0) {
      text += " reached near p=" + p_text(in.projection_p);
      // The factor is given only for a projection still ahead, and p = 0 is kept out of the
      // division. With p at 2e12 and the projection at 5e12 it reads "2.5 times the current p".
      if (in.p > 0 && in.projection_p > static_cast<double>(in.p))
        text += format(" (%.3g times the current p)", in.projection_p / static_cast<double>(in.p));
    } else {
      text += ": the trend does not reach it";
    }
  }
  return text;
}

}  // namespace

std::string chart_svg(const chart_input& in) {
  // Declared before the first figure is computed or printed, and alive until the function returns.
  const nearest_rounding nearest;
  std::string svg;
  svg += format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
                width, height, width, height);
  svg += "<title>tolvane progress</title>\n"
         "<style>text{font-family:sans-serif;font-size:12px;fill:#222}.tick{font-size:11px;fill:#555}"
         ".grid{stroke:#ddd;stroke-width:1}.frame{fill:none;stroke:#888}"
         ".rate{fill:#1f6fb4}.remaining{fill:#b4541f}#rate-line{fill:none;stroke:#1f6fb4;stroke-width:1.5}"
         "#remaining-line{fill:none;stroke:#b4541f;stroke-width:1.5}#stop-rate{stroke:#c00;stroke-width:1.5}"
         "#trend{stroke:#1f6fb4;stroke-width:1.5;stroke-dasharray:6 4}#projection{stroke:#c00;stroke-dasharray:3 3}"
         "#current{stroke:#444;stroke-dasharray:2 3}#pmax{stroke:#2a2;stroke-width:1.5}</style>\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

  // The range of p shown: from the first point (the stretch below it has
  // nothing to show), or pmin before there is one.
  double p_lo = static_cast<double>(std::max<uint64_t>(in.pmin, 2));
  // Taking the larger of the two keeps p on the axis when it has passed pmax or when pmax is 0.
  double p_hi = static_cast<double>(std::max(in.pmax, in.p));
  if (!in.points.empty()) {
    // The left edge is the first point's p, or the current p if that is lower, but at least 2.
    p_lo = static_cast<double>(std::max<uint64_t>(std::min(in.points.front().p, std::max<uint64_t>(in.p, 2)), 2));
    p_hi = std::max(p_hi, static_cast<double>(in.points.back().p));
  }
  // A projection too far off would squeeze the measured points into a corner, so it is left out of
  // the drawing, though the headline still names it. With p_hi at 1e12, a projection at 5e14
  // stretches the axis and one at 5e15 is not drawn.
  const bool projection_shown = in.projection_p > 0 && in.projection_p <= 1000 * p_hi;
  if (projection_shown) p_hi = std::max(p_hi, in.projection_p);
  p_lo = std::min(p_lo, p_hi);
  const log_axis x = decades(p_lo, p_hi, left, right);

  // The range of rates shown.
  double rate_lo = 0, rate_hi = 0, last_rate = 0;
  // rate_lo = 0 means that no rate has been taken in yet. The negated comparison turns away NaN as
  // well as zero and negative rates, none of which has a place on a log axis.
  const auto widen = [&](double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return;
    rate_lo = rate_lo == 0 ? rate : std::min(rate_lo, rate);
    rate_hi = std::max(rate_hi, rate);
  };
  for (const history_point& point : in.points)
    if (point.ms_per_term != 0) {
      // After the loop this holds the rate of the last point that has one, in seconds, which the
      // headline compares with the stop rate.
      last_rate = point.ms_per_term / 1000.0;
      widen(last_rate);
    }
  widen(in.stop_rate_seconds);
  const bool trend_shown = in.trend.valid && in.trend_from > 0;
  // Without a drawn projection the trend runs to the right edge of the axis, which is the
  // rounded-up decade and not p_hi.
  const double trend_end = projection_shown ? in.projection_p : std::pow(10.0, x.hi_exponent);
  if (trend_shown) {
    // The trend is drawn as one straight segment, so taking in its two ends is enough to make the
    // rate axis cover it.
    widen(in.trend.at(static_cast<double>(in.trend_from)));
    widen(in.trend.at(trend_end));
  }
  // With no usable rate the range is 1 to 1, which decades turns into 1 to 10, so an empty panel
  // still has an axis.
  if (rate_lo == 0) rate_lo = rate_hi = 1;
  const log_axis y = decades(rate_lo, rate_hi, rate_bottom, rate_top);

  uint32_t most_terms = 0;
  for (const history_point& point : in.points) most_terms = std::max(most_terms, point.terms_remaining);
  const double terms_max = nice_top(most_terms);
  // Linear, unlike the rate axis, so zero terms can be shown: 0 is at terms_bottom and terms_max
  // at terms_top. With terms_max at 1000, 500 terms fall halfway.
  const auto terms_y = [&](double terms) { return terms_bottom - terms / terms_max * (terms_bottom - terms_top); };

  svg += "<text id=\"headline\" x=\"" + format("%.0f", left) + "\" y=\"24\" font-size=\"14\">" +
         xml_text(headline(in, last_rate)) + "</text>\n";
  svg += format("<text x=\"%.0f\" y=\"%.0f\">seconds per eliminated term</text>\n", left, rate_top - 10);
  svg += format("<text x=\"%.0f\" y=\"%.0f\">terms remaining</text>\n", left, terms_top - 10);
  svg += format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">p</text>\n", (left + right) / 2, height - 4);

  // The rate panel.
  svg += "<g id=\"rate-panel\">\n";
  x_ticks(svg, x, rate_top, rate_bottom);
  rate_ticks(svg, y);
  svg += format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", left, rate_top,
                right - left, rate_bottom - rate_top);
  std::string line, circles;
  for (const history_point& point : in.points) {
    // A zero means that the point has no rate. It has no logarithm, so the point is skipped and
    // the line joins its neighbours directly.
    if (point.ms_per_term == 0) continue;
    const double px = x.at(static_cast<double>(point.p)), py = y.at(point.ms_per_term / 1000.0);
    line += format("%s%.2f,%.2f", line.empty() ? "" : " ", px, py);
    circles += format("<circle class=\"rate\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"><title>p=%" PRIu64 ", %s per term</title></circle>\n",
                      px, py, point.p, seconds_text(point.ms_per_term / 1000.0).c_str());
  }
  if (!line.empty()) svg += "<polyline id=\"rate-line\" points=\"" + line + "\"/>\n";
  // SVG paints in document order, so the circles come after the line to lie on top of it.
  svg += circles;
  if (in.stop_rate_seconds > 0) {
    const double sy = y.at(in.stop_rate_seconds);
    svg += format("<line id=\"stop-rate\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", left, sy, right, sy);
    svg += format("<text x=\"%.2f\" y=\"%.2f\" fill=\"#c00\">-S %s</text>\n", left + 4, sy - 4,
                  seconds_text(in.stop_rate_seconds).c_str());
  }
  if (trend_shown) {
    const double from = static_cast<double>(in.trend_from);
    svg += format("<line id=\"trend\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", x.at(from),
                  y.at(in.trend.at(from)), x.at(trend_end), y.at(in.trend.at(trend_end)));
  }
  if (projection_shown) {
    const double px = x.at(in.projection_p);
    // One line can cross both panels because they share the same p axis.
    svg += format("<line id=\"projection\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", px, rate_top, px,
                  terms_bottom);
    // Within 120 units of the right edge the label goes to the left of the line, so that it does
    // not run out of the image.
    const bool near_right = px > right - 120;
    svg += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\" fill=\"#c00\">p=%s</text>\n",
                  near_right ? px - 4 : px + 4, rate_top + 14, near_right ? "end" : "start",
                  p_text(in.projection_p).c_str());
  }
  if (in.pmax > 0) {
    const double mx = x.at(static_cast<double>(in.pmax));
    svg += format("<line id=\"pmax\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", mx, rate_top, mx,
                  terms_bottom);
    svg += format("<text class=\"tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">pmax</text>\n", mx - 3,
                  terms_top + 14);
  }
  if (in.p > 0) {
    // The floor of 2 matches the one used for p_lo.
    const double cx = x.at(static_cast<double>(std::max<uint64_t>(in.p, 2)));
    svg += format("<line id=\"current\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", cx, rate_top, cx,
                  terms_bottom);
  }
  // circles is empty exactly when no point carries a rate; the frame and ticks are drawn all the
  // same.
  if (circles.empty())
    svg += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">no rate measured yet</text>\n",
                  (left + right) / 2, (rate_top + rate_bottom) / 2);
  svg += "</g>\n";

  // The terms panel.
  svg += "<g id=\"terms-panel\">\n";
  x_ticks(svg, x, terms_top, terms_bottom);
  // With terms_max at 1000 the lines are labelled 0, 500 and 1000.
  for (const double share : {0.0, 0.5, 1.0}) {
    const double at = terms_y(share * terms_max);
    svg += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", left, at, right, at);
    svg += format("<text class=\"tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%.0f</text>\n", left - 6, at + 4,
                  share * terms_max);
  }
  svg += format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", left, terms_top,
                right - left, terms_bottom - terms_top);
  // Both strings still hold the rate panel's points and would draw them again here.
  line.clear();
  circles.clear();
  // Points without a rate are drawn here too, since their count of remaining terms is still valid.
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
