#include "command_traits.h"

// The system's command processor (commands-win32.cc).

// Windows' XCOPY writes into an existing target.
const bool kCopiesReplaceFiles = false;

// Windows' XCOPY writes through a link into the file it points at.
const bool kCopiesReplaceLinks = false;

// XCOPY copies whatever "*.*" finds: under Wine that may be a Linux name
// that could not exist on Windows.
const bool kCopiesOddNames = true;
