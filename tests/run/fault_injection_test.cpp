// Fault injection. A sieve whose saves come every few milliseconds (the
// timing shim speeds up its clock and slows down its renames and fsyncs) is
// stopped again and again -- killed at a random moment, killed during the
// save that a SIGTERM starts, or stopped by SIGINT or SIGTERM -- and resumed
// each time from what it left, until a run completes. Whatever moment a stop
// hit, the end must be that of an uninterrupted run: the same survivors,
// every factor line on file well-formed and true, none missing, and no
// temporary file left behind.
//
// The stop moments come from a seeded generator (TOLVANE_FAULT_SEED replaces
// the fixed seed). When a check fails, the seed and every round -- what was
// sent when, and what the directory held afterwards -- are printed; rounds
// that left a record from which the resume must go wrong are marked "!!".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/checkpoint_state.hpp"
#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/log_lines.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

// Six sequences k*2^n+1 with 1 <= n <= 2000, sieved to 5*10^6: some 3700
// terms go, 260 of them by primes above 10^5, so factors keep coming until
// late in the run. -m 3 files every factor, so that with -C -f the factors
// file alone says which terms are left.
constexpr uint64_t sequence_ks[] = {3, 5, 7, 9, 11, 13};
constexpr uint32_t nmax = 2000;
constexpr uint64_t pmax = 5000000;
constexpr const char* minimum = "3";

// 60000 times faster, "-s 1" saves every millisecond, which is at every
// batch of primes; each rename and fsync of a save then waits half a
// millisecond, so that saves fill a good part of the run.
constexpr const char* clock_speedup = "60000";
constexpr const char* save_delay_us = "500";

enum class record_kind {
  RECORD_SIEVE_FILE,                 // -f: the sieve file, and the factors file beside it
  RECORD_CHECKPOINT_AND_SIEVE_FILE,  // -C: the checkpoint and the sieve file
  RECORD_CHECKPOINT_AND_FACTORS,     // -C -f: the checkpoint and the factors file
};

enum class stop_kind { STOP_KILL, STOP_SIGNAL };

struct configuration {
  record_kind record;
  int threads;
  stop_kind stop;
};

std::string record_name(record_kind r) {
  return r == record_kind::RECORD_SIEVE_FILE                  ? "sieve_file"
         : r == record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE ? "checkpoint_and_sieve_file"
                                                              : "checkpoint_and_factors";
}
void PrintTo(record_kind r, std::ostream* os) { *os << record_name(r); }

std::string config_name(const configuration& c) {
  return record_name(c.record) + "_t" + std::to_string(c.threads) +
         (c.stop == stop_kind::STOP_KILL ? "_kill" : "_signal");
}

// How gtest names a configuration in its output and in the ctest names.
void PrintTo(const configuration& c, std::ostream* os) { *os << config_name(c); }

std::string flags_text(const configuration& c) {
  return c.record == record_kind::RECORD_SIEVE_FILE                  ? "-f"
         : c.record == record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE ? "-C"
                                                                     : "-C -f";
}

bool files_factors(record_kind r) { return r != record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE; }

using survivors = std::map<std::string, std::vector<uint32_t>>;  // sequence header -> n

std::string header(uint64_t k) { return oracle::sequence_text(k, 2, 1); }

survivors every_term() {
  survivors all;
  for (const uint64_t k : sequence_ks)
    for (uint32_t n = 1; n <= nmax; ++n) all[header(k)].push_back(n);
  return all;
}

std::vector<std::string> new_sieve_args(const configuration& c) {
  std::vector<std::string> a;
  if (c.record != record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE) a.push_back("-f");
  if (c.record != record_kind::RECORD_SIEVE_FILE) a.push_back("-C");
  for (const char* s : {"-q", "-m", minimum, "-s", "1", "-P"}) a.push_back(s);
  a.push_back(std::to_string(pmax));
  for (const char* s : {"-n", "1", "-N"}) a.push_back(s);
  a.push_back(std::to_string(nmax));
  a.push_back("-t");
  a.push_back(std::to_string(c.threads));
  for (const uint64_t k : sequence_ks) a.push_back(oracle::sequence_text(k, 2, 1));
  return a;
}

