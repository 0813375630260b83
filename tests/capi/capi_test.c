/* The C interface from a program compiled as C: a sieve is run and stopped
 * from a second thread at a factor the callback reports, its survivors are
 * visited and written, and the file holds exactly the terms visited; errors
 * come back as codes with their messages, per handle and per thread, never
 * as an exception. Prints each failed check and ends with status 1 then. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tolvane.h"

static int failures = 0;

#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                          \
    }                                                                      \
  } while (0)

#define CHECK_TEXT(actual, expected)                                                              \
  do {                                                                                            \
    const char* a_ = (actual);                                                                    \
    const char* e_ = (expected);                                                                  \
    if (strcmp(a_, e_) != 0) {                                                                    \
      fprintf(stderr, "%s:%d: \"%s\"\n  is not \"%s\"\n", __FILE__, __LINE__, a_, e_);            \
      ++failures;                                                                                 \
    }                                                                                             \
  } while (0)

/* A growing text. */
struct text {
  char* data;
  size_t length, capacity;
};

static void append(struct text* t, const char* piece) {
  const size_t n = strlen(piece);
  if (t->length + n + 1 > t->capacity) {
    t->capacity = 2 * (t->length + n + 1);
    t->data = realloc(t->data, t->capacity);
    if (t->data == NULL) abort();
  }
  memcpy(t->data + t->length, piece, n + 1);
  t->length += n;
}

/* The stopper waits for the first factor, then asks the sieve to stop
 * while the sieve's thread waits in the callback, so that the run is
 * surely in progress when the request comes. */
struct stop_control {
  tolvane_sieve* sieve;
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  int factor_seen, stop_sent;
  unsigned factors;
  uint64_t last_p;
};

static void on_factor(void* user, const tolvane_factor* f) {
  struct stop_control* control = user;
  ++control->factors;
  control->last_p = f->p;
  pthread_mutex_lock(&control->mutex);
  control->factor_seen = 1;
  pthread_cond_broadcast(&control->changed);
  while (!control->stop_sent) pthread_cond_wait(&control->changed, &control->mutex);
  pthread_mutex_unlock(&control->mutex);
}

static void* stopper(void* user) {
  struct stop_control* control = user;
  pthread_mutex_lock(&control->mutex);
  while (!control->factor_seen) pthread_cond_wait(&control->changed, &control->mutex);
  tolvane_sieve_request_stop(control->sieve);
  control->stop_sent = 1;
  pthread_cond_broadcast(&control->changed);
  pthread_mutex_unlock(&control->mutex);
  return NULL;
}

/* The visit as the native file gives it: each sequence's line, its n. */
struct visit {
  struct text text;
  uint64_t count, k;
  int64_t c;
};

static void on_term(void* user, const tolvane_term* t) {
  struct visit* v = user;
  char line[96];
  if (v->count == 0 || t->k != v->k || t->c != v->c) {
    if (t->k == 1)
      snprintf(line, sizeof line, "%u^n%+lld\n", t->b, (long long)t->c);
    else
      snprintf(line, sizeof line, "%llu*%u^n%+lld\n", (unsigned long long)t->k, t->b, (long long)t->c);
    append(&v->text, line);
  }
  snprintf(line, sizeof line, "%u\n", t->n);
  append(&v->text, line);
  v->k = t->k;
  v->c = t->c;
  ++v->count;
}

static void on_path(void* user, const char* path) { append(user, path), append(user, ";"); }

static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  struct text t = {NULL, 0, 0};
  char buffer[4096];
  size_t got;
  append(&t, "");
  if (f == NULL) return t.data;
  while ((got = fread(buffer, 1, sizeof buffer - 1, f)) > 0) {
    buffer[got] = '\0';
    append(&t, buffer);
  }
  fclose(f);
  return t.data;
}

static void errors(void) {
  tolvane_sieve* s = tolvane_sieve_new();
  CHECK(s != NULL);
  CHECK_TEXT(tolvane_sieve_error(s), "");
  CHECK(tolvane_sieve_add_sequence(s, "3*2^n+1") == TOLVANE_OK);
  CHECK(tolvane_sieve_add_sequence(s, "3*5^n+1") == TOLVANE_ERROR);
  CHECK_TEXT(tolvane_sieve_error(s), "Base 5 in `command line' does not match base 2 from `command line'.");
  CHECK_TEXT(tolvane_last_error(), tolvane_sieve_error(s));
  /* A later call that succeeds leaves the message. */
  CHECK(tolvane_sieve_set_n_range(s, 1, 100) == TOLVANE_OK);
  CHECK_TEXT(tolvane_sieve_error(s), "Base 5 in `command line' does not match base 2 from `command line'.");
  CHECK(tolvane_sieve_set_babystep_factor(s, 0) == TOLVANE_ERROR);
  CHECK_TEXT(tolvane_sieve_error(s), "The baby-step factor must be positive, not 0.");
  CHECK(tolvane_sieve_add_sequence(s, NULL) == TOLVANE_INVALID_ARGUMENT);
  CHECK(tolvane_sieve_save_to(s, "x", (tolvane_file_format)9) == TOLVANE_INVALID_ARGUMENT);
  CHECK_TEXT(tolvane_sieve_error(s), "The file format is none of tolvane_file_format.");
  CHECK(tolvane_sieve_set_prime_filter(s, 6, NULL, 0) == TOLVANE_ERROR);
  CHECK_TEXT(tolvane_sieve_error(s), "The prime filter needs at least one residue.");
  CHECK(tolvane_sieve_run(NULL, 3, 100, 1, NULL) == TOLVANE_INVALID_ARGUMENT);
  CHECK_TEXT(tolvane_last_error(), "The sieve handle is NULL.");
  tolvane_sieve_request_stop(NULL);
  /* An error with a second line keeps both. */
  CHECK(tolvane_sieve_add_term(s, "5*2^n+1", 4) == TOLVANE_OK);
  {
    uint64_t count = 0;
    CHECK(tolvane_sieve_terms_remaining(s, &count) == TOLVANE_ERROR);
    CHECK_TEXT(tolvane_sieve_error(s), "cannot accept new candidate sequences in to an existing sieve.");
    CHECK_TEXT(tolvane_sieve_error_detail(s), "3*2^n+1 comes without terms, but 5*2^n+1 has terms from a sieve file.");
  }
  tolvane_sieve_free(s);
  tolvane_sieve_free(NULL);
  /* Calls without a handle leave their error to the thread. */
  CHECK(tolvane_merge_units("no such sieve", NULL) == TOLVANE_ERROR);
  CHECK_TEXT(tolvane_last_error(),
             "`no such sieve' has no work units: `no such sieve.units/manifest' is missing (split it with "
             "split_units first).");
  CHECK_TEXT(tolvane_last_error_detail(), "");
}

