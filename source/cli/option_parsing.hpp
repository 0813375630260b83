// Reading the command-line options into sieve_options: the long option table,
// numbers with their bounds and exponent notation, the -M residue filter, and
// the message for a bad option argument, which ends the program.
#pragma once

#include <cstdint>

#include "settings/sieve_options.hpp"
#include "sieve/prime_filter.hpp"
// The work-unit commands, which take the place of a sieve run.
enum class unit_command { UNITS_NONE, UNITS_SPLIT, UNITS_UNIT, UNITS_MERGE, UNITS_STATUS };

// The choices that only the start-up uses and that are not settings.
struct start_choices {
  bool idle = true;   // -z / -Z
  bool help = false;  // -h
  bool version = false;  // --version
  bool allow_large = false;  // --allow-large
  bool file_named = false;  // --factors-file, --checkpoint-file or --log-file
  unit_command units = unit_command::UNITS_NONE;  // --split, --unit, --merge, --units-status (the last given)
  bool json = false;  // --json: --units-status as one JSON object
  uint32_t unit_number = 0;  // the count of --split, the unit of --unit
};

// Reads every option with getopt_long, in command-line order, into options
// and (-M) filter. False when getopt_long rejected an option (it has printed
// its own message, which names the program); a bad argument ends the program with "--<long name>
// <argument>: argument <reason>." when the option was given in its long
// form, else with "-<letter> <argument>: argument <reason>.". Afterwards
// optind is the index of the first operand.
bool read_options(int argc, char** argv, sieve_options& options, prime_filter& filter, start_choices& choices);

// Reads text as an unsigned number not above limit: a strtoull number in base
// 0, or a decimal fraction "<digits>.<digits>", optionally followed by "e" or
// "E" and an exponent X (strtoul, base 0), meaning the number times 10^X. A
// fraction whose value is not a whole number is malformed. Returns nullptr
// and sets value, or returns the reason ("is out of range", "is malformed")
// and leaves value alone. A negative number other than 0 is out of range.
const char* read_bounded_number(const char* text, uint64_t limit, uint64_t& value);

// Parses "M,a[,b...]" (every number strtol base 0): 2 <= M <= 2147483646 and
// -M < a < M, a negative residue taken as a + M. On success sets
// filter.filter_modulus = M and filter.filter_residues with the bits of the
// residues and returns true; otherwise returns false and changes neither.
bool parse_mod_option(const char* text, prime_filter& filter);