// A sieve file, once there is one, is resumed from; otherwise (and always
// with -C -f, where the checkpoint holds the progress) the new sieve is
// started again and the checkpoint, if any, raises its pmin.
std::vector<std::string> resume_args(const configuration& c, const temp_dir& dir) {
  std::vector<std::string> a = new_sieve_args(c);
  if (c.record == record_kind::RECORD_CHECKPOINT_AND_FACTORS || !dir.exists("tolvane.out")) return a;
  a.erase(std::find(a.begin(), a.end(), "-n"), a.end());
  a.push_back("-t");
  a.push_back(std::to_string(c.threads));
  a.push_back("tolvane.out");
  return a;
}

test_support::environment timing_environment() {
  // A runtime preloaded ahead of AddressSanitizer's makes it refuse to start
  // unless told that the order is intended.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  asan_options += "verify_asan_link_order=0";
  return {std::string("LD_PRELOAD=") + TOLVANE_TIMING_SHIM, std::string("TOLVANE_SHIM_CLOCK_SPEEDUP=") + clock_speedup,
          std::string("TOLVANE_SHIM_SAVE_DELAY_US=") + save_delay_us, "ASAN_OPTIONS=" + asan_options};
}

std::string command_text(const std::vector<std::string>& args) {
  std::string text = "tolvane";
  for (const std::string& a : args) text += " " + a;
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

using oracle::is_prime;

// The factors file judged line by line: each line must be exactly
// "P | TERM" for a prime P of the range and a term of the sieve that P
// divides, must be there once, and the file must end with a complete line.
struct factor_audit {
  std::set<std::string> lines;        // the good lines
  survivors removed;                  // the terms they name, as sets of n
  std::vector<std::string> problems;  // every bad line and why
};

factor_audit audit_factors(const std::string& text) {
  factor_audit audit;
  std::map<std::string, std::set<uint32_t>> named;
  static const std::regex line_form("(\\d{1,19}) \\| (\\S+)");
  int number = 0;
  for (const std::string& line : lines_of(text)) {
    ++number;
    std::smatch m;
    oracle::printed_term term;
    const auto bad = [&](const std::string& why) {
      audit.problems.push_back("line " + std::to_string(number) + " `" + line + "': " + why);
    };
    if (!std::regex_match(line, m, line_form)) {
      bad("not of the form P | TERM");
      continue;
    }
    const uint64_t p = std::stoull(m[1]);
    const std::string term_text = m[2];
    if (!oracle::parse_term(term_text, term) || oracle::term_text(term.k, term.b, term.n, term.c) != term_text ||
        term.b != 2 || term.c != 1 ||
        std::find(std::begin(sequence_ks), std::end(sequence_ks), term.k) == std::end(sequence_ks) || term.n < 1 ||
        term.n > nmax) {
      bad("not a term of the sieve");
      continue;
    }
    if (p < 3 || p > pmax || !is_prime(p)) {
      bad("P is not a prime of the range");
      continue;
    }
    if (!oracle::divides(term.k, term.b, term.n, term.c, p)) {
      bad("P does not divide the term");
      continue;
    }
    if (!audit.lines.insert(line).second) {
      bad("filed before");
      continue;
    }
    named[header(term.k)].insert(term.n);
  }
  if (!text.empty() && text.back() != '\n') audit.problems.push_back("the last line is unterminated");
  for (const auto& [h, ns] : named) audit.removed[h].assign(ns.begin(), ns.end());
  return audit;
}

survivors without(const survivors& all, const survivors& removed) {
  survivors left;
  for (const auto& [h, ns] : all) {
    std::vector<uint32_t>& out = left[h];
    const auto it = removed.find(h);
    if (it == removed.end()) {
      out = ns;
      continue;
    }
    std::set_difference(ns.begin(), ns.end(), it->second.begin(), it->second.end(), std::back_inserter(out));
  }
  return left;
}

// "3*2^n+1: kept 12 terms that a factor removes (n = 5, 17, ...)".
std::string survivor_differences(const survivors& got, const survivors& want) {
  std::ostringstream text;
  const auto list = [&text](const char* what, const std::vector<uint32_t>& ns) {
    text << " " << what << " " << ns.size() << " (n =";
    for (size_t i = 0; i < ns.size() && i < 8; ++i) text << " " << ns[i];
    text << (ns.size() > 8 ? " ...)" : ")");
  };
  std::set<std::string> headers;
  for (const auto& [h, ns] : got) headers.insert(h);
  for (const auto& [h, ns] : want) headers.insert(h);
  for (const std::string& h : headers) {
    static const std::vector<uint32_t> none;
    const auto g = got.find(h);
    const auto w = want.find(h);
    const std::vector<uint32_t>& gs = g == got.end() ? none : g->second;
    const std::vector<uint32_t>& ws = w == want.end() ? none : w->second;
    std::vector<uint32_t> extra, missing;
    std::set_difference(gs.begin(), gs.end(), ws.begin(), ws.end(), std::back_inserter(extra));
    std::set_difference(ws.begin(), ws.end(), gs.begin(), gs.end(), std::back_inserter(missing));
    if (extra.empty() && missing.empty()) continue;
    text << "\n  " << h << ":";
    if (!extra.empty()) list("terms kept that a factor removes:", extra);
    if (!missing.empty()) list("terms removed that survive:", missing);
  }
  return text.str();
}

std::string listed(const std::vector<std::string>& items, size_t limit = 10) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < limit; ++i) text += "\n  " + items[i];
  if (items.size() > limit) text += "\n  ... (" + std::to_string(items.size()) + " in all)";
  return text;
}

