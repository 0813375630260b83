// Options are read by getopt_long over one short option string and one long
// option table whose entries return the short letters, so both forms share one
// switch. The table's order is fixed: the index of the long option last
// matched tells option_argument_error whether the option being read was given
// in its long form (the index starts at 0, the entry of --pmin, so a bad -p is
// reported in the long form until another long option has been matched).
//
// A long name may be abbreviated to any beginning that is the beginning of
// no other long name; one that begins two or more is refused as ambiguous
// by getopt_long, which names them. Its messages name the program, not the
// path it was started by.
//
// Numbers are read with strtoull in base 0 and may carry a decimal exponent
// ("25e15"), or are decimal fractions with one ("2.5e15") whose value is a
// whole number; both are read in exact integer arithmetic. A negative
// exponent divides, and the result must again be a whole number ("10e-1"
// is 1, "1e-3" is malformed). Powers "B^E" and products "K*B^E" are read
// with each part a number of strtoull in base 0, and refused once a
// product would pass the limit. The exponent is
// applied by repeated multiplication with a bound check before each step,
// so no value can wrap; a value of 0 stays 0 however large the exponent, and
// the loop stops at once then instead of counting an exponent of up to 2^64
// down to nothing. The two stop rules alone (-S, --stop-cpu) take seconds
// to the millisecond: a fraction without an exponent is read as that many
// thousands of milliseconds, by the same exact rules.
#include "cli/option_parsing.hpp"

#include <getopt.h>
#include <sched.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/platform.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr const char short_options[] = "p:P:n:N:o:r:s:S:m:B:H:F:L:M:fgGwacCdyzZA:vqht:";

// The values getopt_long returns for the options without a letter.
enum long_only_option : int {
  OPTION_VERSION = 256,
  OPTION_FACTORS_FILE,
  OPTION_CHECKPOINT_FILE,
  OPTION_LOG_FILE,
  OPTION_PFGW_STOP_ON_PRIME,
  OPTION_SPLIT,
  OPTION_UNIT,
  OPTION_MERGE,
  OPTION_ETA,
  OPTION_STATUS_FILE,
  OPTION_CHART,
  OPTION_ALLOW_LARGE,
  OPTION_UNITS_STATUS,
  OPTION_JSON,
  OPTION_NO_FACTOR_LINES,
  OPTION_ALGEBRAIC,
  OPTION_STOP_CPU,
};

// The 29 options in their fixed order, then --threads, then the options
// without a letter, then the terminator.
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
    {"version", 0, nullptr, OPTION_VERSION},
    {"factors-file", 1, nullptr, OPTION_FACTORS_FILE},
    {"checkpoint-file", 1, nullptr, OPTION_CHECKPOINT_FILE},
    {"log-file", 1, nullptr, OPTION_LOG_FILE},
    {"pfgw-stop-on-prime", 0, nullptr, OPTION_PFGW_STOP_ON_PRIME},
    {"split", 1, nullptr, OPTION_SPLIT},
    {"unit", 1, nullptr, OPTION_UNIT},
    {"merge", 0, nullptr, OPTION_MERGE},
    {"eta", 0, nullptr, OPTION_ETA},
    {"status-file", 1, nullptr, OPTION_STATUS_FILE},
    {"chart", 1, nullptr, OPTION_CHART},
    {"allow-large", 0, nullptr, OPTION_ALLOW_LARGE},
    {"units-status", 0, nullptr, OPTION_UNITS_STATUS},
    {"json", 0, nullptr, OPTION_JSON},
    {"no-factor-lines", 0, nullptr, OPTION_NO_FACTOR_LINES},
    {"algebraic", 0, nullptr, OPTION_ALGEBRAIC},
    {"stop-cpu", 1, nullptr, OPTION_STOP_CPU},
    {nullptr, 0, nullptr, 0},
};
constexpr uint64_t max_uint64 = UINT64_MAX;
constexpr uint64_t max_nmin = 4294967295u;
constexpr uint64_t max_nmax = 4294967294u;
constexpr uint64_t max_report_seconds = 3600;
constexpr uint64_t max_save_minutes = 71582788;  // 60 * this still fits 32 bits
constexpr uint64_t max_stop_rate_seconds = 4294967;  // 1000 * this fits 32 bits
constexpr uint64_t max_stop_rate_ms = 4294967295u;
constexpr uint64_t max_threads = tuning::max_threads;
constexpr uint64_t max_unit_number = 0xFFFFFFFFu;
// The baby-step table holds at most 32767 elements in a power-of-two slot
// count of 32 bits, so a density below 32767 / 2^31 (about 1.53e-5) would
// need more slots than it can have.
constexpr double min_hashtable_density = 1.6e-5;

