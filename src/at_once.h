#ifndef TOLM_AT_ONCE_H_
#define TOLM_AT_ONCE_H_

#include <cstddef>
#include <functional>

// Runs a piece of the file layer's work for many files at once.

// Calls `each` with 0 to `count` - 1, some calls at the same time as
// others where the system allows (natively; one after another on
// Windows): `each` may only read and change what belongs to its own number,
// through the functions of this file layer that touch nothing else.
void at_once(std::size_t count, const std::function<void(std::size_t)>& each);

#endif  // TOLM_AT_ONCE_H_
