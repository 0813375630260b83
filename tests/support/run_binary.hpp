// Test support: run the built binary in a fresh temporary directory and
// capture its standard output, standard error and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct run_result {
  std::string out;        // standard output
  std::string err;        // standard error
  int exit_status = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it, or 0
};

// A temporary directory removed with its contents on destruction.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;  // "" when missing
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// A resource limit (RLIMIT_AS, RLIMIT_STACK, ...) set in the child before
// the binary is executed; both the soft and the hard limit get value.
struct resource_limit {
  int resource;
  uint64_t value;
};

// The line every run of the binary prints first.
inline const std::string banner = "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n";

// args, with more after them.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more);

// Path of the built tolvane binary.
const char* binary_path();

// Variables "NAME=value" set for the binary on top of the test's own
// environment (replacing a variable of the same name).
using environment = std::vector<std::string>;

// Runs the binary with args (no shell) in dir and waits for it.
run_result run(const temp_dir& dir, const std::vector<std::string>& args, const environment& env = {},
               const std::vector<resource_limit>& limits = {});

// Starts the binary in dir with stdout/stderr redirected to files
// "stdout.txt"/"stderr.txt" in dir; returns its pid.
int start(const temp_dir& dir, const std::vector<std::string>& args, const environment& env = {},
          const std::vector<resource_limit>& limits = {});
// Waits for a started process; reads the two files back into the result.
run_result wait(const temp_dir& dir, int pid);
// As start and wait, with the files named "stdout-<tag>.txt" and
// "stderr-<tag>.txt", so that runs side by side in one directory each keep
// their own console.
int start_tagged(const temp_dir& dir, const std::string& tag, const std::vector<std::string>& args,
                 const environment& env = {}, const std::vector<resource_limit>& limits = {});
run_result wait_tagged(const temp_dir& dir, const std::string& tag, int pid);

// start, with the descriptor fd3 as the binary's descriptor 3 (when >= 0).
int start_with_fd3(const temp_dir& dir, const std::vector<std::string>& args, int fd3);

// As run and start_tagged, for another program of the project (the
// validator, the BOINC application) at the path program.
run_result run_program(const std::string& program, const temp_dir& dir, const std::vector<std::string>& args);
int start_program(const std::string& program, const temp_dir& dir, const std::string& tag,
                  const std::vector<std::string>& args);

// Starts the binary in dir with its standard output the write end of a
// pipe, whose read end (closed on exec) is returned in output; standard
// error goes to "stderr.txt" and wait() collects the run. With
// sigpipe_ignored the binary starts with SIGPIPE ignored, as some parents
// leave it.
int start_piped(const temp_dir& dir, const std::vector<std::string>& args, int& output,
                bool sigpipe_ignored = false);
// Whether a started process has ended (not yet waited for) within limit
// seconds.
bool ends_within(int pid, int seconds);

// Waits until a started run catches SIGINT and SIGTERM, which it does from
// its first sieved prime on (its started line is logged, in the log file of
// that name, a moment before), so that a signal sent now stops it through its
// own save. False when the run ended first or a minute passed.
bool wait_for_stop_handlers(const temp_dir& dir, int pid, const std::string& log = "tolvane.log");

}  // namespace test_support
