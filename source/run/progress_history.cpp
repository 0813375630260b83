// The history file is parsed with the strict line scanner's rules in small:
// its fields (unsigned decimal whole numbers, and for the times
// non-negative finite decimal numbers), one space apart, nothing else on
// the line. A point out of
// order ends the history there (what follows belongs to no run of these
// files), as does a damaged line.
#include "run/progress_history.hpp"

#include <charconv>
#include <cmath>

#include "arith/nearest_rounding.hpp"
#include "files/abc_file.hpp"
#include "files/newpgen_file.hpp"
#include "settings/sieve_options.hpp"

namespace {

constexpr std::string_view first_line = "tolvane history 2";
constexpr std::string_view first_line_v1 = "tolvane history 1";

template <typename T>
bool read_field(std::string_view& line, T& value) {
  // from_chars takes no leading space or plus sign, and for the unsigned fields no minus sign. A
  // number too large for its type comes back as an error, so it fails the line instead of
  // wrapping.
  const char* end = line.data() + line.size();
  const auto [stop, error] = std::from_chars(line.data(), end, value);
  if (error != std::errc() || stop == line.data()) return false;
  line.remove_prefix(static_cast<std::size_t>(stop - line.data()));
  return true;
}

bool read_seconds(std::string_view& line, double& value) {
  if (line.empty() || !(line.front() >= '0' && line.front() <= '9')) return false;
  return read_field(line, value) && std::isfinite(value);
}

bool space(std::string_view& line) {
  if (!line.starts_with(' ')) return false;
  line.remove_prefix(1);
  return true;
}

bool parse_point(std::string_view line, history_point& point) {
  return read_field(line, point.p) && space(line) && read_seconds(line, point.seconds_per_term) && space(line) &&
         read_field(line, point.terms_remaining) && space(line) && read_seconds(line, point.cpu_seconds_per_term) &&
         line.empty();
}

bool parse_point_v1(std::string_view line, history_point& point) {
  uint32_t ms = 0;
  if (!(read_field(line, point.p) && space(line) && read_field(line, ms) && space(line) &&
        read_field(line, point.terms_remaining) && line.empty()))
    return false;
  const nearest_rounding nearest;
  point.seconds_per_term = ms / 1000.0;
  return true;
}

std::string shortest(double value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The order of the tests decides which file names the history. A resumed run has to arrive at the
// same name to find its earlier points.
std::string record_file_name(const sequence_tables& sequences, const sieve_options& options) {
  if (options.output != nullptr) return options.output;
  if (options.checkpoint) return options.checkpoint_file;
  if (options.newpgen) {
    const std::vector<std::string> names = newpgen_file_names(sequences, options.output_directory);
    if (!names.empty()) return names.front();
  }
  if (options.prp) {
    const std::vector<std::string> names = prp_file_names(sequences, options.output_directory);
    if (!names.empty()) return names.front();
  }
  if (options.pfgw) return abc_file_name(sequences.base_b, options.output_directory);
  if (options.abcd) return abcd_file_name(sequences.base_b, options.output_directory);
  return default_output_name;
}

}  // namespace

std::string history_file_name(const sequence_tables& sequences, const sieve_options& options) {
  return record_file_name(sequences, options) + ".history";
}

std::vector<history_point> parse_history(std::string_view text) {
  std::vector<history_point> points;
  bool first = true, v1 = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) break;  // an incomplete last line
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (first) {
      v1 = line == first_line_v1;
      if (line != first_line && !v1) break;
      first = false;
      continue;
    }
    history_point point;
    if (!(v1 ? parse_point_v1(line, point) : parse_point(line, point)) || (!points.empty() && point.p <= points.back().p)) break;
    points.push_back(point);
  }
  return points;
}

std::string history_text(const std::vector<history_point>& points) {
  std::string text(first_line);
  text += '\n';
  for (const history_point& point : points)
    text += std::to_string(point.p) + ' ' + shortest(point.seconds_per_term) + ' ' +
            std::to_string(point.terms_remaining) + ' ' + shortest(point.cpu_seconds_per_term) + '\n';
  return text;
}

// Keeps p strictly increasing, which parse_history requires when the file is read back; a point
// below the last one is ignored.
void add_history_point(std::vector<history_point>& points, const history_point& point) {
  if (!points.empty() && points.back().p >= point.p) {
    if (points.back().p > point.p) return;
    points.back() = point;
    return;
  }
  points.push_back(point);
  if (points.size() <= history_point_limit) return;
  // Every other point of the older half goes, the newest half stays whole.
  const std::size_t half = points.size() / 2;
  // Compacts in place, as kept never passes i. With 4097 points half is 2048: 1024 of the older
  // and all 2049 newer points stay, 3073 in all, so the next thinning comes 1024 appended points
  // later. Index 0 is even, so the first point always survives.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (i >= half || i % 2 == 0) points[kept++] = points[i];
  points.resize(kept);
}

// Popping from the back is enough because p increases along the vector.
void keep_history_below(std::vector<history_point>& points, uint64_t p) {
  while (!points.empty() && points.back().p >= p) points.pop_back();
}
