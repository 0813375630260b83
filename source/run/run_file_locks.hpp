// The locks of one run on the files it writes. Called once after the
// sequences are checked and before the sieve starts: it checks that the run
// can write every file it will replace or append to and locks each, ends the
// run with a fatal error when it cannot or another run holds one, and then
// removes what interrupted saves of them left.
#pragma once

#include <string>

#include "files/file_io.hpp"
#include "run/sieve_run.hpp"

// The locks go to run.locks, which holds them until the run is destroyed.
void lock_run_files(sieve_run& run);

// At every report and save, the final one included: takes again each lock
// whose lock file was removed during the run (with a warning), and ends the
// run with a fatal error, before it writes anything more, when another run
// has taken one meanwhile.
void keep_run_locks(sieve_run& run);

// Checks and locks one file the run writes, as lock_run_files does each:
// true when the run holds its lock now, false for a file that has none (a
// device or a pipe, or a file system without locks, with a warning).
bool lock_written_file(sieve_run& run, const std::string& name, write_kind kind);
