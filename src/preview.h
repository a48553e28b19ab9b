#ifndef TOLM_PREVIEW_H_
#define TOLM_PREVIEW_H_

#include "command_line.h"

// TOLM preview: what an install with the request's choices would do here,
// planned by the install's own steps and copy plans with nothing carried
// out; changes nothing, not even TOLMBack. Returns the exit status.
int run_preview(const Request& request);

#endif  // TOLM_PREVIEW_H_
