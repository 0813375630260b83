// Parallel sieving of the 64-bit phase with results identical to one thread.
//
// The main thread cuts the range into chunks of consecutive numbers and
// hands them to the workers through a queue. A worker sieves the primes of
// its chunk with a segment sieve of its own over the shared, read-only table
// of sieving primes, passes them through the prime filter exactly as the
// prime source does, and runs the sieve step on each with its own
// sieve_state, whose sink stores every solution (prime, subsequence, m) in
// the chunk instead of handing it on. The main thread then applies the
// chunks in the order they were cut, which is prime order, and calls the
// loop's batch hook after each.
//
// Where a step costs far more than sieving its primes (a long n range, many
// sequences), the workers' own sieves only cost them cache and the start of
// every chunk, while the main thread could sieve for all of them and still
// wait. So the first chunks are timed, and when the main thread's sieving,
// times the workers and a margin, is below the workers' stepping (on the
// chunk that stepped fastest, as load only adds time), the main
// thread takes the sieve for the rest of the range: its prime source then
// collects the accepted primes into lists, which are handed out and applied
// exactly as ranges are (a list's primes are stepped instead of sieved).
//
// A chunk keeps only the primes the apply loop must see: its first accepted
// prime, every prime with a solution and the accepted prime after each of
// those. Before each of them the apply loop acts on pending events, exactly
// where the one-thread run would call the loop's event hook, then passes
// the prime's solutions to report_factor. That covers every event at the
// same prime as one thread: the factor sink raises its events only while a
// prime's solutions are applied, and one thread acts on them at the next
// accepted prime, which is kept (or is the first of a later chunk); other
// events come from the clock or a signal, at no particular prime, and are
// acted on at the next kept prime, with every prime below it applied and
// none at or above. So the factor lines, the factors file, --check, the
// saves and the stops all see the same sequence of calls as with one
// thread.
//
// Handling events may remove empty subsequences and sequences, which moves
// entries of the tables the workers read; so before handling, the workers
// are drained: no chunk is started, the running ones finish, and only then
// do the tables change. Chunks computed against the older table are still
// valid: the solutions of one subsequence for one prime depend only on that
// subsequence (its k, c and d) and on the plan, which a removal does not
// change, and the order of solutions among the remaining subsequences is
// the same in both tables. A worker therefore records the subsequence's
// stable origin id, and the apply loop maps it to the current index; a
// removed subsequence had no term left, so its solutions, which one thread
// would never compute, are dropped.
//
// Workers never read what the main thread writes while they run: they read
// seq, d, filter_code and origin of the subsequences, k and c of the
// sequences, the plan, the prime filter and the table of sieving primes;
// the main thread writes m_bits and m_count (other members) in
// report_factor, and the tables themselves only while drained.
//
// Chunk lengths follow the measured cost per number, aiming at a few tens of
// milliseconds of sieving and stepping per chunk, and at least
// tuning::parallel_start_share times what the start of the chunk's sieve
// costs (every sieving prime up to sqrt(high) takes a division there, about
// 14 ms at 10^15): long enough that the hand-off and the start cost little, short
// enough that the end of the range leaves the workers little imbalance (the
// main thread's lists of primes also shrink over the last stretch). A
// chunk whose buffers fill up is ended early by its worker and the main
// thread sieves the rest of it itself, so memory stays bounded where primes
// have many solutions (just above the small-prime limit, with a long n
// range).
//
// Nothing may end in std::terminate on the way. A thread that cannot be
// started (no memory for its stack, a process limit) leaves the run with the
// workers that did start, or with the main thread alone; the results are the
// same either way. Workers never end the process themselves: an error in a
// worker (a failed allocation, most likely) is kept with its chunk and
// rethrown on the main thread when that chunk would have been applied, in
// prime order, and the pool is joined by its owner however the phase ends.
// The buffers grow without throwing: a buffer that cannot grow ends its
// chunk early, and the main thread sieves the rest of the chunk itself.

#include "sieve/parallel_sieve.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arith/arith64.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/prime_source.hpp"
#include "tuning.hpp"

