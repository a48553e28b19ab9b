#ifndef TOLM_UNDO_FOLDER_H_
#define TOLM_UNDO_FOLDER_H_

#include <string_view>

// The folder of the game folder in which the installer keeps its undo
// record, its lock and the originals it saved: only the installer writes
// there, so the file layer follows no link in it.
inline constexpr std::string_view kUndoFolder = "TOLMBack";

#endif  // TOLM_UNDO_FOLDER_H_
