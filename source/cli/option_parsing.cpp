// Options are read by getopt_long over one short option string and one long
// option table whose entries return the short letters, so both forms share one
// switch. The table's order is fixed: the index of the long option last
// matched tells option_argument_error whether the option being read was given
// in its long form (the index starts at 0, the entry of --pmin, so a bad -p is
// reported in the long form until another long option has been matched).
//
// Numbers are read with strtoull in base 0 and may carry a decimal exponent
// ("25e15"). The exponent is applied by repeated multiplication with a bound
// check before each step, so no value can wrap; a value of 0 stays 0 however
// large the exponent, and the loop stops at once then instead of counting an
// exponent of up to 2^64 down to nothing.
#include "cli/option_parsing.hpp"

#include <getopt.h>
#include <sched.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cli/platform.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr const char short_options[] = "p:P:n:N:o:r:s:S:m:B:H:F:L:M:fgGwacCdyzZA:vqht:";

// The 29 options in their fixed order, then --threads, then the terminator.
constexpr option long_options[] = {
    {"pmin", 1, nullptr, 'p'},       {"pmax", 1, nullptr, 'P'},
    {"nmin", 1, nullptr, 'n'},       {"nmax", 1, nullptr, 'N'},
    {"output", 1, nullptr, 'o'},     {"report", 1, nullptr, 'r'},
    {"save", 1, nullptr, 's'},       {"stop-rate", 1, nullptr, 'S'},
    {"minimum", 1, nullptr, 'm'},    {"babystep", 1, nullptr, 'B'},
    {"hashtable", 1, nullptr, 'H'},  {"force-base", 1, nullptr, 'F'},
    {"limit-base", 1, nullptr, 'L'}, {"mod", 1, nullptr, 'M'},
    {"factors", 0, nullptr, 'f'},    {"newpgen", 0, nullptr, 'g'},
    {"prp", 0, nullptr, 'G'},        {"pfgw", 0, nullptr, 'w'},
    {"abcd", 0, nullptr, 'a'},       {"check", 0, nullptr, 'c'},
    {"checkpoint", 0, nullptr, 'C'}, {"duplicates", 0, nullptr, 'd'},
    {"no-filter", 0, nullptr, 'y'},  {"idle", 0, nullptr, 'z'},
    {"no-idle", 0, nullptr, 'Z'},    {"affinity", 1, nullptr, 'A'},
    {"verbose", 0, nullptr, 'v'},    {"quiet", 0, nullptr, 'q'},
    {"help", 0, nullptr, 'h'},       {"threads", 1, nullptr, 't'},
    {nullptr, 0, nullptr, 0},
};

constexpr uint64_t max_uint64 = UINT64_MAX;
constexpr uint64_t max_nmin = 4294967295u;
constexpr uint64_t max_nmax = 4294967294u;
constexpr uint64_t max_report_seconds = 3600;
constexpr uint64_t max_save_minutes = 71582788;  // 60 * this still fits 32 bits
constexpr uint64_t max_stop_rate_seconds = 4294967;  // 1000 * this fits 32 bits
constexpr uint64_t max_threads = 1024;
// The baby-step table holds at most 32767 elements in a power-of-two slot
// count of 32 bits, so a density below 32767 / 2^31 (about 1.53e-5) would
// need more slots than it can have.
constexpr double min_hashtable_density = 1.6e-5;

constexpr const char reason_malformed[] = "is malformed";
constexpr const char reason_out_of_range[] = "is out of range";
constexpr const char reason_not_positive[] = "must be positive";
constexpr const char reason_invalid[] = "invalid";

bool starts_negative(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return *text == '-';
}

uint32_t to_u32(uint64_t value) { return static_cast<uint32_t>(value); }

// Which option is being read, for the message of a bad argument.
struct option_position {
  int long_index = 0;      // entry of the long option last matched
  int current_letter = 0;  // option being read

  // "--<long name> <argument>: argument <reason>." when the long option last
  // matched is the current option, else "-<letter> <argument>: ...".
  [[noreturn]] void option_argument_error(const char* reason) const {
    const char* argument = optarg != nullptr ? optarg : "";
    const option& entry = long_options[long_index];
    if (entry.val == current_letter) fatal_error("--%s %s: argument %s.", entry.name, argument, reason);
    fatal_error("-%c %s: argument %s.", current_letter, argument, reason);
  }

  // read_bounded_number on the argument of the option being read.
  uint64_t parse_bounded_number(uint64_t limit) const {
    uint64_t value = 0;
    if (const char* reason = read_bounded_number(optarg != nullptr ? optarg : "", limit, value))
      option_argument_error(reason);
    return value;
  }

  // strtod with the program's test: the value must be greater than 0, which
  // a NaN is not. Text after the number is ignored.
  double parse_positive_double() const {
    const double value = std::strtod(optarg, nullptr);
    if (!(value > 0.0)) option_argument_error(reason_not_positive);
    return value;
  }
};

}  // namespace

