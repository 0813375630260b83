// The plan of a sieve split into work units, and the names of their files.
// A sieve file SIEVE split into units has the directory SIEVE.units holding
// "manifest" (the plan: unit I sieves the primes FIRST <= p <= LAST, the
// units contiguous and in order), "sieve" (the sieve file as it was split,
// which every unit sieves and the merge checks lines against), and per unit
// I the files I.factors, I.checkpoint, I.log and I.done (the record that the
// unit is complete: files/unit_done_record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/messages.hpp"

struct work_unit {
  uint64_t first = 0;
  uint64_t last = 0;
};

struct work_unit_plan {
  uint64_t first = 0;  // the plan's prime range
  uint64_t last = 0;
  std::vector<work_unit> units;
};

std::string units_directory(const std::string& sieve_path);
std::string plan_manifest_path(const std::string& directory);
std::string plan_sieve_path(const std::string& directory);
// directory/I.suffix, suffix one of "factors", "checkpoint", "log", "done".
std::string unit_file_path(const std::string& directory, uint32_t unit, const char* suffix);

// The manifest's text, and its reading: false when there is no manifest;
// a manifest that cannot be read, or does not hold a plan of contiguous
// units, is fatal with its line.
std::string plan_manifest_text(const work_unit_plan& plan);
bool read_plan_manifest(const std::string& directory, work_unit_plan& plan);

// The plan's identity, which done records name: the FNV-1a hash
// (files/file_digest) of the manifest's bytes followed by those of the
// sieve as split. A plan split again, or either file changed, has another.
uint64_t plan_identity(const std::string& directory);

// Whether path is a sieve file of the native format (first content line
// "pmin=..."); the units and the merge read and write that format only.
bool is_native_sieve_file(const std::string& path);