namespace {

// The numbers of a segment of the segment sieve.
constexpr uint64_t segment_span = 30ull * tuning::wheel_segment_bytes;

struct solution {
  uint32_t prime_index;  // into chunk::primes
  uint32_t origin;       // subsequence origin id
  uint32_t m;
};

// An allocator that reports failure by throwing std::bad_alloc, without
// calling the new-handler: a worker must find out that its buffer is full
// rather than end the process.
template <typename T>
struct failing_allocator {
  using value_type = T;
  failing_allocator() = default;
  template <typename U>
  failing_allocator(const failing_allocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (void* block = std::malloc(count * sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, size_t) noexcept { std::free(block); }
  friend bool operator==(const failing_allocator&, const failing_allocator&) { return true; }
};

using solution_buffer = std::vector<solution, failing_allocator<solution>>;
using prime_buffer = std::vector<uint64_t, failing_allocator<uint64_t>>;

struct chunk {
  uint64_t low = 0, high = 0;       // the numbers of the chunk, low <= high
  // Listed: the main thread sieved the chunk and input holds its accepted
  // primes (low the first, high the last); otherwise the worker sieves.
  bool listed = false;
  std::vector<uint64_t> input;
  prime_buffer primes;              // the kept primes, increasing
  solution_buffer solutions;        // in the order the step reported them
  // The worker's part ended before high: the numbers from resume on are
  // left to the main thread.
  bool ended_early = false;
  uint64_t resume = 0;
  uint64_t accepted = 0;            // the primes the worker's step was given
  uint64_t start_nanoseconds = 0;   // the worker's time for the start of its sieve
  uint64_t nanoseconds = 0;         // and for all of its part, the start included
  bool done = false;                // guarded by the pool mutex
  std::exception_ptr failure;       // what ended the worker's part early, if anything

  void reset() {
    listed = false;
    input.clear();
    primes.clear();
    solutions.clear();
    // One chunk of an unusually dense stretch must not keep its memory.
    if (solutions.capacity() > 4 * static_cast<size_t>(tuning::parallel_chunk_solutions)) {
      solution_buffer().swap(solutions);
      prime_buffer().swap(primes);
    }
    ended_early = false;
    resume = 0;
    accepted = 0;
    start_nanoseconds = 0;
    nanoseconds = 0;
    done = false;
    failure = nullptr;
  }
};

// Thrown by a worker's hooks to end its part of a chunk; chunk::ended_early
// tells whether the rest is the main thread's (otherwise the pool stops).
struct part_ended {};

struct worker_context {
  chunk* current = nullptr;
  sieve_step step = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  bool kept = false;         // the current prime is the last of chunk::primes
  bool keep_next = false;    // the previous prime had solutions
  bool buffer_full = false;  // a solution of the current prime was not stored
  uint64_t accepted = 0;     // the primes of the current chunk given to the step
};

// Keeps the current prime q in its chunk once; false when the buffer cannot
// grow.
bool keep_prime(worker_context& context, uint64_t q) {
  if (context.kept) return true;
  try {
    context.current->primes.push_back(q);
  } catch (const std::bad_alloc&) {
    return false;
  }
  context.kept = true;
  return true;
}

// The exception is caught here, not in the step: the step is left to finish
// its prime normally, and the prime is then given back to the main thread.
void worker_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t p) {
  worker_context& context = *static_cast<worker_context*>(state.sink_context);
  if (context.buffer_full) return;
  if (!keep_prime(context, p)) {
    context.buffer_full = true;
    return;
  }
  chunk& c = *context.current;
  try {
    c.solutions.push_back({static_cast<uint32_t>(c.primes.size() - 1), state.tables->subsequence_table[sub].origin, m});
  } catch (const std::bad_alloc&) {
    context.buffer_full = true;
  }
}

// Leaves the numbers from q on to the main thread.
[[noreturn]] void leave_rest(chunk& c, uint64_t q) {
  c.ended_early = true;
  c.resume = q;
  throw part_ended{};
}

// The step of a worker's prime loop: the sieve step on the worker's state,
// with the primes the apply loop must see kept in the chunk.
void worker_step(sieve_state& state, uint64_t q) {
  worker_context& context = *static_cast<worker_context*>(state.sink_context);
  chunk& c = *context.current;
  if (context.stopping->load(std::memory_order_relaxed)) throw part_ended{};
  ++context.accepted;
  context.kept = false;
  if ((c.primes.empty() || context.keep_next) && !keep_prime(context, q)) leave_rest(c, q);
  const size_t before = c.solutions.size();
  context.step(state, q);
  if (context.buffer_full) {
    // Prime q is left to the main thread with the rest of the chunk.
    context.buffer_full = false;
    while (c.solutions.size() > before) c.solutions.pop_back();
    if (context.kept) c.primes.pop_back();
    leave_rest(c, q);
  }
  context.keep_next = c.solutions.size() != before;
  if (c.solutions.size() >= tuning::parallel_chunk_solutions && q < c.high) leave_rest(c, q + 1);
}

void worker_after_batch(void* context) {
  if (static_cast<worker_context*>(context)->stopping->load(std::memory_order_relaxed)) throw part_ended{};
}

// The processor time of the calling thread.
uint64_t thread_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// A worker never sees an event: they are the main thread's.
const volatile std::sig_atomic_t no_events = 0;

// What the workers sieve with, shared and read-only while they run: the
// plan and the tables their states are sized from (the set-up messages on
// the console out, silenced for the workers), the step, the sieving primes
// and the prime filter.
struct sieve_setup {
  const sieve_plan& plan;
  const sequence_tables& tables;
  const sieve_options& options;
  const console& out;
  sieve_step step;
  bool truncating_step;  // as prime_loop's
  const sieving_primes& table;
  uint32_t filter_modulus;
  const bit_array& filter_residues;
};

class worker_pool {
 public:
  // Starts up to count workers; size() tells how many started, and
  // start_failure() why the next one did not. Every worker's state and
  // segment sieve is allocated first, on this thread, so that a lack of
  // memory for it throws the out-of-memory error before any thread runs.
  // The verbose set-up messages of a worker's state are silent: they were
  // printed once already for the main thread's state.
  worker_pool(uint32_t count, const sieve_setup& setup) : setup_(setup) {
    const console quiet = setup.out.silenced();
    workers_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      auto w = std::make_unique<worker>(setup.table, setup.plan.primes.features());
      bsgs_prepare_state(setup.plan, setup.tables, setup.options, quiet, w->state);
      w->state.sink = worker_sink;
      w->state.sink_context = &w->context;
      w->context.step = setup.step;
      w->context.stopping = &stopping_;
      w->loop.step = worker_step;
      w->loop.state = &w->state;
      w->loop.truncating_step = setup.truncating_step;
      w->loop.events_pending = &no_events;
      w->loop.after_batch = worker_after_batch;
      w->loop.context = &w->context;
      workers_.push_back(std::move(w));
    }
    queue_.resize(static_cast<size_t>(count) * tuning::parallel_chunks_per_worker);
    // Signals go to the main thread alone, which acts on them; a worker
    // interrupted by a handler would gain nothing and race on the flags.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    size_t started = 0;
    try {
      for (; started < workers_.size(); ++started) {
        worker* raw = workers_[started].get();
        raw->thread = std::thread([this, raw] { work(*raw); });
      }
    } catch (const std::system_error& failure) {
      start_failure_ = failure.code();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The states of the workers that did not start are given back at once.
    workers_.resize(started);
  }