// One uninterrupted run at -t 1, without the shim: the survivors and the
// factor lines that every configuration must end with.
struct baseline {
  survivors left;
  std::set<std::string> lines;
};

const baseline& uninterrupted() {
  static const baseline result = [] {
    baseline b;
    temp_dir dir;
    std::vector<std::string> a = new_sieve_args({record_kind::RECORD_SIEVE_FILE, 1, stop_kind::STOP_KILL});
    a.erase(std::find(a.begin(), a.end(), "-s"), std::find(a.begin(), a.end(), "-s") + 2);
    const run_result r = test_support::run(dir, a);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const oracle::native_sieve sieve = oracle::parse_native_file(dir.read("tolvane.out"));
    EXPECT_TRUE(sieve.valid);
    EXPECT_EQ(sieve.pmin, pmax);
    b.left = sieve.terms;
    const factor_audit audit = audit_factors(dir.read("tvfactors.txt"));
    EXPECT_TRUE(audit.problems.empty()) << listed(audit.problems);
    b.lines = audit.lines;
    // With every factor filed, the survivors are exactly the terms no line names.
    EXPECT_TRUE(without(every_term(), audit.removed) == b.left)
        << survivor_differences(without(every_term(), audit.removed), b.left);
    EXPECT_GT(
        std::count_if(b.lines.begin(), b.lines.end(), [](const std::string& l) { return std::stoull(l) >= 100000; }),
        200);
    return b;
  }();
  return result;
}

// What a stop left in the directory.
struct snapshot {
  bool sieve_file = false;
  oracle::native_sieve sieve;
  bool checkpoint = false;
  uint64_t checkpoint_pmin = 0;  // 0: unreadable
  bool factors_mid_line = false;
  std::vector<std::string> strays;  // files the program never names
};

snapshot take_snapshot(const temp_dir& dir) {
  snapshot s;
  s.sieve_file = dir.exists("tolvane.out");
  if (s.sieve_file) s.sieve = oracle::parse_native_file(dir.read("tolvane.out"));
  s.checkpoint = dir.exists("checkpoint.txt");
  if (s.checkpoint) {
    std::smatch m;
    const std::string state = test_support::checkpoint_state(dir.read("checkpoint.txt"));
    static const std::regex form("pmin=(\\d{1,19})( complete)?");
    if (std::regex_match(state, m, form)) s.checkpoint_pmin = std::stoull(m[1]);
  }
  const std::string factors = dir.read("tvfactors.txt");
  s.factors_mid_line = !factors.empty() && factors.back() != '\n';
  // The lock files beside the files a run writes stay behind by design.
  static const std::set<std::string> known = {
      "tolvane.out",      "tvfactors.txt",      "tolvane.log", "checkpoint.txt",      "stdout.txt",
      "stderr.txt",       "tolvane.out.lock",   "tvfactors.txt.lock", "checkpoint.txt.lock"};
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (!known.count(name)) s.strays.push_back(name);
  }
  std::sort(s.strays.begin(), s.strays.end());
  return s;
}

