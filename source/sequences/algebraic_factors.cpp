// Algebraic factors of k*b^n+c.
//
// With r = n mod e and B = b^((n-r)/e), k*b^n = (k*b^r)*B^e, so k*b^n is an
// e-th power exactly when k*b^r is one: if k*b^r*B^e = x^e, then k*b^r =
// (x/B)^e is an integer that is the e-th power of a rational, hence of an
// integer. Likewise k*b^n = 4x^4 exactly when k*b^r/4 is an integer fourth
// power: (x/B)^4 = k*b^r/4 has a denominator of 1, 2 or 4 in lowest terms,
// and the only fourth power among them is 1. So each form is decided once
// for every residue r of n, and a term only needs its r and its exponent j.
//
// The identities, with x = root*B and d the matching root of |c|:
//   x^2 - d^2 = (x - d)(x + d)              both above 1 when x - d >= 2;
//   x^3 - d^3 = (x - d)(x^2 + xd + d^2)     both above 1 when x - d >= 2;
//   x^3 + d^3 = (x + d)(x^2 - xd + d^2)     the second is (x-d)^2 + xd, 1
//                                           only for x = d = 1 (the term 2);
//   4x^4 + d^4 = (2x^2 + 2xd + d^2)(2x^2 - 2xd + d^2)
//                                           the second is x^2 + (x-d)^2, 1
//                                           only for x = d = 1 (the term 5).
// A factor of 1 would leave the term whole (it may be prime), so such a
// term is never given one. A sum of squares has no such identity.
//
// k*b^r with r <= 2 is below 2^128; with r = 3 (the fourth powers only) it
// can pass it, and such a residue is left without a form: a form missed
// keeps terms, it never removes one wrongly.
#include "sequences/algebraic_factors.hpp"

#include <utility>

namespace {

using u128 = unsigned __int128;

// value^e, or false when it passes 2^128.
bool exact_power(uint64_t value, uint32_t e, u128& power) {
  u128 result = 1;
  for (uint32_t i = 0; i < e; ++i)
    if (__builtin_mul_overflow(result, static_cast<u128>(value), &result)) return false;
  power = result;
  return true;
}

// The e-th root of v when v is an e-th power (e >= 2), else 0 (v >= 1).
uint64_t exact_root(u128 v, uint32_t e) {
  uint64_t low = 1;
  uint64_t high = e == 2 ? UINT64_MAX : e == 3 ? (1ull << 43) : (1ull << 32);
  while (low <= high) {
    const uint64_t middle = low + (high - low) / 2;
    u128 power = 0;
    if (!exact_power(middle, e, power) || power > v) {
      high = middle - 1;
    } else if (power < v) {
      low = middle + 1;
    } else {
      return middle;
    }
  }
  return 0;
}

// k*b^r, or false when it passes 2^128.
bool scaled_k(uint64_t k, uint32_t b, uint32_t r, u128& value) {
  u128 result = k;
  for (uint32_t i = 0; i < r; ++i)
    if (__builtin_mul_overflow(result, static_cast<u128>(b), &result)) return false;
  value = result;
  return true;
}

// root*b^j, saturated at 2^100 (far above any d + 2 compared with).
u128 saturated_x(uint64_t root, uint32_t b, uint64_t j) {
  constexpr u128 cap = static_cast<u128>(1) << 100;
  u128 x = root;
  for (uint64_t i = 0; i < j && x < cap; ++i) x *= b;
  return x < cap ? x : cap;
}

std::string decimal(u128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

std::string algebraic_factor::text(uint32_t b) const {
  std::string out = "(";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += negative[i] ? '-' : '+';
    const power_term& part = parts[i];
    if (part.j == 0) {
      out += decimal(part.a);
      continue;
    }
    if (part.a != 1) out += decimal(part.a) + "*";
    out += std::to_string(b) + "^" + std::to_string(part.j);
  }
  return out + ")";
}

algebraic_forms::algebraic_forms(uint64_t k, uint32_t b, int64_t c) : b_(b) {
  const uint64_t abs_c = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  struct wanted {
    shape kind;
    uint32_t e;
    bool applies;
  };
  const wanted shapes[] = {{shape::SHAPE_SQUARE_MINUS, 2, c < 0},
                           {shape::SHAPE_CUBE_MINUS, 3, c < 0},
                           {shape::SHAPE_CUBE_PLUS, 3, c > 0},
                           {shape::SHAPE_AURIFEUILLIAN, 4, c > 0}};
  for (const wanted& w : shapes) {
    if (!w.applies) continue;
    const uint64_t d = exact_root(abs_c, w.e);
    if (d == 0) continue;
    for (uint32_t r = 0; r < w.e; ++r) {
      u128 value = 0;
      if (!scaled_k(k, b, r, value)) continue;
      if (w.kind == shape::SHAPE_AURIFEUILLIAN) {
        if (value % 4 != 0) continue;
        value /= 4;
      }
      const uint64_t root = exact_root(value, w.e);
      if (root != 0) forms_.push_back({w.kind, w.e, r, root, d});
    }
  }
}

bool algebraic_forms::factor_of(uint64_t n, algebraic_factor& factor) const {
  for (const form& f : forms_) {
    if (n % f.e != f.r) continue;
    const uint64_t j = (n - f.r) / f.e;
    const u128 x = saturated_x(f.root, b_, j);
    const u128 d = f.d;
    algebraic_factor found;
    switch (f.kind) {
      case shape::SHAPE_SQUARE_MINUS:
      case shape::SHAPE_CUBE_MINUS:
        if (x < d + 2) continue;
        if (j == 0) {
          found.parts = {{x - d, 0}};
        } else {
          found.parts = {{f.root, j}, {d, 0}};
        }
        found.negative = {false, true};
        break;
      case shape::SHAPE_CUBE_PLUS:
        if (x == 1 && d == 1) continue;
        if (j == 0) {
          found.parts = {{x + d, 0}};
        } else {
          found.parts = {{f.root, j}, {d, 0}};
        }
        found.negative = {false, false};
        break;
      case shape::SHAPE_AURIFEUILLIAN: {
        if (x == 1 && d == 1) continue;
        const u128 root = f.root;
        if (j == 0) {
          found.parts = {{2 * x * x - 2 * x * d + d * d, 0}};
        } else {
          found.parts = {{2 * root * root, 2 * j}, {2 * root * d, j}, {d * d, 0}};
        }
        found.negative = {false, true, false};
        break;
      }
    }
    found.negative.resize(found.parts.size());
    factor = std::move(found);
    return true;
  }
  return false;
}
