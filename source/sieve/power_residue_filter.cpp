// The power-residue filter: per prime, the characters of the bases as
// exponents, then per subsequence one look-up in a combined table (or a few,
// one per component).
//
// The exponents need a generator of the n-th roots of unity, which costs a
// search to find. None is needed: n is a prime power, so the subgroups of
// the roots form a chain, and of the characters at hand the one of largest
// order, w of order o, generates a group holding all the others. With zeta
// any generator for which zeta^(n/o) = w (one exists), e(x) = i*(n/o) for
// w^i = chi(x). -1 is the one element of order 2, zeta^(n/2) for every
// generator, so e(-1) = n/2 when chi(-1) = -1 (n even and (p-1)/n odd) and 0
// otherwise, with no power at all.
#include "sieve/power_residue_filter.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <stdexcept>

#include "sieve/step_arithmetic.hpp"

namespace {

constexpr uint32_t largest_prime_power = 64;
constexpr uint32_t hash_slots = 2 * largest_prime_power;  // at most half full
// The combined table of tabulate: chosen by cost for at most 8 entries per
// entry it serves (a table entry costs a small part of what the general
// look-ups cost per entry; measured on W2) and at most this many, and
// never more than combined_table_bound (its sums must stay below 2^32).
constexpr uint64_t combined_table_limit = 8192;
constexpr uint64_t combined_table_bound = 65536;
constexpr size_t max_primes_of_orders = 8;
constexpr uint8_t unsolvable = 0xFF;
constexpr uint32_t trial_division_limit = 65536;

uint64_t magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

// x mod n for n <= 64 and x < 2^20 without a division: with magic =
// ceil(2^32 / n), x*magic / 2^32 exceeds x/n by less than x/2^32 < 1/n,
// which cannot reach the next integer.
struct small_modulus {
  uint32_t n;
  uint64_t magic;
  explicit small_modulus(uint32_t modulus) : n(modulus), magic((uint64_t{1} << 32) / modulus + 1) {}
  uint32_t operator()(uint32_t x) const { return x - static_cast<uint32_t>((x * magic) >> 32) * n; }
};

// x mod d for any 32-bit x and d >= 1 by two products (Lemire, Kaser and
// Kurz, "Faster remainder by direct computation"): with c = ceil(2^64 / d)
// (0 for d = 1), the low 64 bits of c*x are the fraction x/d in 64-bit fixed
// point, and their product with d has x mod d as its high word.
struct fast_modulus {
  uint32_t d;
  uint64_t c;
  explicit fast_modulus(uint32_t modulus) : d(modulus), c(~uint64_t{0} / modulus + 1) {}
  uint32_t operator()(uint32_t x) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(c * x) * d) >> 64);
  }
};

// The decision per entry of the combined table (see tabulate): entry j is
// subsequence list[j] (j itself unlisted); its index into the table is
// sequence_index[seq] + d_part[d], or d_part[d mod s] when reduce_d.
template <bool listed, bool residues, bool reduce_d>
[[gnu::noinline]] uint32_t combined_entries(const uint32_t* list, uint32_t count, const power_residue_filter::subsequence_terms* subs,
                          const uint32_t* sequence_index, const uint32_t* d_part, const uint32_t* table,
                          fast_modulus mod_s, uint8_t* keep, uint32_t* m_residue) {
  constexpr uint32_t no_share = 0xFFFFFFFFu;
  uint32_t kept = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const power_residue_filter::subsequence_terms sub = subs[listed ? list[j] : j];
    const uint32_t share = table[sequence_index[sub.seq] + d_part[reduce_d ? mod_s(sub.d) : sub.d]];
    const uint32_t solvable = share != no_share;
    keep[j] = static_cast<uint8_t>(solvable);
    kept += solvable;
    if constexpr (residues) m_residue[j] = share & (0 - solvable);  // no branch: a skip is a coin toss
  }
  return kept;
}

// The same, compacting: the entries that may have a solution move to the
// front of list, payload and m_residue (with their residues), in order.
template <bool residues, bool reduce_d>
[[gnu::noinline]] uint32_t combined_entries_compacting(const uint32_t* list, uint32_t* out, uint32_t count,
                                                       const power_residue_filter::subsequence_terms* subs,
                                                       const uint32_t* sequence_index, const uint32_t* d_part,
                                                       const uint32_t* table, fast_modulus mod_s, uint64_t* payload,
                                                       uint32_t* m_residue) {
  constexpr uint32_t no_share = 0xFFFFFFFFu;
  uint32_t kept = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t entry = list[j];
    const power_residue_filter::subsequence_terms sub = subs[entry];
    const uint32_t share = table[sequence_index[sub.seq] + d_part[reduce_d ? mod_s(sub.d) : sub.d]];
    // Branch-free: a skip is a coin toss.
    out[kept] = entry;
    payload[kept] = payload[j];
    if constexpr (residues) m_residue[kept] = share;
    kept += share != no_share;
  }
  return kept;
}