  ~worker_pool() { shutdown(); }
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  uint32_t size() const { return static_cast<uint32_t>(workers_.size()); }
  std::error_code start_failure() const { return start_failure_; }

  // At most size() * parallel_chunks_per_worker chunks may wait at a time:
  // the queue is sized at the start, so that nothing is allocated while the
  // lock is held.
  void submit(chunk* c) {
    {
      const std::lock_guard lock(mutex_);
      queue_[(queue_front_ + queued_) % queue_.size()] = c;
      ++queued_;
    }
    work_ready_.notify_one();
  }

  bool is_done(const chunk* c) {
    const std::lock_guard lock(mutex_);
    return c->done;
  }

  void wait_for(const chunk* c) {
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [c] { return c->done; });
  }

  // Waits until c is done or fewer than limit chunks are queued or
  // running; true when c is done.
  bool wait_for_or_room(const chunk* c, size_t limit) {
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [this, c, limit] { return c->done || queued_ + running_ < limit; });
    return c->done;
  }

  // No chunk is started from here until resume(); returns once none runs.
  void drain() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    chunk_done_.wait(lock, [this] { return running_ == 0; });
  }

  void resume() {
    {
      const std::lock_guard lock(mutex_);
      paused_ = false;
    }
    work_ready_.notify_all();
  }

  // Stops and joins every worker; a chunk in progress is abandoned at its
  // next prime or batch. Safe to call more than once.
  void shutdown() {
    {
      const std::lock_guard lock(mutex_);
      stopping_.store(true, std::memory_order_relaxed);
    }
    work_ready_.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (auto& w : workers_)
      if (w->thread.joinable() && w->thread.get_id() != self) w->thread.join();
  }

 private:
  struct worker {
    worker(const sieving_primes& table, const cpu_features& features) : sieve(table, features) {}
    sieve_state state;
    segment_sieve sieve;
    worker_context context;
    prime_loop loop;
    std::thread thread;
  };

  void work(worker& w) {
    for (;;) {
      chunk* c;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_.load(std::memory_order_relaxed) || (!paused_ && queued_ != 0); });
        if (stopping_.load(std::memory_order_relaxed)) return;
        c = queue_[queue_front_];
        queue_front_ = (queue_front_ + 1) % queue_.size();
        --queued_;
        ++running_;
      }
      // An error in a worker (memory, most likely) belongs to the main
      // thread, which meets it when it applies this chunk, in prime order.
      try {
        compute(w, *c);
      } catch (...) {
        c->failure = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex_);
        c->done = true;
        --running_;
      }
      chunk_done_.notify_all();
    }
  }

  void compute(worker& w, chunk& c) {
    using clock = std::chrono::steady_clock;
    const auto nanoseconds_since = [](clock::time_point t) {
      return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t).count());
    };
    const auto start = clock::now();
    w.context.current = &c;
    w.context.keep_next = false;
    w.context.accepted = 0;
    w.context.buffer_full = false;
    try {
      if (c.listed) {
        // The mode held over the list, as the prime source holds it over a
        // batch.
        if (setup_.truncating_step) {
          const truncating_mode_scope mode;
          for (const uint64_t q : c.input) worker_step(w.state, q);
        } else {
          for (const uint64_t q : c.input) worker_step(w.state, q);
        }
      } else {
        w.sieve.start(c.low, c.high);
        c.start_nanoseconds = nanoseconds_since(start);
        prime_source_hand_on(w.sieve, w.loop, setup_.filter_modulus, setup_.filter_residues);
      }
    } catch (const part_ended&) {
      // ended_early says whether the rest is the main thread's; if not, the
      // pool is stopping and nobody applies this chunk.
    }
    c.nanoseconds = nanoseconds_since(start);
    c.accepted = w.context.accepted;
  }

  const sieve_setup setup_;
  std::vector<std::unique_ptr<worker>> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::error_code start_failure_;
  std::vector<chunk*> queue_;  // a ring of queued_ chunks from queue_front_
  size_t queue_front_ = 0;
  size_t queued_ = 0;
  uint32_t running_ = 0;
  bool paused_ = false;
  std::atomic<bool> stopping_{false};
};

