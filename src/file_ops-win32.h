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

#endif  // TOLM_FILE_OPS_WIN32_H_
