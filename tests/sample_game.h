#ifndef TOLM_TESTS_SAMPLE_GAME_H_
#define TOLM_TESTS_SAMPLE_GAME_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A sample game folder with the mod's archive extracted into it: a
// stand-in Fallout2.exe, the archive folders "waa", "critters" and
// "sounds" with a few files each, the marker file "fallout2.tolm" and a
// ddraw.ini with a [Main] section and Windows line breaks. Files of
// different archive folders have different contents, also where two
// folders hold files of the same name (the ammo and energy variants), so a
// copy from the wrong folder shows.

// Size of the stand-in Fallout2.exe: room for the patch and a little more.
inline constexpr std::size_t kSampleExeSize = 0x69100;

// The sample's ddraw.ini, with its CRLF line breaks.
extern const std::string_view kSampleDdrawIni;

// The archive folders, with the slash as separator ("waa/energy/ewa").
const std::vector<std::string>& sample_folders();

// The file names in one archive folder of the sample.
const std::vector<std::string>& sample_file_names(std::string_view folder);

// The contents of a sample archive file.
std::string sample_contents(std::string_view folder, std::string_view name);

// The stand-in executable's bytes before any patch.
std::string sample_exe_bytes();

// `exe` with the attack cost patch's four bytes written into it.
std::string patched_exe_bytes(std::string exe);

// Lays out the sample game in `dir` (which may exist and be empty).
void make_sample_game(const std::filesystem::path& dir);

#endif  // TOLM_TESTS_SAMPLE_GAME_H_
