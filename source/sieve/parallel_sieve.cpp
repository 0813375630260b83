// Parallel sieving of the 64-bit phase with results identical to one thread.
//
// The prime source keeps running on the main thread; its step here only
// collects the primes into chunks. A chunk goes to a queue that the workers
// take from; a worker runs the sieve step for each prime of the chunk with
// its own sieve_state, whose sink stores every solution (prime, subsequence,
// m) in the chunk instead of handing it on. The main thread then applies the
// chunks in the order they were cut, which is prime order: for each prime it
// first acts on pending events, exactly where the one-thread run would call
// the loop's event hook, then passes the prime's solutions to report_factor.
// So the factor lines, the factors file, --check, the saves and the stops
// all see the same sequence of calls as with one thread.
//
// Events are left pending by the prime source (it runs ahead of the primes
// applied) and are acted on only in the apply loop. Handling them may remove
// empty subsequences and sequences, which moves entries of the tables the
// workers read; so before handling, the workers are drained: no chunk is
// started, the running ones finish, and only then do the tables change.
// Chunks computed against the older table are still valid: the solutions of
// one subsequence for one prime depend only on that subsequence (its k, c
// and d) and on the plan, which a removal does not change, and the order of
// solutions among the remaining subsequences is the same in both tables.
// A worker therefore records the subsequence's stable origin id, and the
// apply loop maps it to the current index; a removed subsequence had no term
// left, so its solutions, which one thread would never compute, are dropped.
//
// Workers never read what the main thread writes while they run: they read
// seq, d, filter_code and origin of the subsequences, k and c of the
// sequences and the plan; the main thread writes m_bits and m_count (other
// members) in report_factor, and the tables themselves only while drained.
//
// Chunk sizes follow the measured cost per prime, aiming at a few tens of
// milliseconds per chunk: large enough that the hand-off costs nothing,
// small enough that a stop or a save waits only briefly. A chunk whose
// buffer fills up is ended early by its worker and the main thread sieves
// the rest of it itself, so memory stays bounded where primes have many
// solutions (just above the small-prime limit, with a long n range).
//
// Nothing may end in std::terminate on the way. A thread that cannot be
// started (no memory for its stack, a process limit) leaves the run with the
// workers that did start, or with the main thread alone; the results are the
// same either way. Workers never end the process themselves: an error in a
// worker (a failed allocation, most likely) is kept with its chunk and
// rethrown on the main thread when that chunk would have been applied, in
// prime order, and the pool is joined by its owner however the phase ends.
// The solution buffers grow without throwing: a buffer that cannot grow ends
// its chunk early, and the main thread sieves the rest of the chunk itself.

#include "sieve/parallel_sieve.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/prime_source.hpp"
#include "tuning.hpp"

namespace {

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

struct chunk {
  std::vector<uint64_t> primes;
  solution_buffer solutions;        // in the order the step reported them
  uint32_t computed = 0;            // leading primes whose solutions are all stored
  uint64_t nanoseconds = 0;         // the worker's time for those
  bool done = false;                // guarded by the pool mutex
  std::exception_ptr failure;       // what ended the worker's part early, if anything

  void reset() {
    primes.clear();
    solutions.clear();
    // One chunk of an unusually dense stretch must not keep its memory.
    if (solutions.capacity() > 4 * static_cast<size_t>(tuning::parallel_chunk_solutions))
      solution_buffer().swap(solutions);
    computed = 0;
    nanoseconds = 0;
    done = false;
    failure = nullptr;
  }
};

struct worker_context {
  chunk* current = nullptr;
  uint32_t prime_index = 0;
  bool buffer_full = false;  // a solution of the current prime was not stored
};

// The exception is caught here, not in the step: the step is left to finish
// its prime normally, and the prime is then given back to the main thread.
void worker_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t) {
  worker_context& context = *static_cast<worker_context*>(state.sink_context);
  if (context.buffer_full) return;
  try {
    context.current->solutions.push_back({context.prime_index, state.tables->subsequence_table[sub].origin, m});
  } catch (const std::bad_alloc&) {
    context.buffer_full = true;
  }
}

class worker_pool {
 public:
  // Starts up to count workers; size() tells how many started, and
  // start_failure() why the next one did not. Every worker's state is
  // allocated first, on this thread, so that a lack of memory for it
  // throws the out-of-memory error before any thread runs.
  // The verbose set-up messages of a worker's state are silent: they were
  // printed once already for the main thread's state.
  worker_pool(const sieve_plan& plan, const sequence_tables& tables, const sieve_options& options,
              const console& out, uint32_t count, sieve_step step)
      : step_(step) {
    const console quiet = out.silenced();
    workers_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      auto w = std::make_unique<worker>();
      bsgs_prepare_state(plan, tables, options, quiet, w->state);
      w->state.sink = worker_sink;
      w->state.sink_context = &w->context;
      workers_.push_back(std::move(w));
    }
    queue_.resize(static_cast<size_t>(count) * tuning::parallel_chunks_per_worker);
    // Signals go to the main thread alone, which acts on them; a worker
    // interrupted by a handler would gain nothing and race on the flags.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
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
  // next prime. Safe to call more than once.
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
    sieve_state state;
    worker_context context;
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
    const auto start = std::chrono::steady_clock::now();
    w.context.current = &c;
    const uint32_t count = static_cast<uint32_t>(c.primes.size());
    uint32_t i = 0;
    while (i < count && !stopping_.load(std::memory_order_relaxed)) {
      w.context.prime_index = i;
      step_(w.state, c.primes[i]);
      if (w.context.buffer_full) {
        // Prime i is left to the main thread with the rest of the chunk.
        w.context.buffer_full = false;
        while (!c.solutions.empty() && c.solutions.back().prime_index == i) c.solutions.pop_back();
        break;
      }
      ++i;
      if (c.solutions.size() >= tuning::parallel_chunk_solutions) break;
    }
    c.computed = i;
    c.nanoseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  }

  sieve_step step_;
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

