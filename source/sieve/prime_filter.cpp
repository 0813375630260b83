// The process-wide prime filter pair: none until -M or the filter classes set it.
#include "sieve/prime_filter.hpp"

uint32_t filter_modulus = 0;
bit_array filter_residues;
