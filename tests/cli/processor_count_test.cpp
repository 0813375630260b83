// The default thread count: the cap a control group puts on the processor
// time, read from fixtures of /proc/self/cgroup, /proc/self/mountinfo and
// the groups' files (both hierarchies, ancestors, a container's mount of a
// subtree, malformed files); and the real binary under an affinity mask and
// in a control group with a quota, where the test may make one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/processor_count.hpp"
#include "support/run_binary.hpp"

namespace {

constexpr const char mounts_v2[] =
    "25 30 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
constexpr const char mounts_hybrid[] =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// A container that sees its own group as the root of the hierarchy.
constexpr const char mounts_container[] =
    "25 30 0:22 /slurm/job_7 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

struct cap_case {
  const char* name;
  const char* cgroup;
  const char* mountinfo;
  std::map<std::string, std::string> files;
  std::optional<uint32_t> cap;
};

TEST(processor_count, the_cap_of_a_control_group_is_its_quota_rounded_up) {
  const cap_case cases[] = {
      {"v2 without a cap", "0::/user.slice\n", mounts_v2, {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 with two processors", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "200000 100000\n"}}, 2},
      {"v2 with a processor and a half", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}}, 2},
      {"v2, less than one processor is one", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "1000 100000\n"}}, 1},
      // A batch job's cap binds its step and task below it.
      {"v2, the cap of an ancestor",
       "0::/job/step_0/task_0\n",
       mounts_v2,
       {{"/sys/fs/cgroup/job/step_0/task_0/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/job/step_0/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/job/cpu.max", "400000 100000\n"}},
       4},
      {"v2, the least of two caps",
       "0::/job/task\n",
       mounts_v2,
       {{"/sys/fs/cgroup/job/task/cpu.max", "300000 100000\n"}, {"/sys/fs/cgroup/job/cpu.max", "800000 100000\n"}},
       3},
      {"v2 in a container", "0::/slurm/job_7/task\n", mounts_container,
       {{"/sys/fs/cgroup/task/cpu.max", "250000 50000\n"}}, 5},
      {"v1 cpu controller", "4:memory:/x\n2:cpu,cpuacct:/batch\n0::/\n", mounts_hybrid,
       {{"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "300000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a cap", "2:cpu,cpuacct:/\n0::/\n", mounts_hybrid,
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      // cpuset is no cap on time; the unified hierarchy of a hybrid system
      // has no cpu.max.
      {"v1 cpuset only", "3:cpuset:/a\n0::/a\n", mounts_hybrid, {}, std::nullopt},
      {"damaged cpu.max", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "200000\n"}}, std::nullopt},
      {"zero period", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "200000 0\n"}}, std::nullopt},
      {"text for a number", "0::/job\n", mounts_v2, {{"/sys/fs/cgroup/job/cpu.max", "2e5 100000\n"}}, std::nullopt},
      {"no mount of the hierarchy", "0::/job\n", "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n",
       {{"/sys/fs/cgroup/job/cpu.max", "200000 100000\n"}}, std::nullopt},
  };
  for (const cap_case& c : cases) {
    const auto read_file = [&c](const std::string& name) -> std::optional<std::string> {
      const auto found = c.files.find(name);
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(cgroup_processor_cap(c.cgroup, c.mountinfo, read_file), c.cap) << c.name;
  }
}

// The count of the first lines of a verbose run.
std::string thread_line(const test_support::run_result& r) {
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Sieving with ")) return line;
  return "(none in: " + r.out + ")";
}

const std::vector<std::string> small_run = {"-v", "-Z", "-P", "1e5", "-N", "100", "3*2^n-1"};

