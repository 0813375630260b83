// How the command line ends after a stop by a signal (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE): by that signal itself, as the parent of the process
// expects.
#pragma once

// Flushes the console streams, restores the signal's default action,
// unblocks it and raises it; should the process survive, exits with status
// 128 plus the signal number, as a shell would show it.
[[noreturn]] void end_by_signal(int sig);
