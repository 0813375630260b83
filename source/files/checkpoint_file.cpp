// The checkpoint file, both ways.
//
// A save records the prime from which sieving resumes; which record it
// writes, and in what order, is the saves' to decide (run/saves).
//
// The format: "pmin=P", then the identity of the sieve the record belongs
// to (files/sieve_identity), then "complete" when the final save wrote it,
// each on a line of its own. A checkpoint of an older version holds the
// first line alone; it is still read, with a warning that it could not be
// checked.
//
// Belonging. A checkpoint in the directory may have been left by another
// sieve; taking it would skip every prime below it for terms no run ever
// sieved with them. So a checkpoint that a run would take (one above its
// pmin) must name the sieve this run loaded, identified before any factor
// removes a term (a factors file among the operands included), so that
// every save and resume of one campaign names the same sieve. One that
// names another is fatal, naming both. A checkpoint at or below the run's
// pmin is ignored without a word, as ever: the run starts above it.
//
// Resuming. With --factors as well, the sieve files are not brought up to
// date before pmax, so a checkpoint above the pmin of a file read is the
// normal case and is taken. Without --factors, a checkpoint above the pmin of
// a file that this run's saves rewrite cannot come from a save that put
// that file in place: it is older than this order of writing, or was left by
// a run with --factors (whose sieve files lag on purpose, the factors found
// being listed only in its factors file), or written by hand. Taking it would
// sieve the file's terms from a prime they were never sieved to and write
// them back with that prime, a wrong result nothing would later repair; so
// it is ignored with a warning, and the file's own pmin stands (--pmin still
// resumes from any prime the user chooses). Files the run only reads, and
// sequences from the command line, keep the rule of the checkpoint raising
// pmin.
//
// Above --pmax a checkpoint says the sieve went further than this run
// would: fatal, rather than sieving again from the start. At --pmax, a
// complete checkpoint means there is nothing to do; a progress one resumes
// at that last prime.
//
// The reader is strict where the sieve file readers are lenient: the file
// must start with "pmin=" and a number (white space before the number aside),
// no blank line, comment or leading white space before it, and a value that
// does not fit 64 bits is unreadable rather than wrapped. The lines after
// the first must be exactly as written.
#include "files/checkpoint_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "files/line_scanner.hpp"
#include "files/sieve_file_names.hpp"
#include "messages/messages.hpp"

namespace {

// The start of the file is enough to hold "pmin=" and any number, with room
// for white space before the number, and the lines after it.
constexpr std::size_t checkpoint_read_size = 4096;

constexpr const char complete_line[] = "complete";

struct checkpoint_record {
  uint64_t value = 0;
  sieve_identity identity;  // not known for a checkpoint of the older format
  bool complete = false;
};

// Among the input files that this run's saves rewrite, the one with the
// smallest pmin below value; none with --factors, whose sieve files lag
// behind the checkpoint by design.
const input_file_pmin* rewritten_file_behind(const file_context& files, uint64_t value) {
  if (files.options.factors) return nullptr;
  const input_file_pmin* behind = nullptr;
  for (const input_file_pmin& file : files.input.input_file_pmins)
    if (file.p < value && (behind == nullptr || file.p < behind->p) &&
        save_rewrites_file(files.sequences, files.options, file.path))
      behind = &file;
  return behind;
}

uint64_t smallest_file_pmin(const input_state& input) {
  uint64_t depth = 0;
  for (const input_file_pmin& file : input.input_file_pmins)
    if (depth == 0 || file.p < depth) depth = file.p;
  return depth;
}

bool only_white_space(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

// The next line of text without its newline into line; false when text
// holds no complete line. text moves past it.
bool take_line(const char*& text, std::string& line) {
  const char* end = std::strchr(text, '\n');
  if (end == nullptr) return false;
  line.assign(text, end);
  text = end + 1;
  return true;
}

// The record in text, or false when text is not a checkpoint.
bool parse_checkpoint(const char* text, checkpoint_record& record) {
  line_scanner scan(text);
  scan.literal("pmin=").unsigned64(record.value);
  if (scan.conversions() != 1) return false;
  const char* rest = std::strchr(text, '\n');
  if (rest == nullptr || only_white_space(rest + 1)) return true;  // the older format
  ++rest;
  std::string line;
  if (!take_line(rest, line) || !read_identity_field(line.c_str(), record.identity) ||
      identity_field(record.identity) != line)
    return false;
  if (*rest == '\0') return true;
  record.complete = take_line(rest, line) && line == complete_line && *rest == '\0';
  return record.complete;
}

// Opened without blocking, so that a FIFO of that name (whose open would wait
// for a writer) is found out by fstat before anything is read; only a regular
// file holds a checkpoint. False when there is none.
bool read_checkpoint_record(const file_context& files, checkpoint_record& record) {
  const char* const path = files.options.checkpoint_file;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fatal_error("Cannot read checkpoint from `%s': %s.", path, std::strerror(errno));
  }
  struct stat info;
  std::FILE* stream = nullptr;
  if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && (stream = fdopen(fd, "r")) == nullptr)) {
    const int code = errno;
    ::close(fd);
    fatal_error("Cannot read checkpoint from `%s': %s.", path, std::strerror(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fatal_error("Cannot read checkpoint from `%s'.", path);
  }
  char text[checkpoint_read_size + 1];
  const std::size_t length = std::fread(text, 1, checkpoint_read_size, stream);
  text[length] = '\0';
  if (std::ferror(stream) != 0) {
    const int code = errno != 0 ? errno : EIO;
    std::fclose(stream);
    fatal_error("Cannot read checkpoint from `%s': %s.", path, std::strerror(code));
  }
  close_file_or_warn(stream, path, files.out);
  if (std::strlen(text) != length || !parse_checkpoint(text, record))
    fatal_error("Cannot read checkpoint from `%s'.", path);
  return true;
}

// A checkpoint the run would take must be this sieve's. Sequences that the
// checks will refuse have no identity to compare, nor has a checkpoint of
// the older format (which is warned of once it is taken).
void check_belonging(const file_context& files, const checkpoint_record& record) {
  const char* const path = files.options.checkpoint_file;
  const sieve_identity& own = files.input.identity;
  if (!record.identity.known || !own.known || record.identity == own) return;
  fatal_error_detail("Run that sieve with it, or give this run a checkpoint of its own with --checkpoint-file.",
                     "Checkpoint `%s' belongs to another sieve (%s), not to this run's (%s).", path,
                     describe_identity(record.identity).c_str(), describe_identity(own).c_str());
}

}  // namespace