// As `taskset -c 0,1`: the mask the binary inherits.
TEST(processor_count, the_default_is_the_processors_of_the_affinity_mask) {
  cpu_set_t kept;
  ASSERT_EQ(sched_getaffinity(0, sizeof kept, &kept), 0);
  if (!CPU_ISSET(0, &kept) || !CPU_ISSET(1, &kept)) GTEST_SKIP() << "processors 0 and 1 are not both usable here";
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(0, &two);
  CPU_SET(1, &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0) << std::strerror(errno);
  test_support::temp_dir dir;
  const test_support::run_result r = test_support::run_default_threads(dir, small_run);
  const test_support::run_result given = test_support::run(dir, {"-v", "-t", "1", "-Z", "-P", "1e5", "-N", "100", "3*2^n-1"});
  ASSERT_EQ(sched_setaffinity(0, sizeof kept, &kept), 0);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(thread_line(r), "Sieving with 2 threads.");
  EXPECT_EQ(thread_line(given), "Sieving with 1 thread.");
}

std::optional<std::string> read_text(const std::string& name) {
  std::ifstream in(name);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_text(const std::string& name, const std::string& text) {
  std::ofstream out(name);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A child control group with a quota of 1.5 processors, made where this
// process may make one (as root, in the hierarchy that holds the cpu
// controller: cgroup v2 with cpu enabled for the children, else v1's cpu);
// the test moves itself in for the run and back out, then removes it.
class quota_group {
 public:
  quota_group() {
    const std::string cgroup = read_text("/proc/self/cgroup").value_or("");
    const std::string mountinfo = read_text("/proc/self/mountinfo").value_or("");
    std::istringstream lines(cgroup);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
      const bool unified = line.substr(0, first) == "0" && controllers.empty();
      const bool v1_cpu = ("," + controllers + ",").find(",cpu,") != std::string::npos;
      if (!unified && !v1_cpu) continue;
      const std::string point = mount_point(mountinfo, unified);
      if (point.empty()) continue;
      const std::string parent = point + (path == "/" ? "" : path);
      if (unified) {
        const std::string enabled = read_text(parent + "/cgroup.subtree_control").value_or("");
        if (enabled.find("cpu") == std::string::npos) continue;
      }
      const std::string child = parent + "/tolvane-quota-" + std::to_string(getpid());
      if (mkdir(child.c_str(), 0755) != 0) {
        reason_ += child + ": " + std::strerror(errno) + "; ";
        continue;
      }
      const bool set = unified ? write_text(child + "/cpu.max", "150000 100000\n")
                               : write_text(child + "/cpu.cfs_period_us", "100000\n") &&
                                     write_text(child + "/cpu.cfs_quota_us", "150000\n");
      if (!set || !write_text(child + "/cgroup.procs", std::to_string(getpid()) + "\n")) {
        reason_ += child + ": the quota could not be set or the test moved in; ";
        rmdir(child.c_str());
        continue;
      }
      child_ = child;
      parent_ = parent;
      return;
    }
    if (reason_.empty()) reason_ = "no cgroup hierarchy with the cpu controller that this process may change";
  }
  ~quota_group() {
    if (child_.empty()) return;
    write_text(parent_ + "/cgroup.procs", std::to_string(getpid()) + "\n");
    rmdir(child_.c_str());
  }
  bool made() const { return !child_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  static std::string mount_point(const std::string& mountinfo, bool unified) {
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t dash = line.find(" - ");
      if (dash == std::string::npos) continue;
      std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
      std::string id, parent, device, root, point, type, source, options;
      before >> id >> parent >> device >> root >> point;
      after >> type >> source >> options;
      if (root != "/") continue;
      if (unified ? type == "cgroup2" : type == "cgroup" && ("," + options + ",").find(",cpu,") != std::string::npos)
        return point;
    }
    return {};
  }

  std::string child_, parent_, reason_;
};

TEST(processor_count, the_default_stays_within_a_control_groups_quota) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  if (CPU_COUNT(&mask) < 3) GTEST_SKIP() << "fewer than three processors: a quota of 1.5 would not show";
  test_support::run_result r;
  {
    const quota_group group;
    if (!group.made()) GTEST_SKIP() << "cannot make a control group with a quota: " << group.reason();
    test_support::temp_dir dir;
    r = test_support::run_default_threads(dir, small_run);
  }
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(thread_line(r), "Sieving with 2 threads.");
}

}  // namespace
