// The settings of the run in progress.
#include "settings/sieve_options.hpp"

sieve_options options;
