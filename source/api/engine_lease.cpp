/*
 * Gives one holder at a time the engine's process-wide state, through a flag guarded by a mutex
 * and a condition variable. The constructor waits for the flag, claims it and resets the state;
 * the destructor resets again and only then gives the flag up, so both resets run while the lease
 * is held.
 */
#include "api/engine_lease.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tolvane/error.hpp"

#include "factors/factor_handling.hpp"
#include "files/factors_input.hpp"
#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "run/event_flags.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/prime_source.hpp"

namespace {

// Whether a sieve holds the engine, and the thread that made it; a lease
// may end on another thread than the one that took it.
std::mutex lease_mutex;
std::condition_variable lease_released;
bool leased = false;
std::thread::id lease_taker;

// Everything a run leaves behind, back to what a new process starts with.
void reset_engine_state() {
  options = sieve_options{};
  // clear() alone keeps the capacity; shrink_to_fit() asks for the memory back too.
  sequence_table.clear();
  sequence_table.shrink_to_fit();
  sequence_hint = no_index;
  base_b = 0;
  base_source = nullptr;
  subsequence_table.clear();
  subsequence_table.shrink_to_fit();
  subseq_q = 1;
  m_min = m_max = 0;
  max_k = max_abs_c = 0;
  terms_remaining = terms_eliminated = 0;
  filter_modulus = 0;
  filter_residues = bit_array{};
  bsgs = bsgs_plan{};
  pmin_source = nullptr;
  input_file_pmins.clear();
  input_line_number = 0;
  forget_pushed_back_line();
  forget_factor_lines();
  prime_source_release();
  // Drains the pending events first; raised before this loop, EVENT_STARTUP would be taken along
  // with them.
  for (int kind = 0; kind < EVENT_KIND_COUNT; ++kind) (void)take_event(static_cast<event_kind>(kind));
  raise_event(EVENT_STARTUP);
}

}  // namespace

engine_lease::engine_lease() {
  std::unique_lock lock(lease_mutex);
  if (leased && lease_taker == std::this_thread::get_id())
    throw tolvane::error("A thread can hold one tolvane::sieve at a time in this version.");
  // The predicate is rechecked under the lock, so a spurious wakeup, or a release before the wait
  // began, does no harm.
  lease_released.wait(lock, [] { return !leased; });
  leased = true;
  lease_taker = std::this_thread::get_id();
  // The mutex guards only the flag and the taker's id; with leased already true, the reset can run
  // unlocked.
  lock.unlock();
  reset_engine_state();
}

engine_lease::~engine_lease() {
  close_factors_file();
  reset_engine_state();
  {
    const std::lock_guard lock(lease_mutex);
    leased = false;
    // A default id matches no running thread.
    lease_taker = std::thread::id{};
  }
  // One wakeup is enough, since only one waiter can take the lease.
  lease_released.notify_one();
}
