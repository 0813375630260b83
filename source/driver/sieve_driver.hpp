// One whole sieve over the prime range: set-up, the small-prime phase, the
// re-split, the 64-bit phase, and the final report and files.
#pragma once

// False when the final files could not all be saved (the report said so).
bool run_sieve();
