// The C interface (include/tolvane.h) over tolvane::sieve. Every entry
// point runs its call inside one guard that turns whatever the call throws
// into a status and keeps the message, so that no exception reaches C: a
// tolvane::error keeps its message and detail, std::bad_alloc and any other
// exception a fixed text. Keeping the message allocates too; should that
// fail, the message stays as it was and the status is still returned.
//
// The callbacks of C are wrapped in the std::function sinks of the sieve;
// a C callback cannot throw, so the sieve's contract on its sinks holds.
#include "tolvane.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/tolvane.hpp"

struct tolvane_sieve {
  tolvane::sieve sieve;
  std::string error, detail;
};

namespace {

// The thread's last error, for the calls without a handle.
struct thread_error {
  std::string message, detail;
};
thread_error& last_error() {
  thread_local thread_error kept;
  return kept;
}

void keep(tolvane_sieve* handle, const char* message, const std::string& detail) noexcept {
  try {
    last_error().message = message;
    last_error().detail = detail;
    if (handle != nullptr) {
      handle->error = message;
      handle->detail = detail;
    }
  } catch (...) {
  }
}

// Runs call, returning its status; handle (may be null) keeps the error.
template <class Call>
int guarded(tolvane_sieve* handle, Call&& call) noexcept {
  try {
    call();
    return TOLVANE_OK;
  } catch (const tolvane::error& e) {
    keep(handle, e.what(), e.detail());
    return TOLVANE_ERROR;
  } catch (const std::bad_alloc&) {
    keep(handle, "malloc failed.", {});
    return TOLVANE_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    keep(handle, e.what(), {});
    return TOLVANE_INTERNAL_ERROR;
  } catch (...) {
    keep(handle, "An unknown exception was thrown.", {});
    return TOLVANE_INTERNAL_ERROR;
  }
}

int invalid(tolvane_sieve* handle, const char* what) noexcept {
  keep(handle, what, {});
  return TOLVANE_INVALID_ARGUMENT;
}

constexpr const char null_handle[] = "The sieve handle is NULL.";
constexpr const char null_text[] = "A text, path or result pointer given is NULL.";

// A call on a handle with its pointer arguments checked: none may be null.
template <class Call, class... Pointers>
int on_sieve(tolvane_sieve* handle, Call&& call, const Pointers*... pointers) noexcept {
  if (handle == nullptr) return invalid(nullptr, null_handle);
  if (((pointers == nullptr) || ...)) return invalid(handle, null_text);
  return guarded(handle, [&] { call(handle->sieve); });
}

bool to_format(tolvane_file_format format, tolvane::file_format& out) {
  switch (format) {
    case TOLVANE_FORMAT_NATIVE: out = tolvane::file_format::native; return true;
    case TOLVANE_FORMAT_NEWPGEN: out = tolvane::file_format::newpgen; return true;
    case TOLVANE_FORMAT_PRP: out = tolvane::file_format::prp; return true;
    case TOLVANE_FORMAT_ABC: out = tolvane::file_format::abc; return true;
    case TOLVANE_FORMAT_ABCD: out = tolvane::file_format::abcd; return true;
  }
  return false;
}

tolvane_stop_cause to_cause(tolvane::stop_cause cause) {
  switch (cause) {
    case tolvane::stop_cause::pmax_reached: return TOLVANE_PMAX_REACHED;
    case tolvane::stop_cause::stop_requested: return TOLVANE_STOP_REQUESTED;
    case tolvane::stop_cause::stop_rate: return TOLVANE_STOP_RATE;
    case tolvane::stop_cause::all_eliminated: return TOLVANE_ALL_ELIMINATED;
  }
  return TOLVANE_STOP_REQUESTED;
}

int format_call(tolvane_sieve* handle, tolvane_file_format format, const char* path,
                void (*call)(tolvane::sieve&, const char*, tolvane::file_format, void*), void* context) noexcept {
  if (handle == nullptr) return invalid(nullptr, null_handle);
  tolvane::file_format chosen;
  if (!to_format(format, chosen)) return invalid(handle, "The file format is none of tolvane_file_format.");
  return on_sieve(handle, [&](tolvane::sieve& s) { call(s, path, chosen, context); }, path);
}

}  // namespace

