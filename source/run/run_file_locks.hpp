// The locks of one run on the files it writes. Called once after the
// sequences are checked and before the sieve starts: it locks every file the
// run will replace or append to, ends the run with a fatal error when another
// run holds one, and then removes what interrupted saves of them left.
#pragma once

void lock_run_files();