// What in a snapshot a resume must go wrong from, empty when nothing.
std::vector<std::string> record_faults(const snapshot& s, record_kind record) {
  std::vector<std::string> faults;
  if (s.sieve_file && !s.sieve.valid) faults.push_back("the sieve file is damaged");
  if (s.checkpoint && s.checkpoint_pmin == 0) faults.push_back("the checkpoint is unreadable");
  // With -C and no -f the checkpoint only names a prime; the terms come
  // from the sieve file, so a checkpoint beyond it skips primes.
  if (record == record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE && s.checkpoint && s.checkpoint_pmin != 0 &&
      (!s.sieve_file || s.checkpoint_pmin > s.sieve.pmin))
    faults.push_back("checkpoint pmin=" + std::to_string(s.checkpoint_pmin) + " is ahead of " +
                     (s.sieve_file ? "the sieve file's pmin=" + std::to_string(s.sieve.pmin) : "a missing sieve file"));
  return faults;
}

// The stray files of after that before did not have.
std::vector<std::string> new_strays(const snapshot& before, const snapshot& after) {
  std::vector<std::string> fresh;
  std::set_difference(after.strays.begin(), after.strays.end(), before.strays.begin(), before.strays.end(),
                      std::back_inserter(fresh));
  return fresh;
}

std::string state_text(const snapshot& s) {
  std::string text;
  if (s.sieve_file) text += "sieve file pmin=" + (s.sieve.valid ? std::to_string(s.sieve.pmin) : "?");
  if (s.checkpoint)
    text += std::string(text.empty() ? "" : ", ") + "checkpoint pmin=" + std::to_string(s.checkpoint_pmin);
  return text.empty() ? "nothing saved" : text;
}

// The prime the record resumes from after an orderly stop.
uint64_t recorded_pmin(const snapshot& s, record_kind record) {
  if (record == record_kind::RECORD_CHECKPOINT_AND_FACTORS) return s.checkpoint ? s.checkpoint_pmin : 0;
  return s.sieve_file && s.sieve.valid ? s.sieve.pmin : 0;
}