static void sieve_stop_visit_write(const char* dir) {
  struct stop_control control;
  struct visit visited = {{NULL, 0, 0}, 0, 0, 0};
  struct text names = {NULL, 0, 0};
  tolvane_run_outcome outcome;
  uint64_t remaining = 0;
  pthread_t thread;
  char path[4096], expected_path[4200], pmin_line[64];
  char* written;

  tolvane_sieve* s = tolvane_sieve_new();
  memset(&control, 0, sizeof control);
  control.sieve = s;
  pthread_mutex_init(&control.mutex, NULL);
  pthread_cond_init(&control.changed, NULL);
  CHECK(tolvane_sieve_add_sequence(s, "3*2^n+1") == TOLVANE_OK);
  CHECK(tolvane_sieve_add_sequence(s, "5*2^n-1") == TOLVANE_OK);
  CHECK(tolvane_sieve_add_sequence(s, "2^n+3") == TOLVANE_OK);
  CHECK(tolvane_sieve_set_n_range(s, 1, 3000) == TOLVANE_OK);
  CHECK(tolvane_sieve_set_factor_minimum(s, 1000000) == TOLVANE_OK);
  CHECK(tolvane_sieve_on_factor(s, on_factor, &control) == TOLVANE_OK);
  CHECK(pthread_create(&thread, NULL, stopper, &control) == 0);
  CHECK(tolvane_sieve_run(s, 3, UINT64_C(1000000000000000), 1, &outcome) == TOLVANE_OK);
  pthread_join(thread, NULL);
  CHECK(outcome.cause == TOLVANE_STOP_REQUESTED);
  CHECK(control.factors == 1);
  /* Every factor below the stop is applied, and the stop is past the one
   * reported. */
  CHECK(outcome.resume_p > control.last_p);
  CHECK(outcome.resume_p < UINT64_C(1000000000000000));

  CHECK(tolvane_sieve_terms_remaining(s, &remaining) == TOLVANE_OK);
  snprintf(pmin_line, sizeof pmin_line, "pmin=%llu\n", (unsigned long long)outcome.resume_p);
  append(&visited.text, pmin_line);
  CHECK(tolvane_sieve_for_each_term(s, on_term, &visited) == TOLVANE_OK);
  CHECK(visited.count == remaining);
  CHECK(remaining > 500 && remaining < 9000);

  snprintf(path, sizeof path, "%s/survivors.txt", dir);
  CHECK(tolvane_sieve_write_file(s, path, TOLVANE_FORMAT_NATIVE, on_path, &names) == TOLVANE_OK);
  snprintf(expected_path, sizeof expected_path, "%s;", path);
  CHECK_TEXT(names.data, expected_path);
  written = read_file(path);
  CHECK_TEXT(written, visited.text.data);
  free(written);
  names.length = 0;
  CHECK(tolvane_sieve_write_file(s, dir, TOLVANE_FORMAT_ABCD, on_path, &names) == TOLVANE_OK);
  snprintf(expected_path, sizeof expected_path, "%s/tv_2.abcd;", dir);
  CHECK_TEXT(names.data, expected_path);
  CHECK(access(expected_path, F_OK) != 0);            /* the ';' is not in the name */
  expected_path[strlen(expected_path) - 1] = '\0';
  CHECK(access(expected_path, F_OK) == 0);

  /* The run goes on from where it stopped. */
  CHECK(tolvane_sieve_on_factor(s, NULL, NULL) == TOLVANE_OK);
  CHECK(tolvane_sieve_run(s, outcome.resume_p, outcome.resume_p + 100000, 1, &outcome) == TOLVANE_OK);
  CHECK(outcome.cause == TOLVANE_PMAX_REACHED);

  tolvane_sieve_free(s);
  pthread_cond_destroy(&control.changed);
  pthread_mutex_destroy(&control.mutex);
  free(visited.text.data);
  free(names.data);
}

int main(void) {
  char dir[] = "/tmp/tolvane-capi-XXXXXX";
  char command[128];
  CHECK(strlen(tolvane_version()) >= 5);
  CHECK(mkdtemp(dir) != NULL);
  errors();
  sieve_stop_visit_write(dir);
  snprintf(command, sizeof command, "rm -rf '%s'", dir);
  CHECK(system(command) == 0);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