extern "C" {

const char* tolvane_version(void) {
  // The version text is a literal, NUL-terminated past its view.
  return tolvane::version().data();
}

const char* tolvane_last_error(void) { return last_error().message.c_str(); }
const char* tolvane_last_error_detail(void) { return last_error().detail.c_str(); }

tolvane_sieve* tolvane_sieve_new(void) {
  tolvane_sieve* made = nullptr;
  (void)guarded(nullptr, [&made] { made = new tolvane_sieve; });
  return made;
}

void tolvane_sieve_free(tolvane_sieve* sieve) { delete sieve; }

const char* tolvane_sieve_error(const tolvane_sieve* sieve) { return sieve != nullptr ? sieve->error.c_str() : ""; }
const char* tolvane_sieve_error_detail(const tolvane_sieve* sieve) {
  return sieve != nullptr ? sieve->detail.c_str() : "";
}

int tolvane_sieve_add_sequence(tolvane_sieve* sieve, const char* text) {
  return on_sieve(sieve, [text](tolvane::sieve& s) { s.add_sequence(text); }, text);
}

int tolvane_sieve_set_n_range(tolvane_sieve* sieve, uint32_t nmin, uint32_t nmax) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_n_range(nmin, nmax); });
}

int tolvane_sieve_add_term(tolvane_sieve* sieve, const char* sequence, uint32_t n) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.add_term(sequence, n); }, sequence);
}

int tolvane_sieve_add_terms(tolvane_sieve* sieve, const char* sequence, uint32_t nmin, uint32_t nmax) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.add_terms(sequence, nmin, nmax); }, sequence);
}

int tolvane_sieve_read_file(tolvane_sieve* sieve, const char* path) {
  return on_sieve(sieve, [path](tolvane::sieve& s) { s.read_file(path); }, path);
}

int tolvane_sieve_on_factor(tolvane_sieve* sieve, tolvane_factor_callback callback, void* user) {
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    if (callback == nullptr) {
      s.on_factor(nullptr);
      return;
    }
    s.on_factor([=](const tolvane::factor& f) {
      const tolvane_factor passed{f.p, f.k, f.b, f.n, f.c};
      callback(user, &passed);
    });
  });
}

int tolvane_sieve_set_factor_minimum(tolvane_sieve* sieve, uint64_t minimum) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_factor_minimum(minimum); });
}

int tolvane_sieve_on_progress(tolvane_sieve* sieve, tolvane_progress_callback callback, void* user,
                              uint32_t interval_seconds) {
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    if (callback == nullptr) {
      s.on_progress(nullptr, interval_seconds);
      return;
    }
    s.on_progress(
        [=](const tolvane::progress& p) {
          const tolvane_progress passed{p.p,          p.fraction_done,    p.p_per_second, p.seconds_per_term,
                                        p.terms_remaining, p.factors_found};
          callback(user, &passed);
        },
        interval_seconds);
  });
}

int tolvane_sieve_on_message(tolvane_sieve* sieve, tolvane_message_callback callback, void* user) {
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    if (callback == nullptr) {
      s.on_message(nullptr);
      return;
    }
    // The sink must not throw: a line that cannot be copied is dropped.
    s.on_message([=](tolvane::message_kind kind, std::string_view text) {
      try {
        const std::string line(text);
        callback(user, kind == tolvane::message_kind::info ? TOLVANE_MESSAGE_INFO : TOLVANE_MESSAGE_WARNING,
                 line.c_str(), line.size());
      } catch (const std::bad_alloc&) {
      }
    });
  });
}

int tolvane_sieve_set_verbosity(tolvane_sieve* sieve, int verbosity) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_verbosity(verbosity); });
}

void tolvane_sieve_request_stop(tolvane_sieve* sieve) {
  if (sieve != nullptr) sieve->sieve.request_stop();
}

int tolvane_sieve_set_stop_rate(tolvane_sieve* sieve, double seconds_per_term) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_stop_rate(seconds_per_term); });
}

int tolvane_sieve_save_to(tolvane_sieve* sieve, const char* path, tolvane_file_format format) {
  return format_call(
      sieve, format, path, [](tolvane::sieve& s, const char* p, tolvane::file_format f, void*) { s.save_to(p, f); },
      nullptr);
}

int tolvane_sieve_set_save_interval(tolvane_sieve* sieve, uint32_t seconds) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_save_interval(seconds); });
}

int tolvane_sieve_keep_checkpoint(tolvane_sieve* sieve, const char* checkpoint_path, const char* factors_path) {
  return on_sieve(
      sieve, [=](tolvane::sieve& s) { s.keep_checkpoint(checkpoint_path, factors_path); }, checkpoint_path,
      factors_path);
}

int tolvane_sieve_set_prime_filter(tolvane_sieve* sieve, uint32_t modulus, const int64_t* residues, size_t count) {
  if (count != 0 && residues == nullptr) return sieve == nullptr ? invalid(nullptr, null_handle) : invalid(sieve, null_text);
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    s.set_prime_filter(modulus, count == 0 ? std::vector<int64_t>() : std::vector<int64_t>(residues, residues + count));
  });
}