const char* read_bounded_number(const char* text, uint64_t limit, uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  uint64_t number = std::strtoull(text, &end, 0);
  if (errno != 0 || number > limit) return reason_out_of_range;
  // strtoull negates a negative number modulo 2^64: -1 would become the
  // largest value instead of being refused.
  if (number != 0 && starts_negative(text)) return reason_out_of_range;
  if (*end == 'e' || *end == 'E') {
    char* exponent_end = nullptr;
    errno = 0;
    unsigned long exponent = std::strtoul(end + 1, &exponent_end, 0);
    if (errno != 0) return reason_out_of_range;
    if (*exponent_end != '\0') return reason_malformed;
    for (; exponent != 0 && number != 0; --exponent) {
      if (number > limit / 10) return reason_out_of_range;
      number *= 10;
    }
  } else if (*end != '\0') {
    return reason_malformed;
  }
  value = number;
  return nullptr;
}

bool parse_mod_option(const char* text, prime_filter& filter) {
  char* end = nullptr;
  const long modulus = std::strtol(text, &end, 0);
  if (modulus < 2 || modulus > 2147483646) return false;
  bit_array residues = bit_array_new(static_cast<uint32_t>(modulus));
  if (*end != ',') return false;
  do {
    const char* field = end + 1;
    long residue = std::strtol(field, &end, 0);
    if (residue <= -modulus || residue >= modulus) return false;
    if (residue < 0) residue += modulus;
    residues.set(static_cast<uint32_t>(residue));
  } while (*end == ',');
  if (*end != '\0') return false;
  filter.filter_modulus = static_cast<uint32_t>(modulus);
  filter.filter_residues = std::move(residues);
  return true;
}

bool read_options(int argc, char** argv, sieve_options& options, prime_filter& filter, start_choices& choices) {
  option_position position;
  const auto parse_bounded_number = [&position](uint64_t limit) { return position.parse_bounded_number(limit); };
  const auto parse_positive_double = [&position] { return position.parse_positive_double(); };
  const auto option_argument_error = [&position](const char* reason) { position.option_argument_error(reason); };
  for (;;) {
    int matched = -1;
    const int letter = getopt_long(argc, argv, short_options, long_options, &matched);
    if (letter == -1) return true;
    if (matched >= 0) position.long_index = matched;
    position.current_letter = letter;
    switch (letter) {
      case 'p': options.pmin = parse_bounded_number(max_uint64); break;
      case 'P': options.pmax = parse_bounded_number(max_uint64); break;
      case 'n': options.nmin = to_u32(parse_bounded_number(max_nmin)); break;
      case 'N': options.nmax = to_u32(parse_bounded_number(max_nmax)); break;
      case 'o': options.output = optarg; break;
      case 'r': {
        const uint32_t seconds = to_u32(parse_bounded_number(max_report_seconds));
        options.report_seconds = seconds != 0 ? seconds : 3600;
        break;
      }
      case 's': options.save_seconds = 60 * to_u32(parse_bounded_number(max_save_minutes)); break;
      case 'S': options.stop_rate_ms = 1000 * to_u32(parse_bounded_number(max_stop_rate_seconds)); break;
      case 'm': options.minimum = parse_bounded_number(max_uint64); break;
      case 'B': options.babystep = parse_positive_double(); break;
      case 'H': {
        const double density = parse_positive_double();
        if (density < min_hashtable_density) option_argument_error(reason_out_of_range);
        options.hashtable_density = density;
        break;
      }
      // The split keeps arrays of the size of the base exponent, so both are
      // bounded; 0 means 1.
      case 'F': {
        const uint32_t q = to_u32(parse_bounded_number(tuning::max_subsequence_base));
        options.force_base = q != 0 ? q : 1;
        break;
      }
      case 'L': {
        const uint32_t q = to_u32(parse_bounded_number(tuning::max_subsequence_base));
        options.limit_base = q != 0 ? q : 1;
        break;
      }
      case 'M':
        if (!parse_mod_option(optarg, filter)) option_argument_error(reason_invalid);
        options.mod_given = true;
        break;
      case 'f': options.factors = true; break;
      case 'g': options.newpgen = true; break;
      case 'G': options.prp = true; break;
      case 'w': options.pfgw = true; break;
      case 'a': options.abcd = true; break;
      case 'c': options.check = true; break;
      case 'C': options.checkpoint = true; break;
      case 'd': options.duplicates = true; break;
      case 'y': options.no_filter = true; break;
      case 'z': choices.idle = true; break;
      case 'Z': choices.idle = false; break;
      case 'A': {
        const long cpu = std::strtol(optarg, nullptr, 0);
        if (cpu >= 0 && cpu < CPU_SETSIZE) set_affinity(static_cast<int>(cpu));
        break;
      }
      case 'v': options.verbosity = 2; break;
      case 'q': options.verbosity = 0; break;
      case 'h': choices.help = true; break;
      case 't': options.threads = to_u32(parse_bounded_number(max_threads)); break;
      default: return false;  // getopt_long has printed its message
    }
  }
}
