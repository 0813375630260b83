// Test support: a run of the fixture's own (a sieve_run, fresh for every
// test), with its tables, settings and console under the short names of
// table_names, for the fixtures of the factors, files and run tests to
// derive from.
#pragma once

#include "run/sieve_run.hpp"
#include "support/table_names.hpp"

namespace test_support {

// A base of its own, so that the run exists before table_names binds to it.
struct owned_run {
  sieve_run run;
};

struct run_table_names : owned_run, table_names {
  run_table_names() : table_names(run.sequences, run.options, run.out) {}
};

}  // namespace test_support
