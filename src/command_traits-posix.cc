#include "command_traits.h"

// The built-in command layer (commands-posix.cc).

// Each copy puts a new file in its target's place: written beside it and
// renamed over, or, over the installer's own file where nothing was before,
// made anew in its place.
const bool kCopiesReplaceFiles = true;

// A target that is a symbolic link is replaced by the new file, never
// written through: the link may point into another mod's files.
const bool kCopiesReplaceLinks = true;

// The built-in XCOPY copies the files the copy plan lists, which leaves
// out every name that could not exist on Windows.
const bool kCopiesOddNames = false;
