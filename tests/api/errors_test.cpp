// Errors through the public interface: each thrown as tolvane::error whose
// lines (message and detail) are those the command line prints for the same
// input, errors of the interface alone with their own messages, and a sieve
// that goes on working after an error it threw was caught.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;

struct error_case {
  const char* what;
  std::vector<std::string> cli_args;  // "@" stands for the input file's path
  std::function<void(tolvane::sieve&, const std::string& input)> call;
  const char* input = "";  // content of the input file
};

const std::string damaged_native = "pmin=1000\n3*2^n+1\n12\n1x8\n";

const error_case cli_errors[] = {
    {"a base that differs",
     {"-n", "1", "-N", "10", "-P", "1000", "4*2^n-1", "3*5^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("4*2^n-1");
       s.add_sequence("3*5^n+1");
     }},
    {"a base below 2",
     {"-n", "1", "-N", "10", "-P", "1000", "3*1^n+1"},
     [](tolvane::sieve& s, const std::string&) { s.add_sequence("3*1^n+1"); }},
    {"pmax below pmin",
     {"-n", "1", "-N", "10", "-p", "100", "-P", "10", "3*2^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("3*2^n+1");
       s.set_n_range(1, 10);
       s.run(100, 10);
     }},
    {"nmax below nmin",
     {"-n", "10", "-N", "5", "-P", "1000", "3*2^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("3*2^n+1");
       s.set_n_range(10, 5);
     }},
    {"no nmax for a new sieve",
     {"-P", "1000", "3*2^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("3*2^n+1");
       s.run(3, 1000);
     }},
    {"b and c not relatively prime",
     {"-n", "1", "-N", "10", "-P", "1000", "4*2^n-2"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("4*2^n-2");
       s.set_n_range(1, 10);
       s.run(3, 1000);
     }},
    {"every term even, found when counted",
     {"-n", "1", "-N", "10", "-P", "1000", "3*5^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("3*5^n+1");
       s.set_n_range(1, 10);
       (void)s.terms_remaining();
     }},
    {"pmin above pmax at the top of the 64-bit range",
     {"-n", "1", "-N", "10", "-p", "18446744073709551615", "-P", "18446744073709551557", "3*2^n+1"},
     [](tolvane::sieve& s, const std::string&) {
       s.add_sequence("3*2^n+1");
       s.set_n_range(1, 10);
       s.run(18446744073709551615ull, 18446744073709551557ull);
     }},
    {"a file that is not a sieve",
     {"-P", "1000", "@"},
     [](tolvane::sieve& s, const std::string& input) { s.read_file(input); },
     "no sieve here\n"},
    {"a native file with a damaged term, with its detail line",
     {"-P", "2000", "@"},
     [](tolvane::sieve& s, const std::string& input) { s.read_file(input); },
     damaged_native.c_str()},
    {"a missing file",
     {"-P", "1000", "/nonexistent/sieve.txt"},
     [](tolvane::sieve& s, const std::string&) { s.read_file("/nonexistent/sieve.txt"); }},
    {"sequences without terms added to a sieve read from a file",
     {"-n", "1", "-N", "10", "-P", "2000", "@", "5*2^n+1"},
     [](tolvane::sieve& s, const std::string& input) {
       s.read_file(input);
       s.add_sequence("5*2^n+1");
       s.set_n_range(1, 10);
       s.run(1000, 2000);
     },
     "pmin=1000\n3*2^n+1\n12\n18\n"},
};

TEST(api_errors, thrown_with_the_lines_the_command_line_prints) {
  for (const error_case& ec : cli_errors) {
    SCOPED_TRACE(ec.what);
    temp_dir dir;
    dir.write("input.txt", ec.input);
    std::vector<std::string> args = {"-q", "-Z"};
    for (const std::string& a : ec.cli_args) args.push_back(a == "@" ? dir.file("input.txt") : a);
    const test_support::run_result cli = test_support::run(dir, args);
    EXPECT_EQ(cli.exit_status, 1) << describe(args);
    ASSERT_EQ(cli.err.rfind("ERROR: ", 0), 0u) << describe(args) << "\n" << cli.err;
    EXPECT_EQ(test_support::error_line([&] {
                tolvane::sieve s;
                ec.call(s, dir.file("input.txt"));
              }),
              cli.err)
        << describe(args);
  }
}