// The main thread's side of one parallel phase.
class ordered_run {
 public:
  ordered_run(const prime_loop& loop, worker_pool& pool, sequence_tables& tables)
      : loop_(loop), step_(loop.step), state_(*loop.state), pool_(pool), tables_(tables),
        max_in_flight_(static_cast<size_t>(pool.size()) * tuning::parallel_chunks_per_worker) {
    const uint32_t count = tables_.subsequence_count();
    index_of_origin_.resize(count);
    for (uint32_t j = 0; j < count; ++j) {
      tables_.subsequence_table[j].origin = j;
      index_of_origin_[j] = j;
    }
    filling_ = take_spare();
  }

  // The workers stop before the chunks they may be working on go, also when
  // a stop or an error unwinds through the phase.
  ~ordered_run() { pool_.shutdown(); }
  ordered_run(const ordered_run&) = delete;
  ordered_run& operator=(const ordered_run&) = delete;

  // The prime source's step: collect q; dispatch a full chunk.
  void collect(uint64_t q) {
    filling_->primes.push_back(q);
    if (filling_->primes.size() >= chunk_primes_) dispatch();
  }

  // After the last prime: every chunk is applied, in order.
  void finish() {
    if (!filling_->primes.empty()) dispatch();
    while (!in_flight_.empty()) apply_front();
  }

 private:
  void dispatch() {
    chunk* c = filling_.get();
    in_flight_.push_back(std::move(filling_));
    pool_.submit(c);
    filling_ = take_spare();
    // Bounded look-ahead; anything already finished is applied at once so
    // that factors appear promptly.
    while (!in_flight_.empty() && (in_flight_.size() >= max_in_flight_ || pool_.is_done(in_flight_.front().get())))
      apply_front();
  }

  void apply_front() {
    std::unique_ptr<chunk> c = std::move(in_flight_.front());
    in_flight_.pop_front();
    pool_.wait_for(c.get());
    if (c->failure) std::rethrow_exception(c->failure);
    apply(*c);
    adapt(*c);
    c->reset();
    spare_.push_back(std::move(c));
  }

  void apply(const chunk& c) {
    const solution_buffer& found = c.solutions;
    size_t r = 0;
    for (uint32_t i = 0; i < c.computed; ++i) {
      const uint64_t q = c.primes[i];
      if (*loop_.events_pending | *loop_.signals_pending) act_on_events(q);
      for (; r < found.size() && found[r].prime_index == i; ++r) {
        const uint32_t sub = index_of_origin_[found[r].origin];
        if (sub != no_index) state_.report(sub, found[r].m, q);
      }
    }
    // The worker stopped early: the rest of the chunk is sieved here, with
    // the main state, whose solutions go straight to its sink.
    for (uint32_t i = c.computed; i < c.primes.size(); ++i) {
      const uint64_t q = c.primes[i];
      if (*loop_.events_pending | *loop_.signals_pending) act_on_events(q);
      step_(state_, q);
    }
  }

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

  // Next chunk size from the cost and the solution density just measured.
  void adapt(const chunk& c) {
    if (c.computed == 0) return;
    const uint64_t per_prime = std::max<uint64_t>(1, c.nanoseconds / c.computed);
    uint64_t size = tuning::parallel_chunk_nanoseconds / per_prime;
    const uint64_t per_prime_solutions = c.solutions.size() / c.computed;
    if (per_prime_solutions != 0) size = std::min<uint64_t>(size, tuning::parallel_chunk_solutions / per_prime_solutions);
    chunk_primes_ = static_cast<uint32_t>(
        std::clamp<uint64_t>(size, tuning::parallel_chunk_min, tuning::parallel_chunk_max));
  }

  std::unique_ptr<chunk> take_spare() {
    if (spare_.empty()) return std::make_unique<chunk>();
    std::unique_ptr<chunk> c = std::move(spare_.back());
    spare_.pop_back();
    return c;
  }

  const prime_loop loop_;
  sieve_step step_;
  sieve_state& state_;
  worker_pool& pool_;
  sequence_tables& tables_;  // the main thread's: written here only while the workers are drained
  const size_t max_in_flight_;
  uint32_t chunk_primes_ = tuning::parallel_chunk_min;
  std::unique_ptr<chunk> filling_;
  std::deque<std::unique_ptr<chunk>> in_flight_;
  std::vector<std::unique_ptr<chunk>> spare_;
  std::vector<uint32_t> index_of_origin_;
};

// The prime source's step in a parallel phase: the state only carries the
// ordered run.
void collect_prime(sieve_state& collector, uint64_t q) { static_cast<ordered_run*>(collector.sink_context)->collect(q); }

// The prime source runs ahead of the primes applied; events wait for the
// apply loop.
void leave_pending(void*, uint64_t) {}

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
                        uint64_t low, uint64_t high, const prime_loop& loop, uint32_t workers) {
  const prime_filter& filter = plan.filter;
  worker_pool pool(plan, tables, options, out, workers, loop.step);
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
  ordered_run run(loop, pool, tables);
  sieve_state collector;
  collector.sink_context = &run;
  prime_loop collecting = loop;
  collecting.step = collect_prime;
  collecting.state = &collector;
  collecting.on_events = leave_pending;
  plan.primes.run(low, high, collecting, filter.filter_modulus, filter.filter_residues);
  run.finish();
}
