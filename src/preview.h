#ifndef TOLM_PREVIEW_H_
#define TOLM_PREVIEW_H_

#include <string>

#include "choices.h"
#include "command_line.h"

// TOLM preview: what an install with the request's choices would do here,
// planned by the install's own steps and copy plans with nothing carried
// out; changes nothing, not even TOLMBack. Returns the exit status.
int run_preview(const Request& request);

// The one line that stops a scripted install or a preview with these
// (checked) choices before anything changes: a folder of the archive that
// a copy line of theirs copies from is missing or holds no file, or a file
// it copies is missing. Empty when every source is there.
std::string missing_sources_line(const Choices& choices);

#endif  // TOLM_PREVIEW_H_