bool write_checkpoint_file(const file_context& files, uint64_t p, checkpoint_kind kind, save_outcome& outcome) {
  const sieve_options& options = files.options;
  output_file out(files.out);
  if (out.open(options.checkpoint_file)) {
    std::fprintf(out.stream(), "pmin=%" PRIu64 "\n", p);
    if (files.input.identity.known) std::fprintf(out.stream(), "%s\n", identity_field(files.input.identity).c_str());
    if (kind == checkpoint_kind::CHECKPOINT_COMPLETE) std::fprintf(out.stream(), "%s\n", complete_line);
  }
  // commit() of a file that did not open fails without a second warning.
  return outcome.note(out.commit(), options.checkpoint_file);
}

checkpoint_use read_checkpoint(file_context& files, uint64_t lower, uint64_t upper) {
  const sieve_options& options = files.options;
  files.input.identity = identify_sieve(files.sequences, options, smallest_file_pmin(files.input));
  checkpoint_record record;
  if (!read_checkpoint_record(files, record) || record.value <= lower) return checkpoint_use::CHECKPOINT_NOT_TAKEN;
  check_belonging(files, record);
  const uint64_t value = record.value;
  if (value > upper)
    fatal_error("Checkpoint pmin=%" PRIu64 " in `%s' is above --pmax %" PRIu64 ".", value, options.checkpoint_file,
                upper);
  if (const input_file_pmin* behind = rewritten_file_behind(files, value)) {
    files.out.warning("Ignoring checkpoint pmin=%" PRIu64 " in `%s', which is ahead of pmin=%" PRIu64
                      " in sieve file `%s'.", value, options.checkpoint_file, behind->p, behind->path);
    return checkpoint_use::CHECKPOINT_NOT_TAKEN;
  }
  if (record.complete && value == upper) {
    files.out.info("Checkpoint `%s' says the sieve is complete to p=%" PRIu64 "; nothing to do.",
                   options.checkpoint_file, value);
    return checkpoint_use::CHECKPOINT_COMPLETE;
  }
  if (!record.identity.known)
    files.out.warning("Checkpoint `%s' does not name its sieve (an older format); it could not be checked against "
                      "this run's.", options.checkpoint_file);
  files.out.info("Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", value, options.checkpoint_file);
  files.input.take_file_pmin(value, options.checkpoint_file, files.options, files.out);
  return checkpoint_use::CHECKPOINT_RESUMED;
}