// A sieved chunk's measured cost per number, over the numbers low..high it
// did, with the primes its step was given and their solutions.
struct measured_chunk {
  uint64_t low = 0, high = 0;
  double per_number = std::numeric_limits<double>::infinity();
  uint64_t accepted = 0;
  uint64_t solutions = 0;
};

// The main thread's side of one parallel phase.
class ordered_run {
 public:
  ordered_run(const prime_loop& loop, const sieve_setup& setup, prime_source& primes, sequence_tables& tables,
              worker_pool& pool, prime_source_place place)
      : loop_(loop),
        setup_(setup),
        primes_(primes),
        tables_(tables),
        state_(*loop.state),
        pool_(pool),
        place_(place),
        own_sieve_(setup.table, setup.plan.primes.features()),
        max_in_flight_(static_cast<size_t>(pool.size()) * tuning::parallel_chunks_per_worker),
        most_in_flight_(max_in_flight_ + pool.size()) {
    const uint32_t count = tables_.subsequence_count();
    index_of_origin_.resize(count);
    for (uint32_t j = 0; j < count; ++j) {
      tables_.subsequence_table[j].origin = j;
      index_of_origin_[j] = j;
    }
    // The rest of a chunk a worker ended early is sieved here, with the
    // main state, whose solutions go straight to its sink.
    own_loop_.step = setup.step;
    own_loop_.state = &state_;
    own_loop_.truncating_step = setup.truncating_step;
    own_loop_.events_pending = loop.events_pending;
    own_loop_.on_events = [](void* self, uint64_t q) { static_cast<ordered_run*>(self)->act_on_events(q); };
    own_loop_.after_batch = [](void* self) { static_cast<ordered_run*>(self)->after_batch(); };
    own_loop_.context = this;
  }

