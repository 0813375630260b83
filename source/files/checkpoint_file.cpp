// The checkpoint file, both ways.
//
// A save records the prime from which sieving resumes; which record it
// writes, and in what order, is the saves' to decide (run/saves).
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
// pmin: there the run cannot know what record the checkpoint belongs to.
//
// The reader is strict where the sieve file readers are lenient: the file
// must start with "pmin=" and a number (white space before the number aside),
// no blank line, comment or leading white space before it, and a value that
// does not fit 64 bits is unreadable rather than wrapped.
#include "files/checkpoint_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "files/line_scanner.hpp"
#include "files/sieve_file_names.hpp"
#include "messages/messages.hpp"

namespace {

// The start of the file is enough to hold "pmin=" and any number, with room
// for white space before the number.
constexpr std::size_t checkpoint_read_size = 4096;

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

}  // namespace

bool write_checkpoint_file(const file_context& files, uint64_t p, save_outcome& outcome) {
  const sieve_options& options = files.options;
  output_file out(files.out);
  if (out.open(options.checkpoint_file)) std::fprintf(out.stream(), "pmin=%" PRIu64 "\n", p);
  // commit() of a file that did not open fails without a second warning.
  return outcome.note(out.commit(), options.checkpoint_file);
}

// Opened without blocking, so that a FIFO of that name (whose open would wait
// for a writer) is found out by fstat before anything is read; only a regular
// file holds a checkpoint.
void read_checkpoint(file_context& files, uint64_t lower, uint64_t upper) {
  const sieve_options& options = files.options;
  const int fd = ::open(options.checkpoint_file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  std::FILE* stream = nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (stream = fdopen(fd, "r")) == nullptr) {
    ::close(fd);
    fatal_error("Cannot read checkpoint from `%s'.", options.checkpoint_file);
  }
  char text[checkpoint_read_size + 1];
  const std::size_t length = std::fread(text, 1, checkpoint_read_size, stream);
  text[length] = '\0';
  uint64_t value = 0;
  line_scanner scan(text);
  scan.literal("pmin=").unsigned64(value);
  if (scan.conversions() != 1) fatal_error("Cannot read checkpoint from `%s'.", options.checkpoint_file);
  if (lower < value && value < upper) {
    if (const input_file_pmin* behind = rewritten_file_behind(files, value)) {
      files.out.warning("Ignoring checkpoint pmin=%" PRIu64 " in `%s', which is ahead of pmin=%" PRIu64
                        " in sieve file `%s'.", value, options.checkpoint_file, behind->p, behind->path);
    } else {
      files.out.info("Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", value, options.checkpoint_file);
      files.input.take_file_pmin(value, options.checkpoint_file, files.options, files.out);
    }
  }
  close_file_or_warn(stream, options.checkpoint_file, files.out);
}
