/*
 * Hands the command line to tolvane_main, whose result becomes the exit status.
 */
#include "cli/command_line.hpp"

int main(int argc, char** argv) { return tolvane_main(argc, argv); }
