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

temp_dir::temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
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

int start(const temp_dir& dir, const std::vector<std::string>& args, const std::vector<resource_limit>& limits) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fi = open("/dev/null", O_RDONLY);
    if (fo < 0 || fe < 0 || fi < 0) _exit(127);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    for (const resource_limit& limit : limits) {
      const rlimit value{static_cast<rlim_t>(limit.value), static_cast<rlim_t>(limit.value)};
      if (setrlimit(limit.resource, &value) != 0) _exit(126);
    }
    std::vector<char*> argv;
    std::string bin = binary_path();
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

run_result wait(const temp_dir& dir, int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run_result r;
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = dir.read("stdout.txt");
  r.err = dir.read("stderr.txt");
  std::filesystem::remove(dir.file("stdout.txt"));
  std::filesystem::remove(dir.file("stderr.txt"));
  return r;
}

run_result run(const temp_dir& dir, const std::vector<std::string>& args, const std::vector<resource_limit>& limits) {
  return wait(dir, start(dir, args, limits));
}

namespace {

std::string proc_status_field(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  return "";
}

}  // namespace

bool wait_for_stop_handlers(const temp_dir& dir, int pid) {
  const uint64_t wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string state = proc_status_field(pid, "State");
    if (state.empty() || state.find('Z') != std::string::npos) return false;
    const std::string mask = proc_status_field(pid, "SigCgt");
    const uint64_t caught = mask.empty() ? 0 : std::stoull(mask, nullptr, 16);
    if ((caught & wanted) == wanted && dir.read("tolvane.log").find("tolvane started:") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace test_support