constexpr const char reason_malformed[] = "is malformed";
constexpr const char reason_out_of_range[] = "is out of range";
constexpr const char reason_not_positive[] = "must be positive";
constexpr const char reason_invalid[] = "invalid";
constexpr const char reason_empty[] = "must not be empty";

bool starts_negative(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return *text == '-';
}

uint32_t to_u32(uint64_t value) { return static_cast<uint32_t>(value); }

const char* decimal_fraction_digits(const char* text);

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

  // Seconds per term as milliseconds: a whole number of seconds as every
  // number is read, or a decimal fraction without an exponent ("2.5"), read
  // as that many thousands of milliseconds, so that more than three
  // decimals that are not zeros are malformed.
  uint32_t parse_seconds_as_ms() const {
    const std::string text = optarg != nullptr ? optarg : "";
    uint64_t value = 0;
    const char* reason = nullptr;
    if (decimal_fraction_digits(text.c_str()) != nullptr && text.find_first_of("eE") == std::string::npos)
      reason = read_bounded_number((text + "e3").c_str(), max_stop_rate_ms, value);
    else if ((reason = read_bounded_number(text.c_str(), max_stop_rate_seconds, value)) == nullptr)
      value *= 1000;
    if (reason != nullptr) option_argument_error(reason);
    return to_u32(value);
  }

  // The argument of an option that names a file.
  const char* file_name_argument() const {
    if (optarg == nullptr || *optarg == '\0') option_argument_error(reason_empty);
    return optarg;
  }
};

// argv[0] is the program's name while it lives, and what it was again after
// (also when a bad argument throws).
class program_named_as_itself {
 public:
  program_named_as_itself(int argc, char** argv) : argv_(argc > 0 ? argv : nullptr) {
    if (argv_ == nullptr) return;
    started_as_ = argv_[0];
    argv_[0] = name_.data();
  }
  ~program_named_as_itself() {
    if (argv_ != nullptr) argv_[0] = started_as_;
  }
  program_named_as_itself(const program_named_as_itself&) = delete;
  program_named_as_itself& operator=(const program_named_as_itself&) = delete;

 private:
  char** argv_;
  char* started_as_ = nullptr;
  std::string name_ = program_name;
};

// Reads the exponent after "e" or "E" at text (strtoul, base 0, or "-" and
// digits for a negative one), which must end the text.
const char* read_exponent(const char* text, long long& exponent) {
  const bool negative = *text == '-' && text[1] >= '0' && text[1] <= '9';
  char* end = nullptr;
  errno = 0;
  const unsigned long magnitude = std::strtoul(negative ? text + 1 : text, &end, 0);
  if (errno != 0 || magnitude > static_cast<unsigned long>(LLONG_MAX)) return reason_out_of_range;
  if (*end != '\0') return reason_malformed;
  // strtoul negates a "-" it read itself: that exponent would wrap.
  if (!negative && magnitude != 0 && std::strchr(text, '-') != nullptr) return reason_malformed;
  exponent = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return nullptr;
}

