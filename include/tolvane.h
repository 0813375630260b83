/* The C interface of the tolvane library, for C and for the bindings of
 * other languages: the calls of tolvane::sieve (tolvane/tolvane.hpp, whose
 * contracts each call here has) over an opaque handle, and the work-unit
 * calls. No call lets an exception out: each returns TOLVANE_OK or an error
 * code, and keeps the error's message for the caller to read. The header
 * compiles as C99 and later, and as C++.
 *
 * Errors. A call on a handle that fails keeps its message (and the second
 * line some errors carry) in the handle, until the next call on it that
 * fails: tolvane_sieve_error and tolvane_sieve_error_detail. Every call that
 * fails also keeps them for its thread, tolvane_last_error and
 * tolvane_last_error_detail, which is where the calls without a handle (and
 * tolvane_sieve_new) leave theirs. Messages are the text the command line
 * prints after "ERROR: ".
 *
 * Threads. A handle is used by one thread at a time, as a tolvane::sieve
 * is; tolvane_sieve_request_stop alone may be called from any thread (and
 * from the callbacks) while the handle exists. Distinct handles share
 * nothing. The callbacks run on the thread that made the call that calls
 * them, with the user pointer given with them; they must not call the
 * handle, except tolvane_sieve_request_stop.
 */
#ifndef TOLVANE_H
#define TOLVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a call returned: every call declared to return int returns one of
 * these. */
typedef enum tolvane_status {
  TOLVANE_OK = 0,
  TOLVANE_ERROR = 1,            /* the library refused or failed: the message says why */
  TOLVANE_OUT_OF_MEMORY = 2,    /* an allocation failed */
  TOLVANE_INVALID_ARGUMENT = 3, /* a null handle, text or result pointer, or an unknown format */
  TOLVANE_INTERNAL_ERROR = 4    /* anything else the library threw */
} tolvane_status;

typedef struct tolvane_sieve tolvane_sieve;

/* One factor found: p divides k*b^n+c, and the term left the sieve. */
typedef struct tolvane_factor {
  uint64_t p;
  uint64_t k;
  uint32_t b;
  uint32_t n;
  int64_t c;
} tolvane_factor;

/* One term k*b^n+c. */
typedef struct tolvane_term {
  uint64_t k;
  uint32_t b;
  uint32_t n;
  int64_t c;
} tolvane_term;

/* A progress report: every prime below p has been sieved. */
typedef struct tolvane_progress {
  uint64_t p;
  double fraction_done;
  uint64_t p_per_second;
  double seconds_per_term;
  uint64_t terms_remaining;
  uint64_t factors_found;
} tolvane_progress;

/* The sieve file formats. */
typedef enum tolvane_file_format {
  TOLVANE_FORMAT_NATIVE = 0,
  TOLVANE_FORMAT_NEWPGEN = 1,
  TOLVANE_FORMAT_PRP = 2,
  TOLVANE_FORMAT_ABC = 3,
  TOLVANE_FORMAT_ABCD = 4
} tolvane_file_format;

/* Why a run ended. */
typedef enum tolvane_stop_cause {
  TOLVANE_PMAX_REACHED = 0,
  TOLVANE_STOP_REQUESTED = 1,
  TOLVANE_STOP_RATE = 2,
  TOLVANE_ALL_ELIMINATED = 3
} tolvane_stop_cause;

/* How a run ended, and where it resumes. */
typedef struct tolvane_run_outcome {
  tolvane_stop_cause cause;
  uint64_t resume_p;
} tolvane_run_outcome;

/* What a message is: a normal or verbose one, or a warning. */
typedef enum tolvane_message_kind { TOLVANE_MESSAGE_INFO = 0, TOLVANE_MESSAGE_WARNING = 1 } tolvane_message_kind;

typedef void (*tolvane_factor_callback)(void* user, const tolvane_factor* factor);
typedef void (*tolvane_progress_callback)(void* user, const tolvane_progress* progress);
/* text is one whole line, NUL-terminated, length bytes long. */
typedef void (*tolvane_message_callback)(void* user, tolvane_message_kind kind, const char* text, size_t length);
typedef void (*tolvane_term_callback)(void* user, const tolvane_term* term);
/* path is NUL-terminated, valid during the call. */
typedef void (*tolvane_path_callback)(void* user, const char* path);

/* The version of the library linked, "major.minor.patch". Never fails. */
const char* tolvane_version(void);

/* The message and second line ("" when none) of the last call of this
 * thread that failed; "" before any. Valid until the thread's next failing
 * call. */
const char* tolvane_last_error(void);
const char* tolvane_last_error_detail(void);

/* A new, empty, quiet sieve, or NULL (out of memory; tolvane_last_error
 * says so). */
tolvane_sieve* tolvane_sieve_new(void);
/* Frees the sieve (releasing the locks on the files it saved to); NULL is
 * allowed. The handle must not be in use on another thread. */
void tolvane_sieve_free(tolvane_sieve* sieve);
/* The message and second line of the last call on the handle that failed;
 * "" before any, and for NULL. Valid until the next failing call on it. */
const char* tolvane_sieve_error(const tolvane_sieve* sieve);
const char* tolvane_sieve_error_detail(const tolvane_sieve* sieve);