// The end of the last run, checked against the uninterrupted one.
void expect_uninterrupted_outcome(const temp_dir& dir, record_kind record) {
  const baseline& want = uninterrupted();
  const factor_audit audit = audit_factors(dir.read("tvfactors.txt"));
  if (record == record_kind::RECORD_CHECKPOINT_AND_FACTORS) {
    const survivors left = without(every_term(), audit.removed);
    EXPECT_TRUE(left == want.left) << "survivors (the terms no factor line names) differ from the uninterrupted run's:"
                                   << survivor_differences(left, want.left);
    EXPECT_FALSE(dir.exists("tolvane.out")) << "-C -f writes no sieve file";
  } else {
    const oracle::native_sieve sieve = oracle::parse_native_file(dir.read("tolvane.out"));
    ASSERT_TRUE(sieve.valid) << "no readable sieve file at the end";
    EXPECT_EQ(sieve.pmin, pmax);
    EXPECT_TRUE(sieve.terms == want.left)
        << "survivors differ from the uninterrupted run's:" << survivor_differences(sieve.terms, want.left);
  }
  if (files_factors(record)) {
    EXPECT_TRUE(audit.problems.empty()) << "bad lines in the factors file:" << listed(audit.problems);
    std::vector<std::string> missing, extra;
    std::set_difference(want.lines.begin(), want.lines.end(), audit.lines.begin(), audit.lines.end(),
                        std::back_inserter(missing));
    std::set_difference(audit.lines.begin(), audit.lines.end(), want.lines.begin(), want.lines.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "factor lines of the uninterrupted run missing from the file:" << listed(missing);
    // A -C -f run resumes with every term and so files again, with larger
    // primes, terms that were already gone; those lines are true, and
    // allowed. From a sieve file only the terms still there are sieved.
    if (record == record_kind::RECORD_SIEVE_FILE) {
      EXPECT_TRUE(extra.empty()) << "factor lines the uninterrupted run does not have:" << listed(extra);
    }
  }
  if (record == record_kind::RECORD_CHECKPOINT_AND_FACTORS)
    EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=" + std::to_string(pmax) + " complete")
        << "the checkpoint, the record, says the range is complete";
  else
    EXPECT_FALSE(dir.exists("checkpoint.txt")) << "a completed range retires the checkpoint";
  const snapshot end = take_snapshot(dir);
  EXPECT_TRUE(end.strays.empty()) << "files left in the directory:" << listed(end.strays);
}

uint64_t seed_for(int index) {
  const char* text = std::getenv("TOLVANE_FAULT_SEED");
  const uint64_t base = text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : 20240611;
  return base + static_cast<uint64_t>(index);
}

// The first lines of a run's standard error (a failed factor write warns
// at every line).
std::string first_lines(const std::string& text, size_t limit = 5) {
  const std::vector<std::string> lines = lines_of(text);
  std::string head;
  for (size_t i = 0; i < lines.size() && i < limit; ++i) head += lines[i] + "\n";
  if (lines.size() > limit) head += "... (" + std::to_string(lines.size()) + " lines)\n";
  return head;
}

void sleep_us(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

bool has_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z';
}

// The size of the factors file and whether it ends within a line.
struct factors_file_end {
  uintmax_t size = 0;
  bool mid_line = false;
};

factors_file_end factors_file_now(const temp_dir& dir) {
  factors_file_end end;
  std::ifstream f(dir.file("tvfactors.txt"), std::ios::binary | std::ios::ate);
  if (!f) return end;
  end.size = static_cast<uintmax_t>(f.tellg());
  if (end.size == 0) return end;
  f.seekg(-1, std::ios::end);
  end.mid_line = f.get() != '\n';
  return end;
}

// Stops a started run at a moment drawn from the seeded generator. With
// kills, even rounds send SIGKILL at a moment after the start -- every
// fourth, when factors are filed, once the factors file has grown by a
// number of bytes, which in the first moments of a sieve, when factors come
// by the thousand, lands between two writes of a line -- and odd rounds a
// SIGTERM after the stop handlers are in place and a SIGKILL during the save
// the SIGTERM starts. With signals, SIGINT and SIGTERM take turns.
class stopper {
 public:
  struct sent {
    std::string action;  // what was sent when, for the history
    int signal = 0;      // the signal the run should end by, 0 for none
  };

  stopper(stop_kind kind, bool factors_filed, uint64_t seed, uint64_t spread_us)
      : kind_(kind), random_(seed), moment_(0, spread_us), factors_filed_(factors_filed), spread_us_(spread_us) {}

  sent stop(const temp_dir& dir, int pid, int round) {
    if (kind_ == stop_kind::STOP_KILL && round % 4 == 0 && factors_filed_) {
      const uintmax_t growth = growth_(random_);
      const uintmax_t start = factors_file_now(dir).size;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(spread_us_);
      factors_file_end now = factors_file_now(dir);
      while ((now.size < start + growth || !now.mid_line) && !has_ended(pid) &&
             std::chrono::steady_clock::now() < deadline) {
        sleep_us(20);
        now = factors_file_now(dir);
      }
      kill(pid, SIGKILL);
      return {"SIGKILL once the factors file had grown by " + std::to_string(now.size - start) + " bytes (aimed at " +
                  std::to_string(growth) + (now.mid_line ? ", within a line)" : ")"),
              SIGKILL};
    }
    if (kind_ == stop_kind::STOP_KILL && round % 2 == 0) {
      const uint64_t t = moment_(random_);
      sleep_us(t);
      kill(pid, SIGKILL);
      return {"SIGKILL " + std::to_string(t) + " us after the start", SIGKILL};
    }
    if (!test_support::wait_for_stop_handlers(dir, pid)) return {"(ended before its stop handlers were in place)", 0};
    const uint64_t t = moment_(random_);
    sleep_us(t);
    if (kind_ == stop_kind::STOP_KILL) {
      const uint64_t later = in_save_(random_);
      kill(pid, SIGTERM);
      sleep_us(later);
      kill(pid, SIGKILL);
      return {"SIGTERM " + std::to_string(t) + " us after the handlers, SIGKILL " + std::to_string(later) + " us later",
              SIGKILL};
    }
    const int sig = round % 2 == 0 ? SIGINT : SIGTERM;
    kill(pid, sig);
    return {std::string(sig == SIGINT ? "SIGINT " : "SIGTERM ") + std::to_string(t) + " us after the handlers", sig};
  }

 private:
  stop_kind kind_;
  std::mt19937_64 random_;
  std::uniform_int_distribution<uint64_t> moment_;
  // A save with the shim's delays takes a few milliseconds.
  std::uniform_int_distribution<uint64_t> in_save_{0, 6000};
  std::uniform_int_distribution<uintmax_t> growth_{1, 20000};
  bool factors_filed_;
  uint64_t spread_us_;
};

class fault_injection : public ::testing::TestWithParam<configuration> {
 protected:
  // The history of the stops, printed when a check fails.
  std::ostringstream history_;

  void TearDown() override {
    if (HasFailure()) std::cout << history_.str() << std::flush;
  }
};

const std::vector<configuration>& configurations() {
  static const std::vector<configuration> all = [] {
    std::vector<configuration> c;
    for (const stop_kind stop : {stop_kind::STOP_KILL, stop_kind::STOP_SIGNAL})
      for (const record_kind record : {record_kind::RECORD_SIEVE_FILE, record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE,
                                       record_kind::RECORD_CHECKPOINT_AND_FACTORS})
        for (const int threads : {1, 4}) c.push_back({record, threads, stop});
    return c;
  }();
  return all;
}

int index_of(const configuration& c) {
  const auto& all = configurations();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].record == c.record && all[i].threads == c.threads && all[i].stop == c.stop) return static_cast<int>(i);
  return 0;
}

