// The checkpoint file, both ways.
//
// A save records the prime from which sieving resumes. With --checkpoint it
// goes to "checkpoint.txt" first; with --factors as well, the factors file
// and the checkpoint are the whole record and no sieve file is written. The
// factors file is synced before the checkpoint, for the reason given with
// write_sieve_file: no factor below the recorded prime may be lost.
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

#include "driver/sieve_options.hpp"
#include "factors/factor_handling.hpp"
#include "files/file_io.hpp"
#include "files/input_reader.hpp"
#include "files/line_scanner.hpp"
#include "files/native_file.hpp"
#include "messages/messages.hpp"

namespace {

// The start of the file is enough to hold "pmin=" and any number, with room
// for white space before the number.
constexpr std::size_t checkpoint_read_size = 4096;

}  // namespace

void write_checkpoint(uint64_t p) {
  sync_factors_file();
  if (options.checkpoint) {
    output_file out;
    if (out.open(options.checkpoint_file)) {
      std::fprintf(out.stream(), "pmin=%" PRIu64 "\n", p);
      out.commit();
    }
    if (options.factors) return;
  }
  write_sieve_file(p);
}

// Opened without blocking, so that a FIFO of that name (whose open would wait
// for a writer) is found out by fstat before anything is read; only a regular
// file holds a checkpoint.
void read_checkpoint(uint64_t lower, uint64_t upper) {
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
    print_info("Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", value, options.checkpoint_file);
    take_file_pmin(value, options.checkpoint_file);
  }
  close_file_or_warn(stream, options.checkpoint_file);
}
