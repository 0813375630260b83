// How many processors this process may use: those of its affinity mask,
// fewer when its control group caps its processor time (cgroup v2 cpu.max,
// v1 cpu.cfs_quota_us over cpu.cfs_period_us), as a batch system's task is
// capped. Never less than 1. The command line's default thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The processors this process may run on, and the cap of its control group.
uint32_t usable_processors();

// The cap of a control group, in whole processors (a quota rounded up): the
// least over the group of the process and its ancestors that set one, in
// the hierarchy the process's cgroup file (the text of /proc/self/cgroup)
// and mount table (of /proc/self/mountinfo) name; read_file gives a file's
// text or nothing. Nothing when no group sets a cap.
std::optional<uint32_t> cgroup_processor_cap(std::string_view cgroup_text, std::string_view mountinfo_text,
                                             const std::function<std::optional<std::string>(const std::string&)>& read_file);
