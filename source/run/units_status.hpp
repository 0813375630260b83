// How a campaign of work units stands, read from SIEVE.units/ without
// writing anything: per unit its state (pending, running, partly done, done,
// damaged), its p, share done and factors filed; for the campaign the same
// summed, SIEVE's pmin and, where it can be had, the time left. As lines of
// text, or as one JSON object on one line for dashboards; the caller prints
// it whatever the verbosity.
#pragma once

#include <string>

std::string units_status_text(const std::string& sieve, bool json);