// number times 10^exponent, refused before any step could pass limit; a
// negative exponent divides, and a remainder means the value is not whole.
// A nonzero number has at most 19 factors of 10, so a large negative
// exponent ends the loop as soon.
const char* scale_by_power_of_ten(uint64_t& number, long long exponent, uint64_t limit) {
  for (; exponent > 0 && number != 0; --exponent) {
    if (number > limit / 10) return reason_out_of_range;
    number *= 10;
  }
  for (; exponent < 0 && number != 0; ++exponent) {
    if (number % 10 != 0) return reason_malformed;
    number /= 10;
  }
  return number > limit ? reason_out_of_range : nullptr;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The start of the digits of a decimal fraction (white space and a sign
// before them allowed): "<digits>.<digits>" followed by the end of the text
// or an exponent; nullptr for text of any other shape.
const char* decimal_fraction_digits(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '+' || *text == '-') ++text;
  const char* digits = text;
  if (!is_digit(*text)) return nullptr;
  while (is_digit(*text)) ++text;
  if (*text != '.' || !is_digit(text[1])) return nullptr;
  return digits;
}

// A decimal fraction with its optional exponent, read with the same rules
// as a whole number: its value must be a whole number (else it is
// malformed), a negative one other than 0 is out of range, and so is one
// above limit. The digits with the dot left out, less the fraction's
// trailing zeros, form a whole number m, and the value is m times 10 to the
// exponent less the count f of fraction digits that remain: whole exactly
// when m holds the factors of 10 a negative power takes. m is read whole
// first, so an m above limit is out of range even where the power would
// bring it below (the reading of whole numbers does the same).
const char* read_decimal_fraction(const char* text, const char* digits, uint64_t limit, uint64_t& value) {
  const char* dot = digits;
  while (*dot != '.') ++dot;
  const char* fraction_end = dot + 1;
  while (is_digit(*fraction_end)) ++fraction_end;
  long long exponent = 0;
  if (*fraction_end == 'e' || *fraction_end == 'E') {
    if (const char* reason = read_exponent(fraction_end + 1, exponent)) return reason;
  } else if (*fraction_end != '\0') {
    return reason_malformed;
  }
  const char* significant_end = fraction_end;
  while (significant_end > dot + 1 && significant_end[-1] == '0') --significant_end;
  const long long fraction_digits = significant_end - (dot + 1);
  bool zero = true;
  for (const char* at = digits; at != significant_end; ++at)
    if (*at != '.' && *at != '0') zero = false;
  if (zero) {
    value = 0;
    return nullptr;
  }
  if (starts_negative(text)) return reason_out_of_range;
  // The last significant fraction digit is not 0: a power that leaves any
  // of them behind the dot leaves a fraction.
  if (fraction_digits > 0 && exponent < fraction_digits) return reason_malformed;
  uint64_t number = 0;
  for (const char* at = digits; at != significant_end; ++at) {
    if (*at == '.') continue;
    const uint64_t digit = static_cast<uint64_t>(*at - '0');
    if (number > limit / 10 || digit > limit - number * 10) return reason_out_of_range;
    number = number * 10 + digit;
  }
  if (const char* reason = scale_by_power_of_ten(number, exponent - fraction_digits, limit)) return reason;
  value = number;
  return nullptr;
}

// One part of a power or product: strtoull digits in base 0 and nothing
// else, ending at stop.
const char* read_power_part(const char* text, const char* stop, uint64_t& part) {
  if (text == stop || !is_digit(*text)) return reason_malformed;
  char* end = nullptr;
  errno = 0;
  part = std::strtoull(text, &end, 0);
  if (end != stop) return reason_malformed;
  if (errno != 0) return reason_out_of_range;
  return nullptr;
}

// "B^E" or "K*B^E" at text, whose "^" is at caret: K times B to the power E,
// multiplied out with a bound check before every step.
const char* read_power(const char* text, const char* caret, uint64_t limit, uint64_t& value) {
  const char* star = std::strchr(text, '*');
  uint64_t k = 1, b = 0, e = 0;
  if (star != nullptr && star < caret) {
    if (const char* reason = read_power_part(text, star, k)) return reason;
  } else {
    star = nullptr;
  }
  const char* b_start = star != nullptr ? star + 1 : text;
  if (const char* reason = read_power_part(b_start, caret, b)) return reason;
  if (const char* reason = read_power_part(caret + 1, caret + std::strlen(caret), e)) return reason;
  uint64_t number = k;
  for (; e != 0 && number != 0 && b != 1; --e) {
    if (b == 0) {
      number = 0;
      break;
    }
    if (number > limit / b) return reason_out_of_range;
    number *= b;
  }
  if (number > limit) return reason_out_of_range;
  value = number;
  return nullptr;
}

}  // namespace