// x - m when x >= m, else x, by a mask: the comparisons of residues are a
// coin toss, and a branch on them would be mispredicted half the time.
inline uint32_t reduced_once(uint32_t x, uint32_t m) { return x - (m & (0u - static_cast<uint32_t>(x >= m))); }

// x^(-1) mod m for gcd(x, m) = 1, m small.
uint32_t small_inverse(uint32_t x, uint32_t m) {
  for (uint32_t y = 1; y < m; ++y)
    if (static_cast<uint64_t>(x) * y % m == 1) return y;
  return 0;  // m = 1
}

}  // namespace

power_residue_filter::power_residue_filter(uint32_t b, uint32_t q, std::span<const sequence_terms> sequences,
                                           std::span<const subsequence_terms> subsequences,
                                           std::span<const uint32_t> orders)
    : q_(q) {
  // The orders as the largest power of each prime.
  for (uint32_t order : orders) {
    if (order < 2) throw std::invalid_argument("power-residue order below 2");
    uint32_t rest = order;
    for (uint32_t r = 2; rest > 1; ++r) {
      if (rest % r != 0) continue;
      uint32_t power = 1, exponent = 0;
      while (rest % r == 0) rest /= r, power *= r, ++exponent;
      if (power > largest_prime_power) throw std::invalid_argument("power-residue order with a prime power above 64");
      auto it = std::find_if(orders_.begin(), orders_.end(), [r](const prime_order& o) { return o.r == r; });
      if (it == orders_.end())
        orders_.push_back({r, power, exponent});
      else if (power > it->largest_power)
        *it = {r, power, exponent};
    }
  }
  std::sort(orders_.begin(), orders_.end(), [](const prime_order& a, const prime_order& x) { return a.r < x.r; });
  uint64_t product = 1;
  for (const prime_order& o : orders_) product *= o.largest_power;
  if (orders_.size() > max_primes_of_orders || product > UINT32_MAX)
    throw std::invalid_argument("power-residue orders of more than 8 primes or a product above 2^32");

  // The values whose characters a prime needs: b, every k and every |c|.
  std::vector<uint64_t> values = {b};
  for (const sequence_terms& s : sequences) {
    values.push_back(s.k);
    values.push_back(magnitude(s.c));
  }
  std::vector<uint64_t> direct;
  for (uint64_t v : values)
    if (v != 1) direct.push_back(v);
  std::sort(direct.begin(), direct.end());
  direct.erase(std::unique(direct.begin(), direct.end()), direct.end());

  // Their prime factors below the trial-division limit, and cofactors.
  auto factor_of = [](uint64_t v, std::vector<std::pair<uint64_t, uint32_t>>& out) {
    out.clear();
    if (v <= 1) {
      if (v == 0) out.push_back({0, 1});
      return;
    }
    for (uint64_t d = 2; d < trial_division_limit && d * d <= v; d += (d == 2 ? 1 : 2)) {
      uint32_t e = 0;
      while (v % d == 0) v /= d, ++e;
      if (e) out.push_back({d, e});
    }
    if (v > 1) out.push_back({v, 1});
  };
  std::vector<uint64_t> factored;
  std::vector<std::pair<uint64_t, uint32_t>> parts;
  for (uint64_t v : values) {
    factor_of(v, parts);
    for (auto [f, e] : parts) factored.push_back(f);
  }
  std::sort(factored.begin(), factored.end());
  factored.erase(std::unique(factored.begin(), factored.end()), factored.end());
  const bool use_factors = factored.size() < direct.size();
  bases_ = use_factors ? factored : direct;

  auto terms_of = [&](uint64_t v) {
    const uint32_t first = static_cast<uint32_t>(factors_.size());
    auto index = [&](uint64_t x) {
      return static_cast<uint32_t>(std::lower_bound(bases_.begin(), bases_.end(), x) - bases_.begin());
    };
    if (use_factors) {
      factor_of(v, parts);
      for (auto [f, e] : parts) factors_.push_back({index(f), e});
    } else if (v != 1) {
      factors_.push_back({index(v), 1});
    }
    return std::pair{first, static_cast<uint32_t>(factors_.size())};
  };
  const auto [b_first, b_end] = terms_of(b);
  b_factors_.assign(factors_.begin() + b_first, factors_.begin() + b_end);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (uint64_t v : values) {
    const auto [first, end] = terms_of(v);
    values_.push_back({v, first, end});
  }
  auto value_index = [&](uint64_t v) {
    return static_cast<uint32_t>(
        std::lower_bound(values_.begin(), values_.end(), v,
                         [](const value_terms& t, uint64_t x) { return t.value < x; }) -
        values_.begin());
  };
  for (const sequence_terms& s : sequences)
    sequences_.push_back({value_index(s.k), value_index(magnitude(s.c)), s.c > 0});
  value_exponent_.resize(values_.size());
  value_zero_.resize(values_.size());
  set_subsequences(subsequences, sequences.size());

  residues_.resize(bases_.size());
  characters_.resize(bases_.size());
  powers_.resize(bases_.size());
  base_zero_.resize(bases_.size());
  combined_base_.resize(bases_.size());
  exponents_.resize(bases_.size() * orders_.size());
}

