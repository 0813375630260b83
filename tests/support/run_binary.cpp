#include "support/run_binary.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

temp_dir::temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and the final name is
  // known only after it returns.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  // With an error_code remove_all reports a failed removal instead of throwing; an exception
  // leaving a destructor would end the test process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void temp_dir::write(const std::string& name, const std::string& content) const {
  std::ofstream f(file(name), std::ios::binary);
  f << content;
}

std::string temp_dir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool temp_dir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

const char* binary_path() { return TOLVANE_BINARY; }

namespace {

// An empty tag turns "stdout" into "stdout.txt"; the tag "a" turns it into "stdout-a.txt".
std::string console_file(const char* stream, const std::string& tag) {
  return tag.empty() ? std::string(stream) + ".txt" : std::string(stream) + "-" + tag + ".txt";
}

// The test's environment with env laid over it, built before fork so that
// the child only has to call execve.
std::vector<std::string> child_environment(const environment& env) {
  std::vector<std::string> merged;
  auto overridden = [&env](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    // The '=' is part of the comparison, so "PATH=/bin" replaces an inherited PATH but leaves a
    // PATHEXT alone.
    for (const std::string& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e)) merged.emplace_back(*e);
  merged.insert(merged.end(), env.begin(), env.end());
  return merged;
}

}  // namespace

int start(const temp_dir& dir, const std::vector<std::string>& args, const environment& env,
          const std::vector<resource_limit>& limits) {
  return start_tagged(dir, "", args, env, limits);
}

run_result wait(const temp_dir& dir, int pid) { return wait_tagged(dir, "", pid); }

namespace {

// How a child's standard output is set up: to the file out, or to the
// descriptor output_fd when that is not -1; fd3, when not -1, becomes its
// descriptor 3.
struct child_console {
  std::string out;
  std::string err;
  int output_fd = -1;
  bool sigpipe_ignored = false;
  int fd3 = -1;
};

int spawn(const temp_dir& dir, const child_console& console, const std::vector<std::string>& args,
          const environment& env, const std::vector<resource_limit>& limits, const char* program = binary_path()) {
  std::vector<std::string> env_copy = child_environment(env);
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  std::string bin = program;
  argv.push_back(bin.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    int fo = console.output_fd;
    if (fo < 0) fo = open(console.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(console.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fi = open("/dev/null", O_RDONLY);
    if (fo < 0 || fe < 0 || fi < 0) _exit(127);
    if (console.fd3 >= 0) {
      // dup2 onto itself would keep close-on-exec, so clear it by hand.
      if (console.fd3 == 3) {
        if (fcntl(3, F_SETFD, 0) != 0) _exit(127);
      } else if (dup2(console.fd3, 3) != 3) {
        _exit(127);
      }
    }
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    for (const resource_limit& limit : limits) {
      const rlimit value{static_cast<rlim_t>(limit.value), static_cast<rlim_t>(limit.value)};
      if (setrlimit(limit.resource, &value) != 0) _exit(126);
    }
    if (console.sigpipe_ignored) signal(SIGPIPE, SIG_IGN);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

int start_tagged(const temp_dir& dir, const std::string& tag, const std::vector<std::string>& args,
                 const environment& env, const std::vector<resource_limit>& limits) {
  const child_console console{dir.file(console_file("stdout", tag)), dir.file(console_file("stderr", tag))};
  return spawn(dir, console, args, env, limits);
}

int start_with_fd3(const temp_dir& dir, const std::vector<std::string>& args, int fd3) {
  const child_console console{dir.file(console_file("stdout", "")), dir.file(console_file("stderr", "")), -1, false,
                              fd3};
  return spawn(dir, console, args, {}, {});
}

int start_program(const std::string& program, const temp_dir& dir, const std::string& tag,
                  const std::vector<std::string>& args) {
  const child_console console{dir.file(console_file("stdout", tag)), dir.file(console_file("stderr", tag))};
  return spawn(dir, console, args, {}, {}, program.c_str());
}

run_result run_program(const std::string& program, const temp_dir& dir, const std::vector<std::string>& args) {
  return wait_tagged(dir, "", start_program(program, dir, "", args));
}

int start_piped(const temp_dir& dir, const std::vector<std::string>& args, int& output, bool sigpipe_ignored) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const child_console console{"", dir.file(console_file("stderr", "")), ends[1], sigpipe_ignored};
  int pid = -1;
  try {
    pid = spawn(dir, console, args, {}, {});
  } catch (...) {
    close(ends[0]);
    close(ends[1]);
    throw;
  }
  close(ends[1]);
  output = ends[0];
  return pid;
}

run_result wait_tagged(const temp_dir& dir, const std::string& tag, int pid) {
  int status = 0;
  // A signal handled by the test can interrupt waitpid, which then returns -1; the loop goes back
  // to waiting.
  while (waitpid(pid, &status, 0) < 0) {
  }
  run_result r;
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // The child has ended by now, so what it wrote to its console is complete in the files.
  r.out = dir.read(console_file("stdout", tag));
  r.err = dir.read(console_file("stderr", tag));
  std::filesystem::remove(dir.file(console_file("stdout", tag)));
  std::filesystem::remove(dir.file(console_file("stderr", tag)));
  return r;
}

run_result run(const temp_dir& dir, const std::vector<std::string>& args, const environment& env,
               const std::vector<resource_limit>& limits) {
  return wait(dir, start(dir, args, env, limits));
}

namespace {

std::string proc_status_field(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) {
      // For the field "State" the line "State:\tS (sleeping)" is searched from index 6, past the
      // colon, which gives "S (sleeping)". A process that is gone and a field that is absent both
      // give "".
      const size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  return "";
}

}  // namespace

bool ends_within(int pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string state = proc_status_field(pid, "State");
    if (state.empty() || state.find('Z') != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool wait_for_stop_handlers(const temp_dir& dir, int pid, const std::string& log) {
  // Signal s is bit s - 1 of the mask: SIGINT (2) and SIGTERM (15) give 0x4002.
  const uint64_t wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string state = proc_status_field(pid, "State");
    // An ended child stays in /proc as a zombie until it is waited for, so state Z counts as ended
    // just like a missing entry.
    if (state.empty() || state.find('Z') != std::string::npos) return false;
    const std::string mask = proc_status_field(pid, "SigCgt");
    // The kernel prints this mask in hexadecimal without a prefix, hence the explicit base 16.
    const uint64_t caught = mask.empty() ? 0 : std::stoull(mask, nullptr, 16);
    // Both signals must be caught, not just one. A log not yet created reads as "", so polling
    // simply goes on.
    if ((caught & wanted) == wanted && dir.read(log).find("tolvane started:") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace test_support
