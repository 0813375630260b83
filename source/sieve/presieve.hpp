// Pre-sieving of the mod-30 segment sieve: the multiples of the primes
// 7 .. presieve_max are cleared from a segment by ANDing precomputed
// patterns instead of being crossed out one by one. A pattern for a set of
// primes with product P repeats every P bytes (30P numbers); byte i of it
// has the bits of 30i + w whose number none of its primes divides. The
// patterns are built once per process and only read afterwards.
//
// The primes 7 .. presieve_max themselves lose their bits as well: a sieve
// whose segment holds them puts them back.
#pragma once

#include <cstdint>

inline constexpr uint32_t presieve_max = 163;

// Fills bytes [0, n) of segment, whose byte 0 stands for 30 * first_byte,
// with the AND of all patterns and, when carry is not null, of carry[0, n),
// which is then set to all ones.
void presieve(uint8_t* segment, uint64_t first_byte, uint32_t n, uint8_t* carry);