void power_residue_filter::set_subsequences(std::span<const subsequence_terms> subsequences, size_t sequence_count) {
  const size_t order_count = orders_.size();
  sub_terms_.clear();
  sub_d_mod_.clear();
  sub_terms_.reserve(subsequences.size());
  sub_d_mod_.reserve(subsequences.size() * order_count);
  d_bound_ = 0;
  for (const subsequence_terms& sub : subsequences) {
    if (sub.seq >= sequence_count) throw std::invalid_argument("subsequence names no sequence");
    sub_terms_.push_back(sub);
    d_bound_ = std::max(d_bound_, sub.d + 1);
    for (const prime_order& o : orders_) sub_d_mod_.push_back(static_cast<uint8_t>(sub.d % o.largest_power));
  }
  sequence_exponent_.resize(sequence_count * order_count);
  sequence_dead_.resize(sequence_count);
  dead_flags_set_ = true;  // made again for the new numbering
}

bool power_residue_filter::renumber(std::span<const sequence_terms> sequences,
                                    std::span<const subsequence_terms> subsequences) {
  auto index_of = [this](uint64_t v, uint32_t& out) {
    auto it = std::lower_bound(values_.begin(), values_.end(), v,
                               [](const value_terms& t, uint64_t x) { return t.value < x; });
    if (it == values_.end() || it->value != v) return false;
    out = static_cast<uint32_t>(it - values_.begin());
    return true;
  };
  std::vector<sequence_plan> plans;
  plans.reserve(sequences.size());
  for (const sequence_terms& s : sequences) {
    uint32_t k, c;
    if (!index_of(s.k, k) || !index_of(magnitude(s.c), c)) return false;
    plans.push_back({k, c, s.c > 0});
  }
  for (const subsequence_terms& sub : subsequences)
    if (sub.seq >= sequences.size()) throw std::invalid_argument("subsequence names no sequence");
  sequences_ = std::move(plans);
  set_subsequences(subsequences, sequences.size());
  return true;
}

