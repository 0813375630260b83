// The prime filter pair: none until -M or the filter classes set it.
#include "sieve/prime_filter.hpp"

prime_filter process_prime_filter;
