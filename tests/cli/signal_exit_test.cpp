// The end of a run stopped by a signal: the process ends by that signal,
// even when the signal was blocked when the stop came.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "cli/signal_exit.hpp"

namespace {

TEST(end_by_signal, ends_the_process_by_the_signal_even_when_it_was_blocked) {
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          sigset_t block;
          sigemptyset(&block);
          sigaddset(&block, sig);
          sigprocmask(SIG_BLOCK, &block, nullptr);
          std::signal(sig, SIG_IGN);
          end_by_signal(sig);
        },
        ::testing::KilledBySignal(sig), "");
  }
}

}  // namespace