// The components of p and, per component, the exponents of b, of every
// sequence's -c/k and the step data; false when no n applies or the
// characters are not what the mathematics says they are (then the caller
// keeps everything).
template <typename Arithmetic>
bool power_residue_filter::characters_of(const Arithmetic& arith, uint32_t modulus_cap) {
  const uint64_t p = arith.modulus();
  components_.clear();
  uint64_t s = 1;
  for (uint32_t i = 0; i < orders_.size(); ++i) {
    const prime_order& o = orders_[i];
    uint64_t rest = p - 1;
    uint32_t n = 1;
    for (uint32_t v = 0; v < o.largest_exponent && rest % o.r == 0; ++v) rest /= o.r, n *= o.r;
    if (n == 1) continue;
    components_.push_back({o.r, n, 0, 0, 0, i});
    s *= n;
  }
  if (modulus_cap != 0 && components_.size() > 1) {
    fit_to_cap(modulus_cap);
    s = 1;
    for (const component& c : components_) s *= c.n;
  }
  if (components_.empty()) return false;

  const uint32_t count = base_count();
  uint8_t any_zero = 0;
  for (uint32_t x = 0; x < count; ++x) {
    residues_[x] = arith.of_unsigned(bases_[x]);
    base_zero_[x] = residues_[x] == 0;
    any_zero |= base_zero_[x];
  }
  arith.pow_many(characters_.data(), residues_.data(), (p - 1) / s, count);

  const size_t order_count = orders_.size();
  uint64_t table[largest_prime_power];
  for (component& c : components_) {
    const uint32_t n = c.n;
    const uint64_t* y = characters_.data();
    if (s != n) {
      arith.pow_many(powers_.data(), characters_.data(), s / n, count);
      y = powers_.data();
    }
    // The powers of the character of largest order so far. A base's
    // position among them is found without a branch on the data (its
    // exit would be a coin toss per base); the table is made again from a
    // base not among them, of larger order, and the positions found
    // before it are found again in the new one.
    // Beyond 8 powers a small open-addressed hash of them finds a
    // position in about one probe.
    const uint64_t one = arith.one();
    uint32_t order = 1;
    table[0] = one;
    uint8_t slot[hash_slots];  // position + 1, 0 for none
    auto hash = [](uint64_t v) { return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> 57); };
    auto position = [&](uint64_t v) {
      if (order <= 8) {
        // A bit per power (the bit above them stands for none), so that
        // the search has no exit to predict.
        uint32_t hits = 1u << order;
        for (uint32_t i = 0; i < order; ++i) hits |= static_cast<uint32_t>(table[i] == v) << i;
        return static_cast<uint32_t>(std::countr_zero(hits));
      }
      for (uint32_t h = hash(v);; h = (h + 1) % hash_slots) {
        if (slot[h] == 0) return order;
        if (table[slot[h] - 1] == v) return slot[h] - 1u;
      }
    };
    uint32_t* exponent = exponents_.data() + c.order_index;
    uint32_t last_made = 0;
    for (uint32_t x = 0; x < count; ++x) {
      exponent[x * order_count] = 0;
      if (base_zero_[x]) continue;
      const uint32_t i = position(y[x]);
      exponent[x * order_count] = i;
      if (i < order) continue;
      order = 0;
      uint64_t w = one;
      do {
        if (order == n) return false;  // not an n-th root of unity
        table[order++] = w;
        w = arith.mul(w, y[x]);
      } while (w != one);
      if (n % order != 0) return false;
      if (order > 8) {
        std::fill_n(slot, hash_slots, 0);
        for (uint32_t i = 0; i < order; ++i) {
          uint32_t h = hash(table[i]);
          while (slot[h] != 0) h = (h + 1) % hash_slots;
          slot[h] = static_cast<uint8_t>(i + 1);
        }
      }
      exponent[x * order_count] = 1;
      last_made = x;
    }
    for (uint32_t x = 0; x < last_made; ++x) {
      if (base_zero_[x]) continue;
      const uint32_t i = position(y[x]);
      if (i == order) return false;
      exponent[x * order_count] = i;
    }
    const uint32_t scale = n / order;
    for (uint32_t x = 0; x < count; ++x) exponent[x * order_count] *= scale;

    // Each term is an exponent below n times a multiplicity reduced mod n,
    // so a sum over fewer than 256 factors stays below 2^20.
    const small_modulus mod_n(n);
    uint32_t e_b = 0;
    for (const factor& f : b_factors_) {
      if (base_zero_[f.base]) return false;  // p divides b: not this filter's case
      e_b += exponents_[f.base * order_count + c.order_index] * mod_n(f.multiplicity);
    }
    c.e_b = mod_n(e_b);
    const uint32_t e_G = static_cast<uint32_t>(static_cast<uint64_t>(q_ % n) * c.e_b % n);
    c.g = std::gcd(e_G, n);
    c.step_inverse = small_inverse(e_G / c.g, n / c.g);
    c.e_minus_one = (c.r == 2 && ((p - 1) / n) % 2 == 1) ? n / 2 : 0;
  }

  // A sequence whose k or c p divides is dead (the same for every n). Most
  // primes divide no base (they lie above every k and c), and then no
  // sequence is dead: the flags are made again only after a prime that
  // left some set, or after a renumbering. (Plain pointers: the byte
  // stores could alias the members.)
  if (any_zero || dead_flags_set_) {
    const factor* factors = factors_.data();
    const value_terms* values = values_.data();
    const uint8_t* base_zero = base_zero_.data();
    uint8_t* value_zero = value_zero_.data();
    const auto value_count = static_cast<uint32_t>(values_.size());
    for (uint32_t v = 0; v < value_count; ++v) {
      uint8_t zero = 0;
      for (uint32_t f = values[v].first; f != values[v].end; ++f) zero |= base_zero[factors[f].base];
      value_zero[v] = zero;
    }
    const sequence_plan* plans = sequences_.data();
    uint8_t* dead = sequence_dead_.data();
    const auto sequence_count = static_cast<uint32_t>(sequences_.size());
    for (uint32_t i = 0; i < sequence_count; ++i)
      dead[i] = static_cast<uint8_t>(value_zero[plans[i].k_value] | value_zero[plans[i].c_value]);
    dead_flags_set_ = any_zero != 0;
  }
  return true;
}

// Per component, the exponent e(-c/k) of every sequence: each value's
// once (a k or |c| is shared by several sequences, e.g. k*b^n+1 and
// k*b^n-1), then each sequence's from two.
void power_residue_filter::component_sequence_exponents(const component& c) {
  const size_t order_count = orders_.size();
  const uint32_t n = c.n;
  // Each term is an exponent below n times a multiplicity reduced mod n,
  // so a sum over fewer than 256 factors stays below 2^20.
  const small_modulus mod_n(n);
  const uint32_t* exponent_of_base = exponents_.data() + c.order_index;
  const factor* factors = factors_.data();
  const auto value_count = static_cast<uint32_t>(values_.size());
  const value_terms* values = values_.data();
  uint32_t* value_exponent = value_exponent_.data();
  for (uint32_t v = 0; v < value_count; ++v) {
    uint32_t e = 0;
    for (const factor* f = factors + values[v].first; f != factors + values[v].end; ++f) {
      e += exponent_of_base[f->base * order_count] * mod_n(f->multiplicity);
      if (e >= (1u << 19)) e = mod_n(e);
    }
    value_exponent[v] = mod_n(e);
  }
  const sequence_plan* plans = sequences_.data();
  uint32_t* sequence_exponent = sequence_exponent_.data() + c.order_index;
  const auto sequence_count = static_cast<uint32_t>(sequences_.size());
  for (uint32_t i = 0; i < sequence_count; ++i) {
    const sequence_plan& sp = plans[i];
    const uint32_t e_k = value_exponent[sp.k_value], e_c = value_exponent[sp.c_value];
    uint32_t e_t = e_c + (sp.c_positive ? c.e_minus_one : 0) + n - e_k;  // below 3n
    e_t = e_t >= n ? e_t - n : e_t;
    e_t = e_t >= n ? e_t - n : e_t;
    sequence_exponent[i * order_count] = e_t;
  }
}

