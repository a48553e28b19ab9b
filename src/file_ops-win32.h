#ifndef TOLM_FILE_OPS_WIN32_H_
#define TOLM_FILE_OPS_WIN32_H_

#include <windows.h>

#include <filesystem>

// What the Windows build's other platform files share with its file layer.

// True when the open `file`, opened for `path` without following a link at
// its end (FILE_FLAG_OPEN_REPARSE_POINT), is a regular file of the game
// folder at `path` itself: no link or junction (under Wine no Unix link,
// which opens as what it points at), no device or pipe, and inside
// TOLMBack no link anywhere on its way.
bool is_file_in_place(HANDLE file, const std::filesystem::path& path);

// Before the command processor walks the file or folder `top` (RD /S /Q,
// DEL), which would follow a link it meets (under Wine a Unix link, into
// the folder it points at): removes each link or junction at or below
// `top` as itself. True when none is left and everything there lies in the
// game folder where its path names it; false when a link stays (under
// Wine a Unix link, which cannot be removed as itself) or something could
// not be looked at. Nothing there is true.
bool clear_links_in_tree(const std::filesystem::path& top);

#endif  // TOLM_FILE_OPS_WIN32_H_
