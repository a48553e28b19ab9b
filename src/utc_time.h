#ifndef TOLM_UTC_TIME_H_
#define TOLM_UTC_TIME_H_

#include <string>

// The time now in UTC, as the record and the log for support write it:
// "2026-12-24T12:38:25Z" (empty should the system not tell).
std::string utc_now();

#endif  // TOLM_UTC_TIME_H_
