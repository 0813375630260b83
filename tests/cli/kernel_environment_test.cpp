// The environment variables that force kernels reach the program's
// settings, and only the values they name do: TOLVANE_FORCE_SCALAR set to
// other than empty or 0 forces the portable twins, TOLVANE_STEP_ARITHMETIC
// names either arithmetic of the 64-bit step, and anything else leaves the
// library's defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/kernel_environment.hpp"
#include "settings/sieve_options.hpp"

namespace {

using choice = sieve_options::arithmetic_choice;

// Sets (or, for nullptr, removes) a variable for the scope, then puts back
// what the process had.
struct scoped_variable {
  scoped_variable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) saved_ = before, had_ = true;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~scoped_variable() {
    if (had_)
      setenv(name_, saved_.c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(kernel_environment, only_the_named_values_change_the_settings) {
  const struct {
    const char* force_scalar;
    const char* step_arithmetic;
    bool scalar_kernels;
    choice step;
  } cases[] = {
      {nullptr, nullptr, false, choice::ARITHMETIC_AUTOMATIC}, {"", "", false, choice::ARITHMETIC_AUTOMATIC},
      {"0", "automatic", false, choice::ARITHMETIC_AUTOMATIC}, {"1", "floating", true, choice::ARITHMETIC_FLOATING},
      {"yes", "exact", true, choice::ARITHMETIC_EXACT},        {"00", "Exact", true, choice::ARITHMETIC_AUTOMATIC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "TOLVANE_FORCE_SCALAR=" << (c.force_scalar ? c.force_scalar : "(unset)")
                                    << " TOLVANE_STEP_ARITHMETIC="
                                    << (c.step_arithmetic ? c.step_arithmetic : "(unset)"));
    const scoped_variable force("TOLVANE_FORCE_SCALAR", c.force_scalar);
    const scoped_variable step("TOLVANE_STEP_ARITHMETIC", c.step_arithmetic);
    sieve_options options;
    read_kernel_environment(options);
    EXPECT_EQ(options.scalar_kernels, c.scalar_kernels);
    EXPECT_EQ(options.step_arithmetic, c.step);
  }
}

}  // namespace