  // The workers stop before the chunks they may be working on go, also when
  // a stop or an error unwinds through the phase.
  ~ordered_run() { pool_.shutdown(); }
  ordered_run(const ordered_run&) = delete;
  ordered_run& operator=(const ordered_run&) = delete;

  // Cuts low..high into chunks, hands them out and applies them in order:
  // ranges for the workers to sieve until the place of the prime source is
  // settled, then either more ranges or, from there on, lists of primes
  // the main thread sieves.
  void run(uint64_t low, uint64_t high) {
    high_ = high;
    uint64_t next = low;
    bool all_cut = false;
    while (!all_cut && place_ != prime_source_place::SOURCE_MAIN_THREAD) {
      std::unique_ptr<chunk> c = take_spare();
      c->low = next;
      c->high = high - next < span_ ? high : next + (span_ - 1);
      all_cut = c->high == high;
      next = c->high + 1;  // not used after the last chunk, where it may wrap
      hand_out(std::move(c));
    }
    if (!all_cut) {
      sieve_state collector;
      collector.sink_context = this;
      prime_loop collecting = loop_;
      collecting.step = [](sieve_state& state, uint64_t q) { static_cast<ordered_run*>(state.sink_context)->collect(q); };
      collecting.state = &collector;
      // The prime source runs ahead of the primes applied; events wait for
      // the apply loop. Collecting is no floating-point step, and the apply
      // loop it calls runs the events, so the caller's rounding mode stays
      // (each step that applies a prime sets its own).
      collecting.on_events = [](void*, uint64_t) {};
      collecting.truncating_step = false;
      filling_ = take_spare();
      primes_.run(next, high, collecting, setup_.filter_modulus, setup_.filter_residues);
      if (!filling_->input.empty()) hand_out_list();
    }
    while (!in_flight_.empty()) apply_front();
  }

 private:
  void hand_out(std::unique_ptr<chunk> c) {
    chunk* raw = c.get();
    in_flight_.push_back(std::move(c));
    pool_.submit(raw);
    // Bounded look-ahead; anything already finished is applied at once so
    // that factors appear promptly.
    while (!in_flight_.empty()) {
      const chunk* front = in_flight_.front().get();
      if (pool_.is_done(front)) {
        apply_front();
      } else if (growing_ && place_ != prime_source_place::SOURCE_MAIN_THREAD) {
        if (in_flight_.size() < std::min<size_t>(max_in_flight_, applied_ + 1)) return;
        apply_front();
      } else if (in_flight_.size() >= most_in_flight_ || pool_.wait_for_or_room(front, unfinished_limit())) {
        apply_front();
      } else {
        return;
      }
    }
  }

  // While the chunks' length still grows towards what their costs ask (at
  // most tuning::parallel_chunk_growth times per chunk, and still less than
  // half of it), few are cut ahead, counting those done and not yet
  // applied: a chunk too short for its start would cost every worker the
  // start, and the place of the prime source is settled on these chunks.
  // Once the length has caught up, every worker gets its share at once
  // (cutting one chunk per chunk applied left most of them idle for the
  // first tenth of a second): one running and one waiting each until the
  // place is settled, so that the main thread's timing of its own sieve
  // finds them busy, and the whole look-ahead from then on. These count
  // only the chunks not yet done: one slow chunk, which the apply loop must
  // wait for, leaves the workers the chunks after it, up to most_in_flight_
  // in all.
  size_t unfinished_limit() const {
    if (place_ == prime_source_place::SOURCE_AUTOMATIC)
      return std::min<size_t>(max_in_flight_, 2 * static_cast<size_t>(pool_.size()));
    return max_in_flight_;
  }

