#include "cli/kernel_environment.hpp"

#include <cstdlib>
#include <string_view>

void read_kernel_environment(sieve_options& options) {
  if (const char* forced = std::getenv("TOLVANE_FORCE_SCALAR")) {
    const std::string_view value(forced);
    options.scalar_kernels = !value.empty() && value != "0";
  }
  if (const char* step = std::getenv("TOLVANE_STEP_ARITHMETIC")) {
    const std::string_view value(step);
    if (value == "floating") options.step_arithmetic = sieve_options::arithmetic_choice::ARITHMETIC_FLOATING;
    if (value == "exact") options.step_arithmetic = sieve_options::arithmetic_choice::ARITHMETIC_EXACT;
  }
}