// The command line takes what is not a sequence for a file name; the
// interface has a call for each.
TEST(api_errors, of_the_interface_alone) {
  // A sequence is read whole, and the error says where reading stopped.
  const std::vector<std::pair<const char*, const char*>> not_sequences = {
      {"x*2^n+1", "reading stopped at `x*2^n+1' (character 1), where k was expected"},
      {"3*2^n", "reading stopped at its end (character 6), where + or - was expected"},
      {"3*2^+1", "reading stopped at `+1' (character 5), where n was expected"},
      {"3*2n+1", "reading stopped at `n+1' (character 4), where ^ was expected"},
      {"-", "reading stopped at `-' (character 1), where k was expected"},
      {"3*2^n-1,5*2^n-1", "reading stopped at `,5*2^n-1' (character 8), where the sequence should have ended"},
  };
  for (const auto& [text, reason] : not_sequences) {
    EXPECT_EQ(test_support::thrown_error([text] {
                tolvane::sieve s;
                s.add_sequence(text);
              }),
              "`" + std::string(text) + "' is not a sequence k*b^n+c: " + reason + ".");
  }
  EXPECT_EQ(test_support::thrown_error([] {
              tolvane::sieve s;
              s.run(3, 1000);
            }),
            "No candidate sequences to sieve.");
  temp_dir dir;

  // Settings out of their range.
  const std::vector<std::pair<std::function<void(tolvane::sieve&)>, std::string>> out_of_range = {
      {[](tolvane::sieve& s) { s.on_progress({}, 0); }, "The progress interval must be from 1 to 3600 seconds, not 0."},
      {[](tolvane::sieve& s) { s.on_progress({}, 3601); },
       "The progress interval must be from 1 to 3600 seconds, not 3601."},
      {[](tolvane::sieve& s) { s.set_stop_rate(-1); }, "The stop rate must be from 0 to 4294967 seconds per term, not -1."},
      {[](tolvane::sieve& s) { s.set_stop_rate(4294968); },
       "The stop rate must be from 0 to 4294967 seconds per term, not 4.29497e+06."},
      {[](tolvane::sieve& s) { s.set_stop_rate(std::nan("")); },
       "The stop rate must be from 0 to 4294967 seconds per term, not nan."},
      {[](tolvane::sieve& s) {
         s.add_sequence("3*2^n+1");
         s.set_n_range(1, 10);
         s.run(3, 1000, 1025);
       },
       "A run takes at most 1024 threads, not 1025."},
      {[&dir](tolvane::sieve& s) {
         s.save_to(dir.file("a"), tolvane::file_format::abc);
         s.save_to(dir.file("b"), tolvane::file_format::prp);
       },
       "The files of every format but the native one are saved to one directory, `" + dir.file("a") + "', not `" +
           dir.file("b") + "'."},
      {[&dir](tolvane::sieve& s) { s.keep_checkpoint(dir.file("a"), dir.file("a")); },
       "`" + dir.file("a") + "' cannot be both the checkpoint and the factors file."},
  };
  for (const auto& [call, message] : out_of_range) {
    tolvane::sieve s;
    EXPECT_EQ(test_support::thrown_error([&, &call = call] { call(s); }), message);
  }

  // Sequences, files and the n range come first.
  dir.write("seqs.txt", "5*2^n+1\n");
  const std::vector<std::pair<const char*, std::function<void(tolvane::sieve&)>>> too_late = {
      {"Adding a sequence", [](tolvane::sieve& s) { s.add_sequence("7*2^n+1"); }},
      {"Setting the n range", [](tolvane::sieve& s) { s.set_n_range(1, 20); }},
      {"Reading a file", [&dir](tolvane::sieve& s) { s.read_file(dir.file("seqs.txt")); }},
      {"Naming a file to save to", [&dir](tolvane::sieve& s) { s.save_to(dir.file("s.out"), tolvane::file_format::native); }},
      {"Keeping a checkpoint", [&dir](tolvane::sieve& s) { s.keep_checkpoint(dir.file("c.txt"), dir.file("f.txt")); }},
  };
  const std::vector<std::pair<const char*, std::function<void(tolvane::sieve&)>>> first_uses = {
      {"run", [](tolvane::sieve& s) { s.run(3, 1000); }},
      {"terms_remaining", [](tolvane::sieve& s) { (void)s.terms_remaining(); }},
      {"write_file", [&dir](tolvane::sieve& s) { s.write_file(dir.file("out.txt"), tolvane::file_format::native); }},
  };
  for (const auto& [use, first_use] : first_uses) {
    for (const auto& [what, call] : too_late) {
      SCOPED_TRACE(std::string(what) + " after " + use);
      tolvane::sieve s;
      s.add_sequence("3*2^n+1");
      s.set_n_range(1, 10);
      first_use(s);
      EXPECT_EQ(test_support::thrown_error([&] { call(s); }),
                std::string(what) + " must come before the sieve is first run, counted or written.");
    }
  }
}

