// The engine's state still lives at namespace scope, one set per process,
// until it moves into the run object. A tolvane::sieve holds this lease for
// its whole life: the lease starts the engine from its initial state, and a
// second sieve (on another thread) waits until the first one is gone, so two
// sieves never share a table. Two sieves alive on one thread at once would
// wait for each other forever; the second one is refused instead.
#pragma once

class engine_lease {
 public:
  engine_lease();
  ~engine_lease();
  engine_lease(const engine_lease&) = delete;
  engine_lease& operator=(const engine_lease&) = delete;
};