  // The main thread's prime source step once it sieves: collect q, hand out
  // a full list.
  void collect(uint64_t q) {
    filling_->input.push_back(q);
    if (filling_->input.size() >= std::min(list_primes_, end_list_primes_)) hand_out_list();
  }

  // Near the end of the range each list holds at most a share of the
  // primes left (estimated at the density of the list just cut), so that
  // the last lists shrink and the workers finish together instead of some
  // waiting for the last full lists of others.
  void hand_out_list() {
    std::unique_ptr<chunk> c = std::move(filling_);
    c->listed = true;
    c->low = c->input.front();
    c->high = c->input.back();
    const double density = static_cast<double>(c->input.size()) / (static_cast<double>(c->high - c->low) + 1.0);
    const double left = density * static_cast<double>(high_ - c->high);
    end_list_primes_ = static_cast<uint32_t>(
        std::clamp(left / (static_cast<double>(tuning::parallel_end_share) * pool_.size()),
                   static_cast<double>(tuning::parallel_list_min), static_cast<double>(tuning::parallel_list_max)));
    filling_ = take_spare();
    hand_out(std::move(c));
  }

  void apply_front() {
    std::unique_ptr<chunk> c = std::move(in_flight_.front());
    in_flight_.pop_front();
    pool_.wait_for(c.get());
    if (c->failure) std::rethrow_exception(c->failure);
    apply(*c);
    adapt(*c);
    ++applied_;
    c->reset();
    spare_.push_back(std::move(c));
  }

  void apply(const chunk& c) {
    const solution_buffer& found = c.solutions;
    size_t r = 0;
    for (uint32_t i = 0; i < c.primes.size(); ++i) {
      const uint64_t q = c.primes[i];
      if (*loop_.events_pending) act_on_events(q);
      for (; r < found.size() && found[r].prime_index == i; ++r) {
        const uint32_t sub = index_of_origin_[found[r].origin];
        if (sub != no_index) state_.report(sub, found[r].m, q);
      }
    }
    if (c.listed) {
      // The main thread's prime source calls the batch hook itself.
      if (!c.ended_early) return;
      for (auto at = std::lower_bound(c.input.begin(), c.input.end(), c.resume); at != c.input.end(); ++at) {
        if (*loop_.events_pending) act_on_events(*at);
        setup_.step(state_, *at);
      }
    } else if (c.ended_early) {
      own_sieve_.start(c.resume, c.high);
      prime_source_hand_on(own_sieve_, own_loop_, setup_.filter_modulus, setup_.filter_residues);
    } else {
      after_batch();
    }
  }

  void after_batch() { loop_.after_batch(loop_.context); }

  // Only a removal moves subsequences, and every removal shortens the
  // table: the map is rebuilt, in one walk, only when the count fell.
  void act_on_events(uint64_t q) {
    pool_.drain();
    const uint32_t before = tables_.subsequence_count();
    loop_.on_events(loop_.context, q);
    const uint32_t count = tables_.subsequence_count();
    if (count != before) {
      std::fill(index_of_origin_.begin(), index_of_origin_.end(), no_index);
      for (uint32_t j = 0; j < count; ++j) index_of_origin_[tables_.subsequence_table[j].origin] = j;
    }
    pool_.resume();
  }