const char* read_bounded_number(const char* text, uint64_t limit, uint64_t& value) {
  if (const char* caret = std::strchr(text, '^')) return read_power(text, caret, limit, value);
  if (const char* digits = decimal_fraction_digits(text)) return read_decimal_fraction(text, digits, limit, value);
  char* end = nullptr;
  errno = 0;
  uint64_t number = std::strtoull(text, &end, 0);
  const bool scaled = *end == 'e' || *end == 'E';
  if (errno != 0 || (number > limit && !scaled)) return reason_out_of_range;
  // strtoull negates a negative number modulo 2^64: -1 would become the
  // largest value instead of being refused.
  if (number != 0 && starts_negative(text)) return reason_out_of_range;
  if (scaled) {
    long long exponent = 0;
    if (const char* reason = read_exponent(end + 1, exponent)) return reason;
    if (const char* reason = scale_by_power_of_ten(number, exponent, limit)) return reason;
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
  const auto file_name_argument = [&position] { return position.file_name_argument(); };
  // getopt_long names argv[0] in its messages; the program is named by its
  // name, not by the path it was started from.
  program_named_as_itself named(argc, argv);
  for (;;) {
    int matched = -1;
    const int letter = getopt_long(argc, argv, short_options, long_options, &matched);
    if (letter == -1 || letter == '?' || letter == ':') return letter == -1;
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
      case 'S': options.stop_rate_ms = position.parse_seconds_as_ms(); break;
      case 'm':
        options.minimum = parse_bounded_number(max_uint64);
        options.minimum_given = true;
        break;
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
        // Any number is taken (one no processor has is ignored), but only
        // a number.
        char* end = nullptr;
        errno = 0;
        const long cpu = std::strtol(optarg, &end, 0);
        if (end == optarg || *end != '\0') option_argument_error(reason_malformed);
        if (errno == 0 && cpu >= 0 && cpu < CPU_SETSIZE) set_affinity(static_cast<int>(cpu));
        break;
      }
      case 'v': options.verbosity = 2; break;
      case 'q': options.verbosity = 0; break;
      case 'h': choices.help = true; break;
      case 't': options.threads = to_u32(parse_bounded_number(max_threads)); break;
      case OPTION_VERSION: choices.version = true; break;
      case OPTION_FACTORS_FILE:
        options.factors_file = file_name_argument();
        choices.file_named = true;
        break;
      case OPTION_CHECKPOINT_FILE:
        options.checkpoint_file = file_name_argument();
        choices.file_named = true;
        break;
      case OPTION_LOG_FILE:
        options.log_path = file_name_argument();
        choices.file_named = true;
        break;
      case OPTION_PFGW_STOP_ON_PRIME: options.pfgw_stop_on_prime = true; break;
      case OPTION_SPLIT:
        choices.units = unit_command::UNITS_SPLIT;
        choices.unit_number = to_u32(parse_bounded_number(max_unit_number));
        break;
      case OPTION_UNIT:
        choices.units = unit_command::UNITS_UNIT;
        choices.unit_number = to_u32(parse_bounded_number(max_unit_number));
        break;
      case OPTION_MERGE: choices.units = unit_command::UNITS_MERGE; break;
      case OPTION_ETA: options.eta = true; break;
      case OPTION_STATUS_FILE: options.status_file = file_name_argument(); break;
      case OPTION_CHART: options.chart_file = file_name_argument(); break;
      case OPTION_ALLOW_LARGE: choices.allow_large = true; break;
      case OPTION_UNITS_STATUS: choices.units = unit_command::UNITS_STATUS; break;
      case OPTION_JSON: choices.json = true; break;
      case OPTION_NO_FACTOR_LINES: options.factor_lines = false; break;
      case OPTION_ALGEBRAIC: options.algebraic = true; break;
      case OPTION_STOP_CPU: options.stop_cpu_ms = position.parse_seconds_as_ms(); break;
      default: return false;  // a value of the table's that no case reads
    }
  }
}
