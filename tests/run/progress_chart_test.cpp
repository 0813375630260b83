// The chart parsed back as XML, with its points, the -S line, the trend and
// the projection where the axes put them: three decades of p and of rates
// whose ends and middles are known, so a wrong scale shows at once.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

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
  in.points = {{1000000, 100, 1000}, {10000000, 1000, 800}, {100000000, 10000, 500}};
  in.pmin = 1000000;
  in.pmax = 100000000;
  in.p = 100000000;
  in.stop_rate_seconds = 1;
  const std::vector<progress_estimate::rate_point> rates = {{1000000, 0.1}, {10000000, 1}, {100000000, 10}};
  in.trend = progress_estimate::fit_rate_trend(rates);
  in.trend_from = 1000000;
  in.projection_p = progress_estimate::p_reaching(in.trend, 1);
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

  // Terms 1000, 800, 500 on an axis from 0 to 1000.
  const xml_element* terms_panel = root->by_id("terms-panel");
  ASSERT_NE(terms_panel, nullptr);
  const auto terms = terms_panel->all("circle");
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_NEAR(terms[0]->number("cy"), terms_top, 0.01);
  EXPECT_NEAR(terms[1]->number("cy"), terms_bottom - 0.8 * (terms_bottom - terms_top), 0.01);
  EXPECT_NEAR(terms[2]->number("cx"), right, 0.01);
  EXPECT_NEAR(terms[2]->number("cy"), (terms_top + terms_bottom) / 2, 0.01);

  EXPECT_EQ(root->by_id("headline")->text,
            "p=1e8, 10 s per eliminated term; -S 1 s: the last rate is above it, the trend reaches it near p=1e7");
}

TEST(progress_chart, what_the_headline_says_without_a_projection) {
  struct headline_case {
    double stop_rate;
    double projection;
    const char* headline;
    bool projection_line;
  };
  for (const headline_case& c :
       {headline_case{0, 0, "p=1e8, 10 s per eliminated term", false},
        {100, 0, "p=1e8, 10 s per eliminated term; -S 100 s: the trend does not reach it", false},
        {100, 1e9, "p=1e8, 10 s per eliminated term; -S 100 s reached near p=1e9 (10 times the current p)", true},
        {5, 0, "p=1e8, 10 s per eliminated term; -S 5 s: the last rate is above it", false},
        // Beyond 1000 times pmax the line is left out, but the text names it.
        {1e6, 1.234e12, "p=1e8, 10 s per eliminated term; -S 1e+06 s reached near p=1.23e12 (1.23e+04 times the "
                        "current p)", false}}) {
    chart_input in = power_law();
    in.stop_rate_seconds = c.stop_rate;
    in.projection_p = c.projection;
    const auto root = parsed(chart_svg(in));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->by_id("headline")->text, c.headline);
    EXPECT_EQ(root->by_id("projection") != nullptr, c.projection_line) << c.headline;
    EXPECT_EQ(root->by_id("stop-rate") != nullptr, c.stop_rate > 0) << c.headline;
  }
}

TEST(progress_chart, a_chart_before_the_first_report_is_well_formed) {
  chart_input in;
  in.pmin = 3;
  in.pmax = 1000000000;
  in.p = 3;
  in.stop_rate_seconds = 5;
  const auto root = parsed(chart_svg(in));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->all("circle").empty());
  EXPECT_EQ(root->by_id("rate-line"), nullptr);
  bool said = false;
  for (const xml_element* t : root->all("text")) said = said || t->text == "no rate measured yet";
  EXPECT_TRUE(said);
}

}  // namespace
