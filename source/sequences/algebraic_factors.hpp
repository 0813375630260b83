// The terms of one sequence k*b^n+c that factor by a polynomial identity
// into two factors above 1: a difference of squares, a sum or difference of
// cubes, or the Aurifeuillian 4x^4+d^4. Built once per sequence; a term's
// factor is then found from n alone, with no arithmetic on the term itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// a*b^j: the parts of a factor, written as a polynomial in b.
struct power_term {
  unsigned __int128 a = 0;
  uint64_t j = 0;
};

// A factor of a term: the sum of its parts, each added or subtracted.
struct algebraic_factor {
  std::vector<power_term> parts;
  std::vector<bool> negative;  // per part, after the first (which is added)

  // "(3*2^210-1)": the parts in order, a part with j = 0 as a number, a = 1
  // as "b^j"; parentheses around the whole.
  std::string text(uint32_t b) const;
};

class algebraic_forms {
 public:
  algebraic_forms(uint64_t k, uint32_t b, int64_t c);

  // Whether any term of the sequence can factor so.
  bool any() const { return !forms_.empty(); }
  // True, with factor set, when k*b^n+c has a factor from the forms that
  // lies strictly between 1 and the term; false otherwise (factor unchanged).
  bool factor_of(uint64_t n, algebraic_factor& factor) const;

 private:
  enum class shape { SHAPE_SQUARE_MINUS, SHAPE_CUBE_MINUS, SHAPE_CUBE_PLUS, SHAPE_AURIFEUILLIAN };
  // For the n = r (mod e): k*b^r = root^e (aurifeuillian, e = 4:
  // 4*root^4), so k*b^n = x^e with x = root*b^((n-r)/e); |c| = d^e.
  struct form {
    shape kind;
    uint32_t e;
    uint32_t r;
    uint64_t root;
    uint64_t d;
  };
  uint32_t b_;
  std::vector<form> forms_;
};
