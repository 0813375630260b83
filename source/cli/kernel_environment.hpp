// The program's environment variables that choose kernels, read once at
// start-up into the run's settings (the library reads no environment):
// TOLVANE_FORCE_SCALAR, other than empty or 0, sets scalar_kernels, and
// TOLVANE_STEP_ARITHMETIC=floating or exact sets step_arithmetic (any other
// value leaves the estimate's choice).
#pragma once

#include "settings/sieve_options.hpp"

void read_kernel_environment(sieve_options& options);
