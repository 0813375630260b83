// Test support for the sieve engine: loads its own sequence and subsequence
// tables (b, Q and the m range with them) and its own options directly, as
// the sequence checks and the split leave them; the plan, the prime filter
// among it, is a member. m_bits stay empty: the engine never reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/sieve_options.hpp"
#include "sieve/sieve_plan.hpp"
#include "support/forced_kernels.hpp"
#include "support/table_names.hpp"

namespace engine_test {

struct sequence_spec {
  uint64_t k = 1;
  int64_t c = 1;
};

inline uint64_t magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

struct engine_fixture : test_support::owned_tables, test_support::table_names {
  // One subsequence per residue d of Q that holds an n of nmin..nmax, with
  // the n_modulus and n_residue a split would record.
  engine_fixture(uint32_t b, const std::vector<sequence_spec>& seqs, uint32_t q, uint32_t nmin, uint32_t nmax)
      : table_names(static_cast<test_support::owned_tables&>(*this)) {
    options.verbosity = 0;
    options.scalar_kernels = test_support::scalar_forced();
    options.nmin = nmin;
    options.nmax = nmax;
    base_b = b;
    subseq_q = q;
    m_min = nmin / q;
    m_max = nmax / q;
    for (uint32_t i = 0; i < seqs.size(); ++i) {
      candidate_sequence seq;
      seq.k = seqs[i].k;
      seq.c = seqs[i].c;
      seq.state = SEQ_SPLIT;
      sequence_table.push_back(seq);
      if (seq.k > max_k) max_k = seq.k;
      if (magnitude(seq.c) > max_abs_c) max_abs_c = magnitude(seq.c);
      for (uint32_t d = 0; d < q; ++d) {
        const uint64_t first = nmin + (d + q - nmin % q) % q;
        if (first > nmax) continue;
        subsequence sub;
        sub.seq = i;
        sub.d = d;
        const bool single = first + q > nmax;
        sub.n_modulus = single ? 1 : q;
        sub.n_residue = single ? 0 : d;
        subsequence_table.push_back(sub);
      }
    }
  }
  engine_fixture(const engine_fixture&) = delete;
  engine_fixture& operator=(const engine_fixture&) = delete;

  sieve_plan plan;
};

}  // namespace engine_test
