// The chart parsed back as XML, with its points, the -S line, the trend and
// the projection where the axes put them: three decades of p and of rates
// whose ends and middles are known, so a wrong scale shows at once; the
// headline's stop rules; the processor series and the legend; and no text
// over another however the data place the labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "run/progress_chart.hpp"
#include "support/xml_tree.hpp"

namespace {

using namespace chart_layout;
using test_support::xml_element;

std::unique_ptr<xml_element> parsed(const std::string& svg) {
  std::string error;
  auto root = test_support::parse_xml(svg, error);
  EXPECT_NE(root, nullptr) << error << "\n" << svg;
  if (root) {
    EXPECT_EQ(root->name, "svg");
    EXPECT_EQ(root->attributes["xmlns"], "http://www.w3.org/2000/svg");
  }
  return root;
}

// Rates 0.1, 1 and 10 s at p = 1e6, 1e7, 1e8 (a slope of one), -S 1 s: the
// p axis spans 1e6..1e8 and the rate axis 0.1..10, so the points sit on the
// corners and the centre, -S on the middle line and the projection at 1e7.
chart_input power_law() {
  chart_input in;
  in.points = {{1000000, 0.1, 1000}, {10000000, 1, 100}, {100000000, 10, 10}};
  in.pmin = 1000000;
  in.pmax = 100000000;
  in.p = 100000000;
  in.wall.stop_seconds = 1;
  const std::vector<progress_estimate::rate_point> rates = {{1000000, 0.1}, {10000000, 1}, {100000000, 10}};
  in.wall.trend = progress_estimate::fit_rate_trend(rates);
  in.wall.trend_from = 1000000;
  in.wall.projection_p = progress_estimate::p_reaching(in.wall.trend, 1);
  return in;
}

TEST(progress_chart, points_and_lines_where_the_log_scales_put_them) {
  std::fesetround(FE_TOWARDZERO);
  const std::string svg = chart_svg(power_law());
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  std::fesetround(FE_TONEAREST);
  const auto root = parsed(svg);
  ASSERT_NE(root, nullptr);
  const double middle_x = (left + right) / 2, middle_rate = (rate_top + rate_bottom) / 2;

  const xml_element* rate_panel = root->by_id("rate-panel");
  ASSERT_NE(rate_panel, nullptr);
  std::vector<const xml_element*> rates;
  for (const xml_element* c : rate_panel->all("circle")) rates.push_back(c);
  ASSERT_EQ(rates.size(), 3u);
  const double expected_rate[3][2] = {{left, rate_bottom}, {middle_x, middle_rate}, {right, rate_top}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(rates[i]->number("cx"), expected_rate[i][0], 0.01) << i;
    EXPECT_NEAR(rates[i]->number("cy"), expected_rate[i][1], 0.01) << i;
  }
  EXPECT_EQ(rates[1]->all("title").at(0)->text, "p=10000000, 1 s per term");

  const xml_element* stop = root->by_id("stop-rate");
  ASSERT_NE(stop, nullptr);
  EXPECT_NEAR(stop->number("y1"), middle_rate, 0.01);
  EXPECT_NEAR(stop->number("y2"), middle_rate, 0.01);
  const xml_element* projection = root->by_id("projection");
  ASSERT_NE(projection, nullptr);
  EXPECT_NEAR(projection->number("x1"), middle_x, 0.01);
  const xml_element* trend = root->by_id("trend");
  ASSERT_NE(trend, nullptr);
  EXPECT_NEAR(trend->number("x1"), left, 0.01);
  EXPECT_NEAR(trend->number("y1"), rate_bottom, 0.01);
  EXPECT_NEAR(root->by_id("current")->number("x1"), right, 0.01);

  // Terms 1000, 100, 10 on a log axis from 10 to 1000: top, middle, bottom.
  const xml_element* terms_panel = root->by_id("terms-panel");
  ASSERT_NE(terms_panel, nullptr);
  const auto terms = terms_panel->all("circle");
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_NEAR(terms[0]->number("cy"), terms_top, 0.01);
  EXPECT_NEAR(terms[1]->number("cy"), (terms_top + terms_bottom) / 2, 0.01);
  EXPECT_NEAR(terms[2]->number("cx"), right, 0.01);
  EXPECT_NEAR(terms[2]->number("cy"), terms_bottom, 0.01);

  EXPECT_EQ(root->by_id("headline")->text, "p=1e8, 10 s per eliminated term");
  EXPECT_EQ(root->by_id("headline-stop")->text, "-S 1 s: met, the last rate is above it");
}

TEST(progress_chart, the_headline_says_where_and_when_each_stop_rule_is_met) {
  struct headline_case {
    double stop_rate;
    double projection;
    double projection_seconds;
    double stop_cpu;
    double cpu_projection;
    const char* stop_headline;  // nullptr: none
    bool projection_line;
  };
  for (const headline_case& c : {
           headline_case{0, 0, -1, 0, 0, nullptr, false},
           {100, 0, -1, 0, 0, "-S 100 s: the trend does not reach it", false},
           {100, 1e9, 11700, 0, 0, "-S 100 s: met near p=1e9 in about 3h15m", true},
           {100, 1e9, -1, 0, 0, "-S 100 s: met near p=1e9, time unknown", true},
           {5, 0, -1, 0, 0, "-S 5 s: met, the last rate is above it", false},
           // Beyond 1000 times pmax the line is left out, but the text names it.
           {1e6, 1.234e12, 90000, 0, 0, "-S 1e+06 s: met near p=1.23e12 in about 1d01h", false},
           {0, 0, -1, 400, 2e9, "--stop-cpu 400 s: met near p=2e9, time unknown", false},
           {100, 1e9, 60, 400, 2e9, "-S 100 s: met near p=1e9 in about 1m00s; --stop-cpu 400 s: met near p=2e9, "
                                    "time unknown", true},
       }) {
    chart_input in = power_law();
    in.wall.stop_seconds = c.stop_rate;
    in.wall.projection_p = c.projection;
    in.wall.projection_seconds = c.projection_seconds;
    in.cpu.stop_seconds = c.stop_cpu;
    in.cpu.projection_p = c.cpu_projection;
    const auto root = parsed(chart_svg(in));
    ASSERT_NE(root, nullptr);
    const std::string expected = c.stop_headline != nullptr ? c.stop_headline : "(none)";
    const xml_element* stop_line = root->by_id("headline-stop");
    EXPECT_EQ(stop_line != nullptr ? stop_line->text : "(none)", expected);
    EXPECT_EQ(root->by_id("projection") != nullptr, c.projection_line) << expected;
    EXPECT_EQ(root->by_id("stop-rate") != nullptr, c.stop_rate > 0) << expected;
    EXPECT_EQ(root->by_id("stop-cpu") != nullptr, c.stop_cpu > 0) << expected;
  }
}

// Rates far below a millisecond are points like any other, and the
// processor series has its own line, dots, legend entry and trend.
TEST(progress_chart, processor_seconds_and_sub_millisecond_rates_are_drawn_with_a_legend) {
  chart_input in;
  in.points = {{1000000, 0.0001, 1000, 0.0004}, {10000000, 0.001, 800, 0.004}, {100000000, 0.01, 500, 0.04}};
  in.pmin = 1000000;
  in.pmax = 100000000;
  in.p = 100000000;
  in.cpu.stop_seconds = 0.1;
  const std::vector<progress_estimate::rate_point> rates = {{1000000, 0.0004}, {100000000, 0.04}};
  in.cpu.trend = progress_estimate::fit_rate_trend(rates);
  in.cpu.trend_from = 1000000;
  in.cpu.projection_p = progress_estimate::p_reaching(in.cpu.trend, 0.1);
  const auto root = parsed(chart_svg(in));
  ASSERT_NE(root, nullptr);
  const xml_element* panel = root->by_id("rate-panel");
  ASSERT_NE(panel, nullptr);
  int wall = 0, cpu = 0;
  for (const xml_element* c : panel->all("circle")) (c->attributes.at("class") == "cpu" ? cpu : wall)++;
  EXPECT_EQ(wall, 3);
  EXPECT_EQ(cpu, 3);
  // Rates 1e-4 .. 0.1 s: the first wall point on the bottom edge, the cpu
  // -S line on the top one.
  EXPECT_NEAR(panel->all("circle").at(0)->number("cy"), rate_bottom, 0.01);
  EXPECT_NEAR(root->by_id("stop-cpu")->number("y1"), rate_top, 0.01);
  EXPECT_NE(root->by_id("cpu-line"), nullptr);
  EXPECT_NE(root->by_id("cpu-trend"), nullptr);
  // The trend reaches 0.1 s at 2.5e8, on a p axis from 1e6 to 1e9.
  EXPECT_NEAR(root->by_id("cpu-projection")->number("x1"), left + (std::log10(2.5e8) - 6) / 3 * (right - left), 0.01);
  EXPECT_EQ(root->by_id("headline")->text, "p=1e8, 0.01 s (0.04 s of processor time) per eliminated term");
  const xml_element* legend = root->by_id("legend");
  ASSERT_NE(legend, nullptr);
  for (const char* entry : {"legend-rate", "legend-cpu", "legend-remaining", "legend-stop-cpu", "legend-trend",
                            "legend-pmax", "legend-current"})
    EXPECT_NE(root->by_id(entry), nullptr) << entry;
  EXPECT_EQ(root->by_id("legend-stop-rate"), nullptr);
  std::vector<std::string> names;
  for (const xml_element* t : root->all("text")) names.push_back(t->text);
  for (const char* name : {"wall-clock seconds per term", "processor seconds per term", "terms remaining", "--stop-cpu"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Every text's box (chart_layout's character size) inside the image and
// clear of every other, over charts whose labels the data push together:
// lines at the edges of the panels, both rules at one p, projections at the
// ends of the axis, pmax at the current p, and axes of many decades.
TEST(progress_chart, no_text_is_drawn_over_another) {
  struct crowd_case {
    const char* name;
    chart_input in;
  };
  std::vector<crowd_case> cases;
  {
    chart_input in = power_law();
    in.cpu = in.wall;
    in.points = {{1000000, 0.1, 1000, 0.1}, {10000000, 1, 800, 1}, {100000000, 10, 500, 10}};
    cases.push_back({"both rules on one line, one projection", in});
  }
  {
    chart_input in = power_law();
    in.wall.stop_seconds = 10;  // on the top edge, beside the last point
    in.wall.projection_p = 100000000;
    in.cpu = in.wall;
    in.cpu.stop_seconds = 0.1;  // the bottom edge
    in.cpu.projection_p = 1000000;
    cases.push_back({"rules on the edges, projections at both ends", in});
  }
  {
    chart_input in;
    for (uint64_t p = 10, i = 0; p < 1000000000000000000ull; p *= 10, ++i)
      in.points.push_back({p, std::pow(10.0, 2.0 * static_cast<double>(i) - 16),
                           static_cast<uint32_t>(4000000000ull >> (2 * i)), std::pow(10.0, 2.0 * static_cast<double>(i) - 15)});
    in.pmin = 10;
    in.pmax = in.points.back().p;
    in.p = in.pmax;
    in.wall.stop_seconds = 0.5;
    in.cpu.stop_seconds = 0.6;
    cases.push_back({"seventeen decades of p, 33 of rates, pmax at the current p", in});
  }
  {
    chart_input in;
    in.pmin = 3;
    in.pmax = 1000000000;
    in.p = 3;
    in.wall.stop_seconds = 5;
    cases.push_back({"before the first report", in});
  }
  for (const crowd_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto root = parsed(chart_svg(c.in));
    ASSERT_NE(root, nullptr);
    struct text_box {
      double x0, y0, x1, y1;
      std::string text;
    };
    std::vector<text_box> boxes;
    for (const xml_element* t : root->all("text")) {
      const std::string& klass = t->attributes.count("class") ? t->attributes.at("class") : "";
      const double size = t->attributes.count("font-size") ? t->number("font-size") : klass == "tick" ? 11 : 12;
      const double w = static_cast<double>(t->text.size()) * size * char_width;
      const std::string& a = t->attributes.at("text-anchor");
      const double x = t->number("x"), y = t->number("y");
      const double x0 = a == "start" ? x : a == "middle" ? x - w / 2 : x - w;
      boxes.push_back({x0, y - size * ascent, x0 + w, y + size * descent, t->text});
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const text_box& b = boxes[i];
      EXPECT_TRUE(b.x0 >= 0 && b.x1 <= width && b.y0 >= 0 && b.y1 <= height) << b.text;
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const text_box& o = boxes[j];
        EXPECT_FALSE(b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) << "'" << b.text << "' and '" << o.text << "'";
      }
    }
  }
}

TEST(progress_chart, a_chart_before_the_first_report_is_well_formed) {
  chart_input in;
  in.pmin = 3;
  in.pmax = 1000000000;
  in.p = 3;
  in.wall.stop_seconds = 5;
  const auto root = parsed(chart_svg(in));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->by_id("rate-panel")->all("circle").size(), 0u);
  EXPECT_EQ(root->by_id("rate-line"), nullptr);
  bool said = false;
  for (const xml_element* t : root->all("text")) said = said || t->text == "no rate measured yet";
  EXPECT_TRUE(said);
}

}  // namespace
