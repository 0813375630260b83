// The status file's exact text: a running and a stopped run, the members
// that are null until known, a reason that needs escaping, and numbers that
// read back exactly whatever rounding mode the caller left set.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "run/status_file.hpp"

namespace {

run_status running() {
  run_status s;
  s.p = 1234567891;
  s.pmin = 1000000;
  s.pmax = 10000000000;
  s.fraction_done = 0.1;
  s.p_per_sec = 2500000;
  s.seconds_per_term = 1.25;
  s.cpu_seconds_per_term = 0.27;
  s.terms_remaining = 1852;
  s.factors_found = 38150;
  s.elapsed_seconds = 126.5;
  s.threads = 4;
  s.eta_seconds = 8000;
  s.stop_rate_seconds = 30;
  s.stop_rate_reached_at_p = 1.5e19;  // beyond 2^63
  s.stop_cpu_seconds = 2.5;
  s.stop_cpu_reached_at_p = 7.4e11;
  return s;
}

TEST(status_file, a_running_run_with_every_figure_known) {
  for (const int rounding : {FE_TONEAREST, FE_TOWARDZERO}) {
    std::fesetround(rounding);
    const std::string text = status_json(running());
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(text,
              "{\"state\": \"running\", \"reason\": null, \"p\": 1234567891, \"pmin\": 1000000, \"pmax\": 10000000000, "
              "\"fraction_done\": 0.1, \"p_per_sec\": 2500000.0, \"seconds_per_term\": 1.25, "
              "\"cpu_seconds_per_term\": 0.27, \"terms_remaining\": 1852, \"factors_found\": 38150, "
              "\"elapsed_seconds\": 126.5, \"threads\": 4, \"eta_seconds\": 8000.0, \"stop_rate_seconds\": 30.0, "
              "\"stop_rate_reached_at_p\": 15000000000000000000, \"stop_cpu_seconds\": 2.5, "
              "\"stop_cpu_reached_at_p\": 740000000000}\n");
  }
}

TEST(status_file, unknown_figures_are_null_and_the_reason_is_escaped) {
  run_status s;
  s.stopped = true;
  s.reason = "a \"quoted\" \\ reason\n";
  s.p = 5;
  s.pmax = 5;
  s.fraction_done = 1;
  s.p_per_sec = std::nan("");
  EXPECT_EQ(status_json(s),
            "{\"state\": \"stopped\", \"reason\": \"a \\\"quoted\\\" \\\\ reason\\u000a\", \"p\": 5, \"pmin\": 0, "
            "\"pmax\": 5, \"fraction_done\": 1.0, \"p_per_sec\": null, \"seconds_per_term\": null, "
            "\"cpu_seconds_per_term\": null, \"terms_remaining\": 0, \"factors_found\": 0, \"elapsed_seconds\": 0.0, "
            "\"threads\": 1, \"eta_seconds\": null, \"stop_rate_seconds\": null, \"stop_rate_reached_at_p\": null, "
            "\"stop_cpu_seconds\": null, \"stop_cpu_reached_at_p\": null}\n");
}

TEST(status_file, fractions_read_back_exactly) {
  run_status s = running();
  s.fraction_done = 2.0 / 3.0;
  s.seconds_per_term = 0.1 + 0.2;
  s.cpu_seconds_per_term = 1e22;
  const std::string text = status_json(s);
  const auto value_of = [&](const std::string& name) {
    const std::size_t at = text.find("\"" + name + "\": ");
    return std::stod(text.substr(at + name.size() + 4));
  };
  EXPECT_EQ(value_of("fraction_done"), 2.0 / 3.0);
  EXPECT_EQ(value_of("seconds_per_term"), 0.1 + 0.2);
  EXPECT_EQ(value_of("cpu_seconds_per_term"), 1e22);
  EXPECT_NE(text.find("\"cpu_seconds_per_term\": 1e+22,"), std::string::npos) << text;
}

}  // namespace