  // The next chunk's length from the costs just measured: the sieving and
  // stepping per number, the start of the sieve, the solutions per number.
  void adapt(const chunk& c) {
    if (c.listed) {
      adapt_list(c);
      return;
    }
    const uint64_t done = c.ended_early ? c.resume - c.low : c.high - c.low + 1;
    if (done == 0) return;
    const double numbers = static_cast<double>(done);
    const uint64_t variable = c.nanoseconds > c.start_nanoseconds ? c.nanoseconds - c.start_nanoseconds : 1;
    const double per_number = std::max(1.0, static_cast<double>(variable)) / numbers;
    const double wanted = std::max(static_cast<double>(tuning::parallel_chunk_nanoseconds),
                                   static_cast<double>(tuning::parallel_start_share) * static_cast<double>(c.start_nanoseconds));
    double length = wanted / per_number;
    // Half the solutions a chunk may hold, so that ending early stays rare.
    if (!c.solutions.empty())
      length = std::min(length, 0.5 * tuning::parallel_chunk_solutions * numbers / static_cast<double>(c.solutions.size()));
    const double most = static_cast<double>(tuning::parallel_chunk_growth) * std::max(numbers, static_cast<double>(span_));
    // The first chunk is the first sieve of its worker, which touches the
    // sieve's pages and looks costlier than it is: the growth ends on a
    // later chunk, once for the run.
    if (growing_ && applied_ != 0) growing_ = length > 2 * most && most < static_cast<double>(tuning::parallel_span_max);
    length = std::min(length, most);
    span_ = static_cast<uint64_t>(std::clamp(length, static_cast<double>(tuning::parallel_span_min),
                                             static_cast<double>(tuning::parallel_span_max)));
    // The load of the machine only adds time, so the place is settled on
    // the chunk that stepped fastest so far: one slowed chunk (a worker
    // descheduled, its sieve's pages touched for the first time) would
    // otherwise make the stepping look costly and keep the primes on the
    // main thread, where they then run at the speed of one thread.
    if (per_number < fastest_.per_number) fastest_ = {c.low, c.low + (done - 1), per_number, c.accepted, c.solutions.size()};
    if (place_ == prime_source_place::SOURCE_AUTOMATIC &&
        (done >= tuning::parallel_place_numbers || applied_ + 1 >= tuning::parallel_place_chunks))
      settle_place(fastest_);
  }

  // The primes stay in the workers unless the main thread can sieve them
  // well ahead of all the workers' steps. The worker's cost per number on
  // the chunk m less the sieving of the same numbers, timed here, is the
  // stepping; the main thread takes the sieve when its sieving over two
  // segments (a short chunk's sieving costs many times more per number),
  // times the workers times tuning::parallel_main_margin, is below the
  // stepping. The first lists are then as long as that stepping asks: a
  // list is sized on the lists applied before it, and lists of the least
  // length, done at once, would leave the workers idle until the ranges
  // still in flight are applied.
  void settle_place(const measured_chunk& m) {
    // The long sieve first: the short one, timed on the pages it touched,
    // then pays no first touch of the sieve's buffers, which a long sieve
    // spreads over many numbers.
    const uint64_t reach = 2 * segment_span - 1;
    const double sieving = sieving_per_number(m.low, high_ - m.low < reach ? high_ : m.low + reach);
    const double short_sieving = sieving_per_number(m.low, m.high);
    const double stepping = m.per_number - short_sieving;
    place_ = sieving * pool_.size() * tuning::parallel_main_margin < stepping ? prime_source_place::SOURCE_MAIN_THREAD
                                                                              : prime_source_place::SOURCE_WORKERS;
    if (place_ == prime_source_place::SOURCE_MAIN_THREAD && m.accepted != 0) {
      const double numbers = static_cast<double>(m.high - m.low + 1);
      const double per_prime = std::max(1.0, stepping * numbers / static_cast<double>(m.accepted));
      double size = static_cast<double>(tuning::parallel_chunk_nanoseconds) / per_prime;
      if (m.solutions != 0)
        size = std::min(size, 0.5 * tuning::parallel_chunk_solutions * static_cast<double>(m.accepted) /
                                  static_cast<double>(m.solutions));
      list_primes_ = static_cast<uint32_t>(std::clamp(size, static_cast<double>(tuning::parallel_list_min),
                                                      static_cast<double>(tuning::parallel_list_max)));
    }
  }

  // The main thread's time per number to sieve and filter low..high, its
  // sieve's start left out: the processor time of this thread, since the
  // workers are busy meanwhile and may share its core (its time on the
  // clock would then make the sieve look costly and keep the primes in the
  // workers for the whole run).
  double sieving_per_number(uint64_t low, uint64_t high) {
    prime_loop counting;
    counting.step = [](sieve_state&, uint64_t) {};
    counting.state = &state_;
    counting.events_pending = &no_events;
    counting.after_batch = [](void*) {};
    own_sieve_.start(low, high);
    const uint64_t start = thread_nanoseconds();
    prime_source_hand_on(own_sieve_, counting, setup_.filter_modulus, setup_.filter_residues);
    const uint64_t spent = thread_nanoseconds() - start;
    return static_cast<double>(spent) / static_cast<double>(high - low + 1);
  }

