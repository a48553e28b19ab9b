#ifndef TOLM_PATHS_H_
#define TOLM_PATHS_H_

#include <filesystem>
#include <string_view>

// Maps a Windows path relative to the game's folder ("data\proto\items",
// "Fallout2.exe") to the path to open. On Windows names already match
// without regard to letter case; elsewhere each component without an exact
// match is resolved to the existing entry that differs from it only in ASCII
// letter case, and a component that does not exist keeps its spelling.
std::filesystem::path game_path(std::string_view windows_path);

#endif  // TOLM_PATHS_H_
