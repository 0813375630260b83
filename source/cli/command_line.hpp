// The entry point: options into sieve_options, banner and help, loading of
// every operand, the checkpoint, the range checks, the default output file,
// then the sequence checks and the sieve driver.
#pragma once

int tolvane_main(int argc, char** argv);