// A sieve moved from refuses every call with an error, and takes a new
// state by assignment.
TEST(api_errors, a_sieve_moved_from_refuses_every_call) {
  temp_dir dir;
  const std::vector<std::pair<const char*, std::function<void(tolvane::sieve&)>>> calls = {
      {"add_sequence", [](tolvane::sieve& s) { s.add_sequence("7*2^n+1"); }},
      {"set_n_range", [](tolvane::sieve& s) { s.set_n_range(1, 20); }},
      {"read_file", [&dir](tolvane::sieve& s) { s.read_file(dir.file("none.txt")); }},
      {"on_factor", [](tolvane::sieve& s) { s.on_factor([](const tolvane::factor&) {}); }},
      {"set_factor_minimum", [](tolvane::sieve& s) { s.set_factor_minimum(5); }},
      {"set_verbosity", [](tolvane::sieve& s) { s.set_verbosity(1); }},
      {"on_message", [](tolvane::sieve& s) { s.on_message({}); }},
      {"run", [](tolvane::sieve& s) { s.run(3, 1000); }},
      {"terms_remaining", [](tolvane::sieve& s) { (void)s.terms_remaining(); }},
      {"write_file", [&dir](tolvane::sieve& s) { s.write_file(dir.file("out.txt"), tolvane::file_format::native); }},
      {"on_progress", [](tolvane::sieve& s) { s.on_progress({}); }},
      {"set_stop_rate", [](tolvane::sieve& s) { s.set_stop_rate(1); }},
      {"save_to", [&dir](tolvane::sieve& s) { s.save_to(dir.file("s.out"), tolvane::file_format::native); }},
      {"set_save_interval", [](tolvane::sieve& s) { s.set_save_interval(1); }},
      {"keep_checkpoint", [&dir](tolvane::sieve& s) { s.keep_checkpoint(dir.file("c.txt"), dir.file("f.txt")); }},
      {"sieved_to", [](tolvane::sieve& s) { (void)s.sieved_to(); }},
      {"declare_sieved_to", [](tolvane::sieve& s) { s.declare_sieved_to(5); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    tolvane::sieve s;
    s.add_sequence("3*2^n+1");
    tolvane::sieve taken(std::move(s));
    s.request_stop();  // does nothing, and never throws
    EXPECT_EQ(test_support::thrown_error([&, &call = call] { call(s); }),
              "This sieve was moved from; only assigning to it or destroying it is allowed.");
    s = tolvane::sieve();
    s.add_sequence("3*2^n+1");
    s.set_n_range(1, 10);
    EXPECT_EQ(s.terms_remaining(), 10u);
  }
}

// After each caught error, the sieve is as if the call had not been made:
// it ends with the results of the command line given the good input only.
TEST(api_errors, a_sieve_works_on_after_a_caught_error) {
  sieve_case sc;
  sc.b = 2;
  sc.seqs = {{3, 1}, {5, -1}};
  sc.nmin = 10;
  sc.nmax = 500;
  sc.pmax = 400000;
  temp_dir cli_dir, api_dir;
  const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, 1));
  ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;

  std::vector<std::string> factors;
  {
    tolvane::sieve s;
    s.on_factor([&factors](const tolvane::factor& f) { factors.push_back(factor_line(f)); });
    s.add_sequence("3*2^n+1");
    EXPECT_THROW(s.add_sequence("7*3^n+1"), tolvane::error);
    EXPECT_THROW(s.add_sequence("5*2^n+"), tolvane::error);
    EXPECT_THROW(s.read_file(api_dir.file("missing.txt")), tolvane::error);
    s.add_sequence("5*2^n-1");
    EXPECT_THROW(s.set_n_range(20, 19), tolvane::error);
    s.set_n_range(sc.nmin, sc.nmax);
    EXPECT_THROW(s.run(1000, 999), tolvane::error);
    s.run(sc.pmin, sc.pmax);
    s.write_file(api_dir.file("api.out"), tolvane::file_format::native);
  }
  EXPECT_EQ(api_dir.read("api.out"), cli.sieve_file);
  EXPECT_EQ(factors, lines_of(cli.factors_file));
}

