// What only the Windows build shows: its starter run by the real command
// processor, and Windows' own ways with letter case, read-only files and
// line breaks.

#include <gtest/gtest.h>