TEST_P(fault_injection, every_stop_resumes_to_the_uninterrupted_result) {
  const configuration c = GetParam();
  const uint64_t seed = seed_for(index_of(c));
  const test_support::environment env = timing_environment();
  history_ << "\n"
           << config_name(c) << " (" << flags_text(c) << " -t " << c.threads << "), seed " << seed
           << " (TOLVANE_FAULT_SEED=" << seed - index_of(c) << ")\n";
  ASSERT_FALSE(uninterrupted().lines.empty());

  // The same configuration uninterrupted, with the shim: it must not change
  // the result, and its length spreads the stops over a whole run.
  uint64_t run_us = 0;
  {
    temp_dir dir;
    const auto began = std::chrono::steady_clock::now();
    const run_result r = test_support::run(dir, new_sieve_args(c), env);
    run_us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count());
    ASSERT_EQ(r.exit_status, 0) << r.err;
    SCOPED_TRACE("uninterrupted run with the timing shim");
    expect_uninterrupted_outcome(dir, c.record);
  }
  history_ << "uninterrupted run: " << run_us / 1000 << " ms\n";

  // Enough stops that their moments, spread over twice the share of a run
  // that each would take, cover all of it before the last run completes.
  const int stops = c.stop == stop_kind::STOP_KILL ? 36 : 12;
  stopper stop(c.stop, files_factors(c.record), seed, std::max<uint64_t>(2000, 2 * run_us / stops));

  temp_dir dir;
  int faulty_rounds = 0, rounds_in_saves = 0, partial_lines = 0;
  bool completed = false;
  snapshot before;
  for (int round = 0; round <= stops && !completed; ++round) {
    const std::vector<std::string> args = resume_args(c, dir);
    const size_t log_before = dir.read("tolvane.log").size();
    const int pid = test_support::start(dir, args, env);
    const stopper::sent sent = round < stops ? stop.stop(dir, pid, round) : stopper::sent{"no stop", 0};
    const run_result r = test_support::wait(dir, pid);
    const snapshot after = take_snapshot(dir);
    completed = r.exit_status == 0;

    std::vector<std::string> faults = record_faults(after, c.record);
    if (c.stop == stop_kind::STOP_SIGNAL && sent.signal != 0 && r.signal == sent.signal) {
      // An orderly stop records exactly the prime it stopped at.
      const uint64_t p = test_support::stopping_prime(dir.read("tolvane.log").substr(log_before), "(SIGINT|SIGTERM) was received");
      if (p == 0 || recorded_pmin(after, c.record) != p)
        faults.push_back("stopped at p=" + std::to_string(p) + " but the record resumes from " +
                         std::to_string(recorded_pmin(after, c.record)));
      if (c.record == record_kind::RECORD_CHECKPOINT_AND_SIEVE_FILE && after.checkpoint)
        faults.push_back("the sieve file is written but the checkpoint is still there");
    }
    // Neither of these is wrong in itself, but the next runs must cope.
    std::vector<std::string> notes;
    if (after.factors_mid_line) {
      notes.push_back("the factors file ends in a partial line");
      ++partial_lines;
    }
    const std::vector<std::string> strays = new_strays(before, after);
    for (const std::string& name : strays) notes.push_back("left " + name);
    if (!strays.empty()) ++rounds_in_saves;
    if (!faults.empty()) ++faulty_rounds;
    before = after;

    const std::string outcome = completed       ? "completed"
                                : r.signal != 0 ? std::string("ended by ") + strsignal(r.signal)
                                                : "exit status " + std::to_string(r.exit_status);
    history_ << (faults.empty() ? "   " : "!! ") << "round " << round << ": " << sent.action << "; " << outcome << "; "
             << state_text(after);
    for (const std::string& f : faults) history_ << "; " << f;
    for (const std::string& n : notes) history_ << "; " << n;
    history_ << "\n";
    // A stop by SIGKILL may come while the SIGTERM before it is being acted on.
    const bool acceptable = completed || (sent.signal != 0 && (r.signal == sent.signal || r.signal == SIGTERM));
    if (!acceptable) {
      ADD_FAILURE() << "round " << round << " (" << command_text(args) << "): " << sent.action << ", then " << outcome
                    << "\n"
                    << first_lines(r.err);
      break;
    }
  }
  const std::string summary = std::to_string(faulty_rounds) + " rounds left a record a resume goes wrong from (!!), " +
                              std::to_string(rounds_in_saves) + " stops were inside a save (left a temporary), " +
                              std::to_string(partial_lines) + " left a partial factor line";
  history_ << summary << "\n";
  std::cout << config_name(c) << ", seed " << seed << ": " << summary << "\n";
  ASSERT_TRUE(completed) << "no run completed";
  expect_uninterrupted_outcome(dir, c.record);
  EXPECT_EQ(faulty_rounds, 0) << "some stops left a record that a resume goes wrong from (rounds marked !!)";
}