// An exception thrown by the factor sink ends run with that exception; the
// terms are as the run left them, a file written then lists no sequence
// without terms, and the sieve runs on from the prime it stopped at. A sink
// that throws at every third factor, each run taken up again at the prime
// of its last factor (other terms of that prime may still be there), ends
// with the command line's files; the caller's rounding mode is its own
// after every throw. Each sequence has three terms, so that many throws
// take the last term of a sequence.
TEST(api_errors, an_exception_of_the_factor_sink_ends_the_run_and_the_sieve_goes_on) {
  struct stop_here {};
  sieve_case sc;
  sc.b = 2;
  for (uint64_t k = 3; k <= 41; k += 2) sc.seqs.push_back({k, 1});
  sc.nmin = 100;
  sc.nmax = 102;
  sc.pmax = 300000;
  sc.minimum = 3;
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(describe(sc, threads));
    temp_dir cli_dir, api_dir;
    const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, threads));
    ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;

    std::vector<std::string> factors;
    {
      tolvane::sieve s;
      set_up(s, sc, factors);
      s.on_factor([&factors](const tolvane::factor& f) {
        factors.push_back(factor_line(f));
        if (factors.size() % 3 == 0) throw stop_here{};
      });
      uint64_t from = sc.pmin;
      int throws = 0;
      for (;; ++throws) {
        try {
          s.run(from, sc.pmax, threads);
          break;
        } catch (const stop_here&) {
        }
        ASSERT_LT(throws, 1000);
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        from = std::stoull(factors.back());
        s.write_file(api_dir.file("stopped.out"), tolvane::file_format::native);
        const oracle::native_sieve stopped = oracle::parse_native_file(api_dir.read("stopped.out"));
        uint64_t listed = 0;
        for (const auto& [header, n] : stopped.terms) {
          EXPECT_FALSE(n.empty()) << header << " without terms, after the throw at " << factors.back();
          listed += n.size();
        }
        EXPECT_EQ(listed, s.terms_remaining());
      }
      EXPECT_GT(throws, 10);
      s.write_file(api_dir.file("api.out"), tolvane::file_format::native);
    }
    EXPECT_EQ(api_dir.read("api.out"), cli.sieve_file);
    EXPECT_EQ(factors, lines_of(cli.factors_file));
  }
}

}  // namespace
