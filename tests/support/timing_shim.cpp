// A library preloaded into the binary under test (LD_PRELOAD) to move the
// moments of its saves: CLOCK_MONOTONIC runs TOLVANE_SHIM_CLOCK_SPEEDUP times
// faster, so that "-s 1" saves about every millisecond, and each fsync and
// rename waits TOLVANE_SHIM_SAVE_DELAY_US microseconds, so that a save spans a
// window a kill can land in (the fsync of a regular file then only waits).
// Without those variables nothing changes.
//
// The shim uses no C++ library and no sanitizer runtime of its own: it must
// load before the program's own libraries, and a preloaded sanitizer runtime
// would conflict with the one the program links.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

using clock_function = int (*)(clockid_t, timespec*);
using rename_function = int (*)(const char*, const char*);
using fsync_function = int (*)(int);

int64_t speedup = 1;
useconds_t save_delay_us = 0;
int64_t origin_ns = -1;  // the real clock when the library was loaded

// The definitions the shim wraps, looked up on first use. Looking one up
// twice from two threads stores the same value, so no lock is needed (and a
// guarded static would pull in the C++ runtime).
clock_function next_clock_gettime = nullptr;
rename_function next_rename = nullptr;
fsync_function next_fsync = nullptr;

template <typename F>
F next_definition(F& cached, const char* name) {
  if (cached == nullptr) cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return cached;
}

int real_clock_gettime(clockid_t id, timespec* ts) {
  if (const clock_function next = next_definition(next_clock_gettime, "clock_gettime")) return next(id, ts);
  return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
}

int64_t to_ns(const timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

unsigned long long environment_number(const char* name, unsigned long long fallback) {
  const char* text = getenv(name);
  return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 10) : fallback;
}

__attribute__((constructor)) void load_timing_shim() {
  speedup = static_cast<int64_t>(environment_number("TOLVANE_SHIM_CLOCK_SPEEDUP", 1));
  if (speedup < 1) speedup = 1;
  save_delay_us = static_cast<useconds_t>(environment_number("TOLVANE_SHIM_SAVE_DELAY_US", 0));
  timespec now{};
  if (real_clock_gettime(CLOCK_MONOTONIC, &now) == 0) origin_ns = to_ns(now);
}

}  // namespace

extern "C" {

// Elapsed time since loading is scaled; the origin stays, so the clock still
// starts near the real one and never runs backwards.
int clock_gettime(clockid_t id, timespec* ts) noexcept {
  const int result = real_clock_gettime(id, ts);
  if (result != 0 || id != CLOCK_MONOTONIC || speedup == 1 || origin_ns < 0) return result;
  const int64_t fast = origin_ns + (to_ns(*ts) - origin_ns) * speedup;
  ts->tv_sec = static_cast<time_t>(fast / 1000000000);
  ts->tv_nsec = static_cast<long>(fast % 1000000000);
  return result;
}

// The delay follows the rename: the new name is then in place while the rest
// of the save has yet to happen.
int rename(const char* from, const char* to) noexcept {
  const int result = next_definition(next_rename, "rename")(from, to);
  if (save_delay_us != 0) usleep(save_delay_us);
  return result;
}

// With a delay asked for, a regular file or a directory is not really
// synced: a killed process loses nothing the kernel already has, so the sync
// proves nothing to these tests and would only cost disk time. Other files
// (a device named as the factors file) keep their own answer.
int fsync(int fd) {
  if (save_delay_us == 0) return next_definition(next_fsync, "fsync")(fd);
  usleep(save_delay_us);
  struct stat info;
  if (fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return 0;
  return next_definition(next_fsync, "fsync")(fd);
}

}  // extern "C"