  // The next list's length: about parallel_chunk_nanoseconds of stepping.
  void adapt_list(const chunk& c) {
    const uint64_t done = c.ended_early ? static_cast<uint64_t>(std::lower_bound(c.input.begin(), c.input.end(), c.resume) - c.input.begin()) : c.input.size();
    if (done == 0) return;
    const uint64_t per_prime = std::max<uint64_t>(1, c.nanoseconds / done);
    uint64_t size = tuning::parallel_chunk_nanoseconds / per_prime;
    const uint64_t per_prime_solutions = c.solutions.size() / done;
    if (per_prime_solutions != 0) size = std::min<uint64_t>(size, tuning::parallel_chunk_solutions / per_prime_solutions / 2);
    list_primes_ = static_cast<uint32_t>(std::clamp<uint64_t>(size, tuning::parallel_list_min, tuning::parallel_list_max));
  }

  std::unique_ptr<chunk> take_spare() {
    if (spare_.empty()) return std::make_unique<chunk>();
    std::unique_ptr<chunk> c = std::move(spare_.back());
    spare_.pop_back();
    return c;
  }

  const prime_loop loop_;
  const sieve_setup setup_;
  prime_source& primes_;
  sequence_tables& tables_;  // the main thread's: written here only while the workers are drained
  sieve_state& state_;
  worker_pool& pool_;
  prime_source_place place_;
  segment_sieve own_sieve_;
  prime_loop own_loop_;
  const size_t max_in_flight_;   // queued or running
  const size_t most_in_flight_;  // not yet applied, the done ones included
  uint64_t span_ = tuning::parallel_span_min;  // the length of the next chunk, at least 1
  uint64_t applied_ = 0;                        // chunks applied so far
  bool growing_ = true;  // the chunks' growth bounds their length to less than half what their costs ask
  // The sieved chunk with the least time per number so far (its numbers
  // done, the primes its step was given and their solutions), on which the
  // place of the prime source is settled.
  measured_chunk fastest_;
  uint64_t high_ = 0;                           // the end of the range
  uint32_t list_primes_ = tuning::parallel_list_min;  // the length of the next list
  uint32_t end_list_primes_ = tuning::parallel_list_max;  // and its bound near the end of the range
  std::unique_ptr<chunk> filling_;                // the list being collected
  std::deque<std::unique_ptr<chunk>> in_flight_;
  std::vector<std::unique_ptr<chunk>> spare_;
  std::vector<uint32_t> index_of_origin_;
};

}  // namespace

uint32_t resolve_thread_count(uint32_t requested) {
  if (requested != 0) return requested;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<uint32_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware != 0 ? hardware : 1;
}

void parallel_sieve_run(sieve_plan& plan, sequence_tables& tables, const sieve_options& options, const console& out,
                        uint64_t low, uint64_t high, const prime_loop& loop, uint32_t workers,
                        prime_source_place place) {
  const prime_filter& filter = plan.filter;
  const sieve_setup setup{plan,           tables,
                          options,        out,
                          loop.step,      loop.truncating_step,
                          plan.primes.table_for(high), filter.filter_modulus,
                          filter.filter_residues};
  worker_pool pool(workers, setup);
  if (pool.size() < workers) {
    const std::string reason = pool.start_failure().message();
    if (pool.size() == 0) {
      out.warning("No sieving thread could be started (%s); sieving on the main thread alone.", reason.c_str());
      plan.primes.run(low, high, loop, filter.filter_modulus, filter.filter_residues);
      return;
    }
    out.warning("Only %u of %u sieving threads could be started (%s); sieving with %u.", pool.size(), workers,
                reason.c_str(), pool.size());
  }
  if (low < 3) low = 3;
  if (low > high) return;
  ordered_run run(loop, setup, plan.primes, tables, pool, place);
  run.run(low, high);
}