/* Sequences and terms (add_sequence, set_n_range, add_term, add_terms,
 * read_file). */
int tolvane_sieve_add_sequence(tolvane_sieve* sieve, const char* text);
int tolvane_sieve_set_n_range(tolvane_sieve* sieve, uint32_t nmin, uint32_t nmax);
int tolvane_sieve_add_term(tolvane_sieve* sieve, const char* sequence, uint32_t n);
int tolvane_sieve_add_terms(tolvane_sieve* sieve, const char* sequence, uint32_t nmin, uint32_t nmax);
int tolvane_sieve_read_file(tolvane_sieve* sieve, const char* path);

/* Callbacks (on_factor, on_progress, on_message); a NULL callback removes
 * it. */
int tolvane_sieve_on_factor(tolvane_sieve* sieve, tolvane_factor_callback callback, void* user);
int tolvane_sieve_set_factor_minimum(tolvane_sieve* sieve, uint64_t minimum);
int tolvane_sieve_on_progress(tolvane_sieve* sieve, tolvane_progress_callback callback, void* user,
                              uint32_t interval_seconds);
int tolvane_sieve_on_message(tolvane_sieve* sieve, tolvane_message_callback callback, void* user);
int tolvane_sieve_set_verbosity(tolvane_sieve* sieve, int verbosity);

/* Asks the run in progress (or the next) to stop; any thread. Does nothing
 * for NULL. */
void tolvane_sieve_request_stop(tolvane_sieve* sieve);

/* Saves and the checkpoint (set_stop_rate, save_to, set_save_interval,
 * keep_checkpoint). */
int tolvane_sieve_set_stop_rate(tolvane_sieve* sieve, double seconds_per_term);
int tolvane_sieve_save_to(tolvane_sieve* sieve, const char* path, tolvane_file_format format);
int tolvane_sieve_set_save_interval(tolvane_sieve* sieve, uint32_t seconds);
int tolvane_sieve_keep_checkpoint(tolvane_sieve* sieve, const char* checkpoint_path, const char* factors_path);

/* The engine's settings, as the setters of tolvane::sieve; a flag is 0 for
 * off, anything else for on. residues holds count residues (count 0 is
 * refused as the C++ call refuses no residue). */
int tolvane_sieve_set_prime_filter(tolvane_sieve* sieve, uint32_t modulus, const int64_t* residues, size_t count);
int tolvane_sieve_set_babystep_factor(tolvane_sieve* sieve, double factor);
int tolvane_sieve_set_hashtable_density(tolvane_sieve* sieve, double density);
int tolvane_sieve_set_force_base(tolvane_sieve* sieve, uint32_t q);
int tolvane_sieve_set_limit_base(tolvane_sieve* sieve, uint32_t q);
int tolvane_sieve_set_check_factors(tolvane_sieve* sieve, int on);
int tolvane_sieve_set_report_duplicates(tolvane_sieve* sieve, int on);
int tolvane_sieve_set_no_filter(tolvane_sieve* sieve, int on);
int tolvane_sieve_set_pfgw_stop_on_prime(tolvane_sieve* sieve, int on);

/* Runs pmin <= p <= pmax on threads threads (run); outcome may be NULL. */
int tolvane_sieve_run(tolvane_sieve* sieve, uint64_t pmin, uint64_t pmax, unsigned threads,
                      tolvane_run_outcome* outcome);
int tolvane_sieve_sieved_to(tolvane_sieve* sieve, uint64_t* p);
int tolvane_sieve_declare_sieved_to(tolvane_sieve* sieve, uint64_t p);
int tolvane_sieve_terms_remaining(tolvane_sieve* sieve, uint64_t* count);
/* Each term left to callback, sequence by sequence, in increasing n. */
int tolvane_sieve_for_each_term(tolvane_sieve* sieve, tolvane_term_callback callback, void* user);
/* Writes the terms in format (write_file); each file's name to callback
 * (which may be NULL) in the order written. */
int tolvane_sieve_write_file(tolvane_sieve* sieve, const char* path, tolvane_file_format format,
                             tolvane_path_callback callback, void* user);

/* Work units (split_units, run_unit, merge_units). */
typedef struct tolvane_unit_outcome {
  tolvane_stop_cause cause;
  uint64_t resume_p;
  int done; /* 1: the unit is done, its record written or found matching */
  uint64_t first, last;
} tolvane_unit_outcome;

typedef struct tolvane_split_outcome {
  uint64_t first, last;
  uint32_t units;
  int written; /* 0: the directory held this plan already */
} tolvane_split_outcome;

typedef struct tolvane_merge_outcome {
  uint32_t units, done, partly_done, pending;
  uint32_t lines, removed, absent;
  uint64_t pmin;
} tolvane_merge_outcome;

/* outcome may be NULL in each. */
int tolvane_sieve_run_unit(tolvane_sieve* sieve, const char* sieve_path, uint32_t unit, unsigned threads,
                           tolvane_unit_outcome* outcome);
int tolvane_split_units(const char* sieve_path, uint32_t count, uint64_t pmin, uint64_t pmax,
                        tolvane_split_outcome* outcome);
int tolvane_merge_units(const char* sieve_path, tolvane_merge_outcome* outcome);

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_H */
