// The affinity mask counts the processors the scheduler may put the process
// on; a control group's quota (quota microseconds of processor time in every
// period) caps the time it gets on them, so more threads than
// ceil(quota / period) only take turns. Both hierarchies are looked at: the
// unified one (cgroup2, "0::<path>" in /proc/self/cgroup) and the cpu
// controller's own (cgroup v1, a line whose controllers include "cpu"),
// each at the directory its mount puts the process's group in, and at every
// ancestor up to the mount, since a cap on a parent (a batch job's) binds
// its children (the job's steps and tasks). Anything unreadable or
// malformed counts as no cap: the mask alone then decides.
#include "cli/processor_count.hpp"

#include <sched.h>

#include <charconv>
#include <thread>
#include <vector>

#include "files/whole_file.hpp"

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool has_token(std::string_view list, std::string_view token) {
  for (const std::string_view part : split(list, ','))
    if (part == token) return true;
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

std::optional<uint64_t> whole_number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<uint32_t> processors_of(uint64_t quota, uint64_t period) {
  if (quota == 0 || period == 0) return std::nullopt;
  const uint64_t count = (quota + period - 1) / period;
  return static_cast<uint32_t>(count > UINT32_MAX ? UINT32_MAX : count);
}

// "max 100000" (no cap) or "<quota> <period>".
std::optional<uint32_t> cap_v2(const std::optional<std::string>& cpu_max) {
  if (!cpu_max) return std::nullopt;
  const std::vector<std::string_view> fields = split(trimmed(*cpu_max), ' ');
  if (fields.size() != 2) return std::nullopt;
  const std::optional<uint64_t> quota = whole_number(fields[0]), period = whole_number(fields[1]);
  if (!quota || !period) return std::nullopt;
  return processors_of(*quota, *period);
}

// cpu.cfs_quota_us is -1 when there is no cap.
std::optional<uint32_t> cap_v1(const std::optional<std::string>& quota_text,
                               const std::optional<std::string>& period_text) {
  if (!quota_text || !period_text) return std::nullopt;
  const std::optional<uint64_t> quota = whole_number(trimmed(*quota_text)), period = whole_number(trimmed(*period_text));
  if (!quota || !period) return std::nullopt;
  return processors_of(*quota, *period);
}

struct mount {
  std::string root, point;
};

// The mount of the unified hierarchy (cgroup2) or of the v1 hierarchy that
// holds the cpu controller.
std::optional<mount> find_mount(std::string_view mountinfo_text, bool unified) {
  for (const std::string_view line : split(mountinfo_text, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const bool match = unified ? after[0] == "cgroup2" : after[0] == "cgroup" && has_token(after[2], "cpu");
    if (match) return mount{std::string(before[3]), std::string(before[4])};
  }
  return std::nullopt;
}

std::optional<uint32_t> least(std::optional<uint32_t> a, std::optional<uint32_t> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

}  // namespace

std::optional<uint32_t> cgroup_processor_cap(std::string_view cgroup_text, std::string_view mountinfo_text,
                                             const std::function<std::optional<std::string>(const std::string&)>& read_file) {
  std::optional<uint32_t> cap;
  for (const std::string_view line : split(cgroup_text, '\n')) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 3) continue;
    const bool unified = fields[0] == "0" && fields[1].empty();
    if (!unified && !has_token(fields[1], "cpu")) continue;
    const std::optional<mount> where = find_mount(mountinfo_text, unified);
    if (!where) continue;
    // The group's path below the mount's root (the whole path when the
    // mount shows the hierarchy from its root).
    std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
    const std::string_view root = where->root == "/" ? std::string_view() : std::string_view(where->root);
    if (!path.starts_with(root)) continue;
    path.remove_prefix(root.size());
    std::string directory = where->point + std::string(path);
    for (;;) {
      while (directory.size() > where->point.size() && directory.back() == '/') directory.pop_back();
      cap = least(cap, unified ? cap_v2(read_file(directory + "/cpu.max"))
                               : cap_v1(read_file(directory + "/cpu.cfs_quota_us"),
                                        read_file(directory + "/cpu.cfs_period_us")));
      if (directory.size() <= where->point.size()) break;
      directory.erase(directory.rfind('/'));
      if (directory.size() < where->point.size()) break;
    }
  }
  return cap;
}

uint32_t usable_processors() {
  uint32_t count = 0;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = static_cast<uint32_t>(CPU_COUNT(&mask));
  if (count == 0) count = std::thread::hardware_concurrency();
  const auto read_file = [](const std::string& name) -> std::optional<std::string> {
    std::string text;
    if (read_whole_file(name.c_str(), text) != whole_file_read::read) return std::nullopt;
    return text;
  };
  const std::optional<std::string> cgroup = read_file("/proc/self/cgroup");
  const std::optional<std::string> mountinfo = read_file("/proc/self/mountinfo");
  if (cgroup && mountinfo)
    if (const std::optional<uint32_t> cap = cgroup_processor_cap(*cgroup, *mountinfo, read_file))
      count = count == 0 ? *cap : std::min(count, *cap);
  return count == 0 ? 1 : count;
}