// For r | Q the part n/g of m's modulus is at most n / gcd(n, Q); the n of
// the other primes share what the cap leaves, the subset of largest product
// within it kept (at most 8 components: at most 256 subsets).
void power_residue_filter::fit_to_cap(uint32_t modulus_cap) {
  uint64_t fixed = 1;
  uint32_t free[max_primes_of_orders];
  uint32_t free_count = 0;
  for (uint32_t i = 0; i < components_.size(); ++i) {
    const component& c = components_[i];
    if (q_ % c.r == 0)
      fixed *= c.n / std::gcd(c.n, q_);
    else
      free[free_count++] = i;
  }
  if (free_count == 0) return;
  const uint64_t budget = std::max<uint64_t>(1, modulus_cap / fixed);
  uint32_t best = 0;
  uint64_t best_product = 1;
  for (uint32_t subset = 1; subset < (1u << free_count); ++subset) {
    uint64_t product = 1;
    for (uint32_t i = 0; i < free_count; ++i)
      if (subset >> i & 1) product *= components_[free[i]].n;
    if (product <= budget && product > best_product) best = subset, best_product = product;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0, f = 0; i < components_.size(); ++i) {
    const bool is_free = f < free_count && free[f] == i;
    const bool keep = !is_free || (best >> f & 1);
    f += is_free;
    if (keep) components_[kept++] = components_[i];
  }
  components_.resize(kept);
}

template <typename Arithmetic>
power_residue_filter::decision power_residue_filter::decide(const Arithmetic& arith, uint8_t* keep,
                                                            uint32_t* m_residue, uint32_t modulus_cap) {
  return decide_listed(arith, nullptr, static_cast<uint32_t>(sub_terms_.size()), keep, m_residue, modulus_cap);
}

power_residue_filter::decision power_residue_filter::decide(uint64_t p, double recip_p, arith64_path path,
                                                            uint8_t* keep, uint32_t* m_residue) {
  return decide(floating_arithmetic(p, recip_p, path), keep, m_residue);
}

template <typename Arithmetic>
power_residue_filter::decision power_residue_filter::decide_listed(const Arithmetic& arith, const uint32_t* list,
                                                                   uint32_t count, uint8_t* keep,
                                                                   uint32_t* m_residue, uint32_t modulus_cap) {
  if (!characters_of(arith, m_residue ? modulus_cap : 0)) {
    std::fill_n(keep, count, 1);
    if (m_residue) std::fill_n(m_residue, count, 0);
    return {count, 1};
  }
  return tabulate(list, count, keep, m_residue);
}

template <typename Arithmetic>
power_residue_filter::decision power_residue_filter::decide_compacting(const Arithmetic& arith, uint32_t* list,
                                                                       uint32_t count, uint64_t* payload,
                                                                       uint32_t* m_residue, uint32_t modulus_cap) {
  if (!characters_of(arith, m_residue ? modulus_cap : 0)) {
    if (m_residue) std::fill_n(m_residue, count, 0);
    return {count, 1};
  }
  keep_.resize(std::max<size_t>(keep_.size(), count));
  return tabulate(list, count, keep_.data(), m_residue, list, payload);
}

power_residue_filter::decision power_residue_filter::decide_listed(uint64_t p, double recip_p, arith64_path path,
                                                                   const uint32_t* list, uint32_t count, uint8_t* keep,
                                                                   uint32_t* m_residue) {
  return decide_listed(floating_arithmetic(p, recip_p, path), list, count, keep, m_residue);
}

template power_residue_filter::decision power_residue_filter::decide(const floating_arithmetic&, uint8_t*,
                                                                     uint32_t*, uint32_t);
template power_residue_filter::decision power_residue_filter::decide(const montgomery_arithmetic&, uint8_t*,
                                                                     uint32_t*, uint32_t);
template power_residue_filter::decision power_residue_filter::decide_listed(const floating_arithmetic&,
                                                                            const uint32_t*, uint32_t, uint8_t*,
                                                                            uint32_t*, uint32_t);
template power_residue_filter::decision power_residue_filter::decide_listed(const montgomery_arithmetic&,
                                                                            const uint32_t*, uint32_t, uint8_t*,
                                                                            uint32_t*, uint32_t);
template power_residue_filter::decision power_residue_filter::decide_compacting(const floating_arithmetic&, uint32_t*,
                                                                                uint32_t, uint64_t*, uint32_t*,
                                                                                uint32_t);
