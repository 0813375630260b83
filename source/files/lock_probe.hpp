// Whether another run holds the lock of a file (files/file_lock), found
// without taking the lock, making the lock file or writing anything: what a
// report of who is running looks at.
#pragma once

#include <string>

// True when "<path>.lock" exists and an open lock of another open file
// description (another run) holds it.
bool lock_held_elsewhere(const std::string& path);
