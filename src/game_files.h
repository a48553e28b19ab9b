#ifndef TOLM_GAME_FILES_H_
#define TOLM_GAME_FILES_H_

#include <string_view>

#include "file_read.h"
#include "paths.h"

// The game's own files that the installer looks for or changes, by the
// names the installer gives them, and what it says when they are not
// where it runs.

inline constexpr std::string_view kGameExe = "Fallout2.exe";

// Whether the game is here for the installer to start: only a file (or a
// link to one) that opens is the game; anything else of that name, such as
// a FIFO that would hold the open up, is not even opened.
inline bool game_exe_opens() {
  return readable_file(game_path(kGameExe)) == Readable::yes;
}

// When the installer is not run from the game's folder.
inline constexpr std::string_view kExtractLines[] = {
    "Please extract the contents of the TOLM archive",
    "to the folder where Fallout2.exe is located!"};

// When another installer holds the game folder's lock.
inline constexpr std::string_view kOtherInstallerLine =
    "Another TOLM installer is running in this folder, so this one stops "
    "here.";

#endif  // TOLM_GAME_FILES_H_