template power_residue_filter::decision power_residue_filter::decide_compacting(const montgomery_arithmetic&,
                                                                                uint32_t*, uint32_t, uint64_t*,
                                                                                uint32_t*, uint32_t);

// Per component a table over e(t) in Z/n: the residue of m modulo n/g that
// e(t) = e(-c/k) - d*e(b) fixes, already times its CRT coefficient modulo
// M, or no_share when g does not divide e(t). Where the product of the
// components' n is small, one table over its Z/s combines them, and a
// subsequence costs one look-up; else it costs one look-up per component
// (after those of d mod r^a and of its sequence's exponent). The loops over
// the subsequences have no branch on the decision (a skip is a coin toss).
power_residue_filter::decision power_residue_filter::tabulate(const uint32_t* list, uint32_t count, uint8_t* keep,
                                                              uint32_t* m_residue, uint32_t* out_list,
                                                              uint64_t* payload) {
  constexpr uint32_t no_share = 0xFFFFFFFFu;
  const uint32_t sequences = static_cast<uint32_t>(sequences_.size());
  const size_t order_count = orders_.size();
  uint64_t modulus = 1;
  for (const component& c : components_) modulus *= c.n / c.g;

  // Without the residues of m, a component with g = 1 admits every target
  // and is left out; with none left, only the dead sequences are skipped.
  uint32_t used[max_primes_of_orders];
  uint32_t component_count = 0;
  for (uint32_t i = 0; i < components_.size(); ++i)
    if (m_residue || components_[i].g > 1) used[component_count++] = i;

  // Per used component: share[e] and d_part[x] as above.
  struct component_tables {
    uint32_t share[largest_prime_power];
    uint8_t d_part[largest_prime_power];
    uint32_t n, width, order_index;
  };
  component_tables tables[max_primes_of_orders];
  size_t widths = 0;
  for (uint32_t i = 0; i < component_count; ++i) {
    const component& c = components_[used[i]];
    component_tables& t = tables[i];
    t.n = c.n;
    t.width = orders_[c.order_index].largest_power;
    t.order_index = c.order_index;
    widths += t.width;
    const uint32_t n = c.n;
    const uint32_t part = n / c.g;
    const uint64_t others = modulus / part;
    const uint64_t crt = others * small_inverse(static_cast<uint32_t>(others % part), part) % modulus;
    // share[g*u] = (u * step_inverse mod part) * crt mod M; as part * crt
    // = 0 (mod M), each step adds step_inverse * crt mod M, wrap or not.
    std::fill_n(t.share, n, no_share);
    const uint64_t step = c.step_inverse * crt % modulus;
    uint64_t w = 0;
    for (uint32_t e = 0; e < n; e += c.g) {
      t.share[e] = static_cast<uint32_t>(w);
      w += step;
      w = w >= modulus ? w - modulus : w;
    }
  }

  uint64_t s = 1;
  for (uint32_t i = 0; i < component_count; ++i) s *= tables[i].n;
  const bool combined =
      tabulation_ == tabulation::TABULATION_COMBINED
          ? s <= combined_table_bound
          : tabulation_ == tabulation::TABULATION_AUTOMATIC &&
                s <= std::min<uint64_t>(combined_table_limit, std::max<uint64_t>(64, 8 * uint64_t{count}));
  if (combined) {
    // One table for all components at once: e(t) in Z/s, s the product of
    // their n (coprime), holds each e(t) mod n by the CRT, and
    // table[e] = the sum of the components' shares of e (no_share when one
    // has none). Per sequence e(-c/k) in Z/s, per d the -d*e(b): an entry
    // then costs one look-up in the table.
    const auto s32 = static_cast<uint32_t>(s);
    const fast_modulus mod_s(s32);
    uint32_t coefficient[max_primes_of_orders];
    uint32_t e_b = 0, e_minus_one = 0;
    for (uint32_t i = 0; i < component_count; ++i) {
      const component& c = components_[used[i]];
      const uint32_t others = s32 / c.n;
      coefficient[i] = others * small_inverse(others % c.n, c.n);  // below s
      e_b += c.e_b * coefficient[i];  // each term below 2^22, at most 8 of them
      e_minus_one += c.e_minus_one * coefficient[i];
    }
    e_b = mod_s(e_b);
    e_minus_one = mod_s(e_minus_one);
    const uint32_t bases = base_count();
    uint32_t* base_exponent = combined_base_.data();
    for (uint32_t x = 0; x < bases; ++x) {
      uint32_t e = 0;
      if (!base_zero_[x])
        for (uint32_t i = 0; i < component_count; ++i)
          e += exponents_[x * order_count + tables[i].order_index] * coefficient[i];
      base_exponent[x] = mod_s(e);
    }
    // A value has at most 64 factors (with multiplicity below 64): its sum
    // stays below 2^28.
    const factor* factors = factors_.data();
    const value_terms* values = values_.data();
    const auto value_count = static_cast<uint32_t>(values_.size());
    uint32_t* value_exponent = value_exponent_.data();
    for (uint32_t v = 0; v < value_count; ++v) {
      uint32_t e = 0;
      for (const factor* f = factors + values[v].first; f != factors + values[v].end; ++f)
        e += base_exponent[f->base] * f->multiplicity;
      value_exponent[v] = mod_s(e);
    }
    // Indexes into the table of 3s entries: e(t) + d_part < 2s for a live
    // sequence, and 2s for a dead one, whose third holds no_share only.
    combined_sequence_.resize(sequences);
    uint32_t* sequence_index = combined_sequence_.data();
    const sequence_plan* plans = sequences_.data();
    const uint8_t* dead = sequence_dead_.data();
    for (uint32_t q = 0; q < sequences; ++q) {
      const sequence_plan& sp = plans[q];
      const uint32_t e_t = reduced_once(
          reduced_once(value_exponent[sp.c_value] + (e_minus_one & (0u - uint32_t{sp.c_positive})) + s32 -
                           value_exponent[sp.k_value],
                       s32),
          s32);
      const uint32_t dead_mask = 0u - uint32_t{dead[q] != 0};
      sequence_index[q] = (e_t & ~dead_mask) | (2 * s32 & dead_mask);
    }
    // d_part[x] = -x*e(b) mod s, over every d when there are few (no
    // reduction per entry), else over x = d mod s.
    const bool reduce_d = d_bound_ > std::max<uint64_t>(s, 2 * uint64_t{count});
    const uint32_t d_count = reduce_d ? s32 : d_bound_;
    combined_d_.resize(d_count);
    uint32_t* d_part = combined_d_.data();
    for (uint32_t x = 0, v = 0; x < d_count; ++x) {
      d_part[x] = v;
      v = v >= e_b ? v - e_b : v + s32 - e_b;
    }
    // The table, one component at a time: with t of the first ones, of
    // size w, the next component's table of n entries makes one of size
    // w*n whose block j (entries j*w + a) combines t[a] with share[(j*w +
    // a) mod n]; share repeated over w + n entries makes both contiguous.
    // Block 0 is made last, in place over t.
    combined_table_.resize(3 * s);
    combined_share_.resize(s + largest_prime_power);
    uint32_t* table = combined_table_.data();
    uint32_t* repeated = combined_share_.data();
    const uint32_t m_modulus32 = static_cast<uint32_t>(modulus);
    table[0] = 0;
    uint32_t w = 1;
    for (uint32_t i = 0; i < component_count; ++i) {
      const component_tables& t = tables[i];
      for (uint32_t a = 0, r = 0; a < w + t.n; ++a, r = r + 1 == t.n ? 0 : r + 1) repeated[a] = t.share[r];
      for (uint32_t j = t.n; j-- > 0;) {
        const uint32_t offset = static_cast<uint32_t>(static_cast<uint64_t>(j) * w % t.n);
        const uint32_t* share = repeated + offset;
        uint32_t* out = table + static_cast<size_t>(j) * w;
        for (uint32_t a = 0; a < w; ++a) {
          const uint32_t x = table[a], y = share[a];
          // Shares are below M <= s < 2^16 with the residues; without
          // them only no_share matters, and a wrapped sum is harmless.
          uint32_t sum = x + y;
          sum = sum >= m_modulus32 ? sum - m_modulus32 : sum;
          out[a] = (x == no_share || y == no_share) ? no_share : sum;
        }
      }
      w *= t.n;
    }
    std::copy_n(table, s, table + s);
    std::fill_n(table + 2 * s, s, no_share);

    if (payload) {
      using compacting_function = uint32_t (*)(const uint32_t*, uint32_t*, uint32_t, const subsequence_terms*,
                                               const uint32_t*, const uint32_t*, const uint32_t*, fast_modulus,
                                               uint64_t*, uint32_t*);
      static constexpr compacting_function compacting[4] = {
          combined_entries_compacting<false, false>, combined_entries_compacting<false, true>,
          combined_entries_compacting<true, false>, combined_entries_compacting<true, true>};
      const uint32_t kept = compacting[(m_residue ? 2 : 0) + (reduce_d ? 1 : 0)](
          list, out_list, count, sub_terms_.data(), sequence_index, d_part, table, mod_s, payload, m_residue);
      return {kept, m_modulus32};
    }
    using entries_function = uint32_t (*)(const uint32_t*, uint32_t, const subsequence_terms*, const uint32_t*,
                                          const uint32_t*, const uint32_t*, fast_modulus, uint8_t*, uint32_t*);
    static constexpr entries_function entries[8] = {
        combined_entries<false, false, false>, combined_entries<false, false, true>,
        combined_entries<false, true, false>,  combined_entries<false, true, true>,
        combined_entries<true, false, false>,  combined_entries<true, false, true>,
        combined_entries<true, true, false>,   combined_entries<true, true, true>};
    const uint32_t kept = entries[(list ? 4 : 0) + (m_residue ? 2 : 0) + (reduce_d ? 1 : 0)](
        list, count, sub_terms_.data(), sequence_index, d_part, table, mod_s, keep, m_residue);
    return {kept, m_modulus32};
  }
  for (uint32_t i = 0; i < component_count; ++i) {
    const component& c = components_[used[i]];
    component_sequence_exponents(c);
    // -x*e(b) mod n, stepping down by e(b) and starting again at each
    // multiple of n (n divides r^a).
    component_tables& t = tables[i];
    uint32_t v = 0;
    for (uint32_t x = 0, left = 0; x < t.width; ++x, --left) {
      if (left == 0) v = 0, left = c.n;
      t.d_part[x] = static_cast<uint8_t>(v);
      v = v >= c.e_b ? v - c.e_b : v + c.n - c.e_b;
    }
  }

  // Everything the loops read in locals: keep is a byte pointer, and a
  // store through it could alias any member as far as the compiler knows.
  const auto m_modulus = static_cast<uint32_t>(modulus);
  // With a payload, the entries kept move to the front (branch-free: a
  // skip is a coin toss).
  auto compact = [&](uint32_t kept_count) -> decision {
    if (!payload) return {kept_count, m_modulus};
    uint32_t a = 0;
    for (uint32_t j = 0; j < count; ++j) {
      out_list[a] = list[j];
      payload[a] = payload[j];
      if (m_residue) m_residue[a] = m_residue[j];
      a += keep[j];
    }
    return {a, m_modulus};
  };
  const subsequence_terms* sub_terms = sub_terms_.data();
  const uint8_t* sub_d_mod = sub_d_mod_.data();
  const uint8_t* dead = sequence_dead_.data();
  const uint32_t* seq_exponent = sequence_exponent_.data();
  uint32_t kept = 0;
  // With several subsequences per sequence, the look-ups are first combined
  // per sequence: row[x] = share[e(-c/k) + d_part[x]], one table of r^a
  // entries per sequence and component; a subsequence then costs one look-up
  // per component. Building a row costs about two thirds of what it saves
  // per subsequence, hence the threshold.
  if (3 * static_cast<size_t>(count) > 2 * sequences * widths) {
    uint32_t table_offset[max_primes_of_orders];
    size_t total = 0;
    for (uint32_t i = 0; i < component_count; ++i) {
      table_offset[i] = static_cast<uint32_t>(total);
      total += static_cast<size_t>(sequences) * tables[i].width;
    }
    shares_.resize(total);
    for (uint32_t i = 0; i < component_count; ++i) {
      const component_tables& t = tables[i];
      uint32_t* row = shares_.data() + table_offset[i];
      for (uint32_t q = 0; q < sequences; ++q, row += t.width) {
        const uint32_t e_seq = seq_exponent[q * order_count + t.order_index];
        for (uint32_t x = 0; x < t.width; ++x) {
          const uint32_t e = e_seq + t.d_part[x];
          row[x] = t.share[e >= t.n ? e - t.n : e];
        }
      }
    }
    const uint32_t* shares = shares_.data();
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t sub = list ? list[j] : j;
      const uint32_t seq = sub_terms[sub].seq;
      const uint8_t* d_mod = sub_d_mod + static_cast<size_t>(sub) * order_count;
      uint32_t unsolvable_any = dead[seq];
      uint64_t m = 0;
      for (uint32_t i = 0; i < component_count; ++i) {
        const component_tables& t = tables[i];
        const uint32_t share = shares[table_offset[i] + seq * t.width + d_mod[t.order_index]];
        unsolvable_any |= share == no_share;
        m += share;
        m = m >= m_modulus ? m - m_modulus : m;
      }
      keep[j] = !unsolvable_any;
      kept += !unsolvable_any;
      if (m_residue) m_residue[j] = unsolvable_any ? 0 : static_cast<uint32_t>(m);
    }
    return compact(kept);
  }

  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t sub = list ? list[j] : j;
    const uint32_t seq = sub_terms[sub].seq;
    const uint8_t* d_mod = sub_d_mod + static_cast<size_t>(sub) * order_count;
    const uint32_t* e_seq = seq_exponent + static_cast<size_t>(seq) * order_count;
    uint32_t unsolvable_any = dead[seq];
    uint64_t m = 0;
    for (uint32_t i = 0; i < component_count; ++i) {
      const component_tables& t = tables[i];
      uint32_t e = e_seq[t.order_index] + t.d_part[d_mod[t.order_index]];
      e = e >= t.n ? e - t.n : e;
      const uint32_t share = t.share[e];
      unsolvable_any |= share == no_share;
      m += share;
      m = m >= m_modulus ? m - m_modulus : m;
    }
    keep[j] = !unsolvable_any;
    kept += !unsolvable_any;
    if (m_residue) m_residue[j] = unsolvable_any ? 0 : static_cast<uint32_t>(m);
  }
  return compact(kept);
}
