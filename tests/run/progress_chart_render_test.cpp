// The chart as a browser draws it: rendered by headless Chromium when it is
// installed (skipped otherwise), and the screenshot's pixels read back where
// the scales put a rate point, a processor-time point, a point of the terms
// remaining (on its log scale) and the -S line, and where the chart's own
// text puts the legend's swatches, against the white of an empty spot. The screenshot is decoded here
// (8-bit RGB or RGBA PNG through zlib), so nothing else is needed.
#include <gtest/gtest.h>

#ifdef TOLVANE_HAVE_ZLIB
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run/progress_chart.hpp"
#include "support/run_binary.hpp"
#include "support/xml_tree.hpp"
#endif

namespace {

#ifdef TOLVANE_HAVE_ZLIB

using namespace chart_layout;

struct rgb {
  int r, g, b;
};

struct image {
  uint32_t width = 0, height = 0;
  std::vector<rgb> pixels;
  rgb at(double x, double y) const {
    return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
  }
};

uint32_t big_endian(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

bool decode_png(const std::string& file, image& out) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  std::string compressed;
  int channels = 0;
  for (std::size_t at = 8; at + 12 <= data.size();) {
    const uint32_t length = big_endian(bytes + at);
    const std::string type = data.substr(at + 4, 4);
    const unsigned char* body = bytes + at + 8;
    if (type == "IHDR") {
      out.width = big_endian(body);
      out.height = big_endian(body + 4);
      if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[12] != 0) return false;
      channels = body[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      compressed.append(reinterpret_cast<const char*>(body), length);
    }
    at += 12 + length;
  }
  if (channels == 0) return false;
  const std::size_t stride = std::size_t{out.width} * channels;
  std::vector<unsigned char> raw((stride + 1) * out.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      size != raw.size())
    return false;
  std::vector<unsigned char> previous(stride, 0), row(stride);
  out.pixels.clear();
  for (uint32_t y = 0; y < out.height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* line = &raw[y * (stride + 1) + 1];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0, b = previous[i],
                c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
      const int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
      row[i] = static_cast<unsigned char>(line[i] + predicted);
    }
    for (uint32_t x = 0; x < out.width; ++x) {
      const unsigned char* p = &row[x * channels];
      out.pixels.push_back({p[0], p[1], p[2]});
    }
    previous = row;
  }
  return true;
}

std::string chromium() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(name, X_OK) == 0) return name;
  return {};
}

bool near(rgb a, rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Rates 0.1, 0.3 and 10 s at p = 1e6, 1e7, 1e8, processor seconds 0.2, 1
// and 5, -S 3 s: the axes span 1e6..1e8 and 0.1..10 s, so the middle points
// lie at the centre of the p axis, the processor one at the centre of the
// rate axis, and the -S line at log10(30)/2 of its height; terms 1000, 100
// and 10 put the middle one at the centre of the terms axis.
TEST(progress_chart_render, a_browser_draws_the_points_and_the_stop_rate_where_they_belong) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium installed";
  test_support::temp_dir dir;
  chart_input in;
  in.points = {{1000000, 0.1, 1000, 0.2}, {10000000, 0.3, 100, 1}, {100000000, 10, 10, 5}};
  in.pmin = 1000000;
  in.pmax = 100000000;
  in.p = 100000000;
  in.wall.stop_seconds = 3;
  const std::string text = chart_svg(in);
  {
    std::ofstream svg(dir.file("c.svg"));
    svg << text;
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string shot = "--screenshot=" + dir.file("c.png");
    const std::string url = "file://" + dir.file("c.svg");
    const std::string home = "HOME=" + dir.path();
    putenv(const_cast<char*>(home.c_str()));
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(browser.c_str(), browser.c_str(), "--headless", "--no-sandbox", "--disable-gpu",
          "--force-device-scale-factor=1", "--hide-scrollbars", "--window-size=900,700", shot.c_str(), url.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  image shot;
  ASSERT_TRUE(decode_png(dir.file("c.png"), shot));
  ASSERT_EQ(shot.width, 900u);
  ASSERT_EQ(shot.height, 700u);

  const rgb white{255, 255, 255}, blue{0x1f, 0x6f, 0xb4}, orange{0xb4, 0x54, 0x1f}, purple{0x8a, 0x3f, 0xb0};
  EXPECT_TRUE(near(shot.at(300, 150), white, 8));
  const double middle_x = (left + right) / 2;
  const double rate_y = rate_bottom - (std::log10(0.3) + 1) / 2 * (rate_bottom - rate_top);
  EXPECT_TRUE(near(shot.at(middle_x, rate_y), blue, 40));
  EXPECT_TRUE(near(shot.at(middle_x, (rate_top + rate_bottom) / 2), purple, 40));
  EXPECT_TRUE(near(shot.at(middle_x, (terms_top + terms_bottom) / 2), orange, 40));
  // The legend's dots of the two series, where the chart says it drew them.
  std::string error;
  const auto root = test_support::parse_xml(text, error);
  ASSERT_NE(root, nullptr) << error;
  for (const auto& [entry, colour] : {std::pair{"legend-rate", blue}, std::pair{"legend-cpu", purple}}) {
    const test_support::xml_element* swatch = root->by_id(entry);
    ASSERT_NE(swatch, nullptr) << entry;
    const test_support::xml_element* dot = swatch->all("circle").at(0);
    EXPECT_TRUE(near(shot.at(dot->number("cx"), dot->number("cy")), colour, 40)) << entry;
  }
  // The -S line is 1.5 pixels wide: the reddest of the rows around it.
  const double stop_y = rate_bottom - (std::log10(3.0) + 1) / 2 * (rate_bottom - rate_top);
  int best = 255;
  for (int dy = -2; dy <= 2; ++dy) best = std::min(best, shot.at(200, stop_y + dy).g);
  EXPECT_LT(best, 90);
  EXPECT_TRUE(near(shot.at(200, stop_y + 10), white, 8));
}

#else

TEST(progress_chart_render, a_browser_draws_the_points_and_the_stop_rate_where_they_belong) {
  GTEST_SKIP() << "built without zlib";
}

#endif

}  // namespace
