// Two sieves at once, each on its own thread, through the public interface
// alone: 1396*5^n-1 for 1000 <= n <= 100000, sieved to p = 10^7, as
//
//     tolvane -n 1000 -N 100000 -P 1e7 '1396*5^n-1'
//
// sieves it. Each sieve writes its survivors as a native sieve file,
// two-sieves-1.out and two-sieves-2.out in the directory given (default: the
// current one), which match the command line's tolvane.out byte for byte.
// Prints the terms left in each sieve; exits 1 when the two differ.
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "tolvane/tolvane.hpp"

namespace {

struct outcome {
  unsigned long long terms = 0;
  std::string error;
};

void sieve_one(const std::string& file, outcome& result) {
  try {
    tolvane::sieve sieve;
    sieve.add_sequence("1396*5^n-1");
    sieve.set_n_range(1000, 100000);
    sieve.run(3, 10000000);
    result.terms = sieve.terms_remaining();
    sieve.write_file(file, tolvane::file_format::native);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? std::string(argv[1]) + "/" : "";
  outcome first, second;
  std::thread one(sieve_one, directory + "two-sieves-1.out", std::ref(first));
  std::thread two(sieve_one, directory + "two-sieves-2.out", std::ref(second));
  one.join();
  two.join();
  for (const outcome* o : {&first, &second}) {
    if (!o->error.empty()) {
      std::fprintf(stderr, "ERROR: %s\n", o->error.c_str());
      return 1;
    }
  }
  std::printf("tolvane %.*s: %llu and %llu terms remain.\n", static_cast<int>(tolvane::version().size()),
              tolvane::version().data(), first.terms, second.terms);
  return first.terms == second.terms ? 0 : 1;
}
