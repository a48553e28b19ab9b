#ifndef TOLM_FILE_REMOVE_WIN32_H_
#define TOLM_FILE_REMOVE_WIN32_H_

#include <windows.h>

#include <filesystem>

// Before the command processor walks the file or folder `top` (RD /S /Q,
// DEL), which would follow a link it meets (under Wine a Unix link, into
// the folder it points at): removes each link or junction at or below
// `top` as itself. True when none is left and everything there lies in the
// game folder where its path names it; false when a link stays (under
// Wine a Unix link, which cannot be removed as itself) or something could
// not be looked at. Nothing there is true.
bool clear_links_in_tree(const std::filesystem::path& top);

// Takes the read-only attribute off the open file, so that it can be
// removed. False when it stays.
bool clear_read_only(HANDLE handle, DWORD attributes);

// Removes the entry open as `handle` (with DELETE access) once the handle
// is closed: the file, the empty folder, or the link or junction itself.
bool delete_opened(HANDLE handle);

#endif  // TOLM_FILE_REMOVE_WIN32_H_