int tolvane_sieve_set_babystep_factor(tolvane_sieve* sieve, double factor) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_babystep_factor(factor); });
}

int tolvane_sieve_set_hashtable_density(tolvane_sieve* sieve, double density) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_hashtable_density(density); });
}

int tolvane_sieve_set_force_base(tolvane_sieve* sieve, uint32_t q) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_force_base(q); });
}

int tolvane_sieve_set_limit_base(tolvane_sieve* sieve, uint32_t q) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_limit_base(q); });
}

int tolvane_sieve_set_check_factors(tolvane_sieve* sieve, int on) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_check_factors(on != 0); });
}

int tolvane_sieve_set_report_duplicates(tolvane_sieve* sieve, int on) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_report_duplicates(on != 0); });
}

int tolvane_sieve_set_no_filter(tolvane_sieve* sieve, int on) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_no_filter(on != 0); });
}

int tolvane_sieve_set_pfgw_stop_on_prime(tolvane_sieve* sieve, int on) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.set_pfgw_stop_on_prime(on != 0); });
}

int tolvane_sieve_run(tolvane_sieve* sieve, uint64_t pmin, uint64_t pmax, unsigned threads,
                      tolvane_run_outcome* outcome) {
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    const tolvane::run_outcome end = s.run(pmin, pmax, threads);
    if (outcome != nullptr) *outcome = {to_cause(end.cause), end.resume_p};
  });
}

int tolvane_sieve_sieved_to(tolvane_sieve* sieve, uint64_t* p) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { *p = s.sieved_to(); }, p);
}

int tolvane_sieve_declare_sieved_to(tolvane_sieve* sieve, uint64_t p) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { s.declare_sieved_to(p); });
}

int tolvane_sieve_terms_remaining(tolvane_sieve* sieve, uint64_t* count) {
  return on_sieve(sieve, [=](tolvane::sieve& s) { *count = s.terms_remaining(); }, count);
}

int tolvane_sieve_for_each_term(tolvane_sieve* sieve, tolvane_term_callback callback, void* user) {
  if (callback == nullptr) return sieve == nullptr ? invalid(nullptr, null_handle) : invalid(sieve, "The term callback is NULL.");
  return on_sieve(sieve, [=](tolvane::sieve& s) {
    s.for_each_term([=](const tolvane::term& t) {
      const tolvane_term passed{t.k, t.b, t.n, t.c};
      callback(user, &passed);
    });
  });
}

int tolvane_sieve_write_file(tolvane_sieve* sieve, const char* path, tolvane_file_format format,
                             tolvane_path_callback callback, void* user) {
  struct names_to {
    tolvane_path_callback callback;
    void* user;
  } context{callback, user};
  return format_call(
      sieve, format, path,
      [](tolvane::sieve& s, const char* p, tolvane::file_format f, void* to) {
        const names_to& names = *static_cast<names_to*>(to);
        for (const std::string& name : s.write_file(p, f))
          if (names.callback != nullptr) names.callback(names.user, name.c_str());
      },
      &context);
}

int tolvane_sieve_run_unit(tolvane_sieve* sieve, const char* sieve_path, uint32_t unit, unsigned threads,
                           tolvane_unit_outcome* outcome) {
  return on_sieve(
      sieve,
      [=](tolvane::sieve& s) {
        const tolvane::unit_outcome end = s.run_unit(sieve_path, unit, threads);
        if (outcome != nullptr) *outcome = {to_cause(end.cause), end.resume_p, end.done ? 1 : 0, end.first, end.last};
      },
      sieve_path);
}

int tolvane_split_units(const char* sieve_path, uint32_t count, uint64_t pmin, uint64_t pmax,
                        tolvane_split_outcome* outcome) {
  if (sieve_path == nullptr) return invalid(nullptr, null_text);
  return guarded(nullptr, [=] {
    const tolvane::unit_plan plan = tolvane::split_units(sieve_path, count, pmax, pmin);
    if (outcome != nullptr)
      *outcome = {plan.first, plan.last, static_cast<uint32_t>(plan.units.size()), plan.written ? 1 : 0};
  });
}

int tolvane_merge_units(const char* sieve_path, tolvane_merge_outcome* outcome) {
  if (sieve_path == nullptr) return invalid(nullptr, null_text);
  return guarded(nullptr, [=] {
    const tolvane::merge_outcome m = tolvane::merge_units(sieve_path);
    if (outcome != nullptr)
      *outcome = {m.units, m.done, m.partly_done, m.pending, m.lines, m.removed, m.absent, m.pmin};
  });
}

}  // extern "C"
