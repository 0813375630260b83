// Test support: the lines of a run's log file that tests look for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The p of the last "tolvane stopped: at p=P because REASON." line of the
// log, 0 when there is none; reason is a regular expression ("SIGTERM was
// received", "(SIGINT|SIGTERM) was received").
uint64_t stopping_prime(const std::string& log, const std::string& reason);

// The sequences the log says were removed from the sieve, in its order.
std::vector<std::string> removal_lines(const std::string& log);

}  // namespace test_support