INSTANTIATE_TEST_SUITE_P(records, fault_injection, ::testing::ValuesIn(configurations()),
                         [](const ::testing::TestParamInfo<configuration>& info) { return config_name(info.param); });

// A factors file that cannot be written (here the disk is full) must not let
// a save record progress past the factors it lost: after the disk has room
// again, a resumed run must file every factor.
class factors_file_full : public ::testing::TestWithParam<record_kind> {};

TEST_P(factors_file_full, save_stopped_by_signal_loses_no_factor) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill the disk with";
  const configuration c{GetParam(), 1, stop_kind::STOP_SIGNAL};
  ASSERT_FALSE(uninterrupted().lines.empty());
  const test_support::environment env = timing_environment();
  temp_dir dir;
  std::filesystem::create_symlink("/dev/full", dir.file("tvfactors.txt"));
  const int pid = test_support::start(dir, new_sieve_args(c), env);
  const bool running = test_support::wait_for_stop_handlers(dir, pid);
  if (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
  }
  const run_result full = test_support::wait(dir, pid);
  // A run that writes factors lines ends at its first failed write, perhaps
  // before its stop handlers are up; one that writes none runs until the signal.
  if (!running) {
    EXPECT_EQ(full.exit_status, 1) << full.err;
    EXPECT_NE(full.err.find("ERROR: Could not write to factors file `tvfactors.txt': No space left on device."), std::string::npos) << full.err;
  }
  EXPECT_NE(full.err, "") << "a failed factor write is reported";
  std::filesystem::remove(dir.file("tvfactors.txt"));  // reading /dev/full would never end
  const snapshot after = take_snapshot(dir);

  const std::vector<std::string> args = resume_args(c, dir);
  const run_result r = test_support::run(dir, args, env);
  ASSERT_EQ(r.exit_status, 0) << command_text(args) << "\n" << r.err;
  SCOPED_TRACE("the run with a full disk: " + std::string(full.signal ? strsignal(full.signal) : "exit status ") +
               (full.signal ? "" : std::to_string(full.exit_status)) + ", left " + state_text(after) + "\n" +
               first_lines(full.err));
  expect_uninterrupted_outcome(dir, c.record);
}

INSTANTIATE_TEST_SUITE_P(records, factors_file_full,
                         ::testing::Values(record_kind::RECORD_SIEVE_FILE, record_kind::RECORD_CHECKPOINT_AND_FACTORS),
                         [](const ::testing::TestParamInfo<record_kind>& info) { return record_name(info.param); });

}  // namespace
