// Options are read by getopt_long over one short option string and one long
// option table whose entries return the short letters, so both forms share one
// switch. The table's order is fixed: the index of the long option last
// matched tells option_argument_error whether the option being read was given
// in its long form (the index starts at 0, the entry of --pmin, so a bad -p is
// reported in the long form until another long option has been matched).
//
// Options added after the first thirty (--version and those after it) have
// no letter: getopt_long returns values above every letter for them. They
// must not take over an abbreviation that named one of the first thirty and
// that getopt_long would now find ambiguous ("--ver" is still --verbose,
// "--fac" --factors): before each call, the long option it will read next is
// written out in full when its name is no option's whole name and begins
// exactly one of the first thirty.
//
// Numbers are read with strtoull in base 0 and may carry a decimal exponent
// ("25e15"), or are decimal fractions with one ("2.5e15") whose value is a
// whole number; both are read in exact integer arithmetic. The exponent is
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
#include <deque>
#include <string>
#include <string_view>

#include "cli/platform.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr const char short_options[] = "p:P:n:N:o:r:s:S:m:B:H:F:L:M:fgGwacCdyzZA:vqht:";

// The values getopt_long returns for the options without a letter.
enum long_only_option : int {
  option_version = 256,
  option_factors_file,
  option_checkpoint_file,
  option_log_file,
  option_pfgw_stop_on_prime,
  option_split,
  option_unit,
  option_merge,
  option_eta,
  option_status_file,
  option_chart,
  option_allow_large,
  option_stop_cpu,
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
    {"version", 0, nullptr, option_version},
    {"factors-file", 1, nullptr, option_factors_file},
    {"checkpoint-file", 1, nullptr, option_checkpoint_file},
    {"log-file", 1, nullptr, option_log_file},
    {"pfgw-stop-on-prime", 0, nullptr, option_pfgw_stop_on_prime},
    {"split", 1, nullptr, option_split},
    {"unit", 1, nullptr, option_unit},
    {"merge", 0, nullptr, option_merge},
    {"eta", 0, nullptr, option_eta},
    {"status-file", 1, nullptr, option_status_file},
    {"chart", 1, nullptr, option_chart},
    {"allow-large", 0, nullptr, option_allow_large},
    {"stop-cpu", 1, nullptr, option_stop_cpu},
    {nullptr, 0, nullptr, 0},
};
// The entries whose abbreviations keep their meaning.
constexpr int letter_options = 30;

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

bool is_operand(const char* argument) { return argument[0] != '-' || argument[1] == '\0'; }

// Finds the element getopt_long reads next as getopt_long does (skipping
// operands unless POSIXLY_CORRECT stops it at the first) and writes an
// abbreviation of one of the first thirty options out in full.
void keep_abbreviation_meaning(int argc, char** argv, std::deque<std::string>& expanded_arguments) {
  int i = optind > 0 ? optind : 1;
  if (std::getenv("POSIXLY_CORRECT") == nullptr)
    while (i < argc && is_operand(argv[i])) ++i;
  if (i >= argc) return;
  const std::string_view argument = argv[i];
  if (!argument.starts_with("--") || argument.size() == 2) return;
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  const option* meant = nullptr;
  for (int j = 0; long_options[j].name != nullptr; ++j) {
    const std::string_view candidate = long_options[j].name;
    if (candidate == name) return;
    if (j < letter_options && candidate.starts_with(name)) {
      if (meant != nullptr) return;  // ambiguous as it always was
      meant = &long_options[j];
    }
  }
  if (meant == nullptr) return;
  expanded_arguments.push_back("--" + std::string(meant->name) + std::string(argument.substr(2 + name.size())));
  argv[i] = expanded_arguments.back().data();
}

// Reads the exponent after "e" or "E" at text (strtoul, base 0), which must
// end the text.
const char* read_exponent(const char* text, unsigned long& exponent) {
  char* end = nullptr;
  errno = 0;
  exponent = std::strtoul(text, &end, 0);
  if (errno != 0) return reason_out_of_range;
  if (*end != '\0') return reason_malformed;
  return nullptr;
}

// number times 10^exponent, refused before any step could pass limit.
const char* scale_by_power_of_ten(uint64_t& number, unsigned long exponent, uint64_t limit) {
  for (; exponent != 0 && number != 0; --exponent) {
    if (number > limit / 10) return reason_out_of_range;
    number *= 10;
  }
  return nullptr;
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
// when the exponent is at least f (or m is 0). That value is at least m, so
// an m above limit is out of range before it is scaled.
const char* read_decimal_fraction(const char* text, const char* digits, uint64_t limit, uint64_t& value) {
  const char* dot = digits;
  while (*dot != '.') ++dot;
  const char* fraction_end = dot + 1;
  while (is_digit(*fraction_end)) ++fraction_end;
  unsigned long exponent = 0;
  if (*fraction_end == 'e' || *fraction_end == 'E') {
    if (const char* reason = read_exponent(fraction_end + 1, exponent)) return reason;
  } else if (*fraction_end != '\0') {
    return reason_malformed;
  }
  const char* significant_end = fraction_end;
  while (significant_end > dot + 1 && significant_end[-1] == '0') --significant_end;
  const unsigned long fraction_digits = static_cast<unsigned long>(significant_end - (dot + 1));
  bool zero = true;
  for (const char* at = digits; at != significant_end; ++at)
    if (*at != '.' && *at != '0') zero = false;
  if (zero) {
    value = 0;
    return nullptr;
  }
  if (starts_negative(text)) return reason_out_of_range;
  if (exponent < fraction_digits) return reason_malformed;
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

}  // namespace

const char* read_bounded_number(const char* text, uint64_t limit, uint64_t& value) {
  if (const char* digits = decimal_fraction_digits(text)) return read_decimal_fraction(text, digits, limit, value);
  char* end = nullptr;
  errno = 0;
  uint64_t number = std::strtoull(text, &end, 0);
  if (errno != 0 || number > limit) return reason_out_of_range;
  // strtoull negates a negative number modulo 2^64: -1 would become the
  // largest value instead of being refused.
  if (number != 0 && starts_negative(text)) return reason_out_of_range;
  if (*end == 'e' || *end == 'E') {
    unsigned long exponent = 0;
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
  for (;;) {
    int matched = -1;
    keep_abbreviation_meaning(argc, argv, choices.expanded_arguments);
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
      case 'S': options.stop_rate_ms = position.parse_seconds_as_ms(); break;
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
      case option_version: choices.version = true; break;
      case option_factors_file:
        options.factors_file = file_name_argument();
        choices.file_named = true;
        break;
      case option_checkpoint_file:
        options.checkpoint_file = file_name_argument();
        choices.file_named = true;
        break;
      case option_log_file:
        options.log_path = file_name_argument();
        choices.file_named = true;
        break;
      case option_pfgw_stop_on_prime: options.pfgw_stop_on_prime = true; break;
      case option_split:
        choices.units = unit_command::split;
        choices.unit_number = to_u32(parse_bounded_number(max_unit_number));
        break;
      case option_unit:
        choices.units = unit_command::unit;
        choices.unit_number = to_u32(parse_bounded_number(max_unit_number));
        break;
      case option_merge: choices.units = unit_command::merge; break;
      case option_eta: options.eta = true; break;
      case option_status_file: options.status_file = file_name_argument(); break;
      case option_chart: options.chart_file = file_name_argument(); break;
      case option_allow_large: choices.allow_large = true; break;
      case option_stop_cpu: options.stop_cpu_ms = position.parse_seconds_as_ms(); break;
      default: return false;  // getopt_long has printed its message
    }
  }
}
