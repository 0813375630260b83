// Every file write of a save, in one place. A save records a prime p from
// which sieving resumes, so every prime below p is done: the factors file is
// synced first, once per save, so that no factor below p can be lost to a
// crash after the record says p; then the record itself is written.
//
// With --checkpoint and --factors the record is "checkpoint.txt" (and the
// factors file); the final save writes the sieve files asked for (none by
// default) and then the checkpoint once more, saying the range is complete,
// so that the record of how far the sieve got is never deleted (a work
// unit's done record takes its place instead). Otherwise the record is the
// sieve files, each replacing the old one whole, after which a checkpoint
// left from before is deleted (only when every file of the save is in place:
// until then the old sieve files are the record, and a checkpoint the save
// could not supersede stays for the reader to weigh against them). No
// checkpoint is written in that mode: one written before the sieve files
// would, should the process die before they are in place, claim a prime the
// files it resumes from were never sieved to.
#pragma once

#include <cstdint>

#include "files/save_outcome.hpp"
#include "run/sieve_run.hpp"

// The sieve files of every format the options ask for: the final save, and
// every save of a run that keeps its record in them.
save_outcome save_sieve_files(sieve_run& run, uint64_t p);
// A save before pmax (periodic, or at an early stop): the checkpoint with
// --checkpoint and --factors, the sieve files otherwise.
save_outcome save_progress(sieve_run& run, uint64_t p);
