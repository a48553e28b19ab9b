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

// The sample's ddraw.ini as the installer leaves it with `entry_line` below
// its [Main] line, Windows line breaks kept.
std::string sample_ddraw_ini_with_entry(std::string_view entry_line);

// The file names in one archive folder of the sample.
const std::vector<std::string>& sample_file_names(std::string_view folder);

// The contents of a sample archive file.
std::string sample_contents(std::string_view folder, std::string_view name);

// The stand-in executable's bytes before any patch.
std::string sample_exe_bytes();

// `exe` with the attack cost patch's four bytes written into it.
std::string patched_exe_bytes(std::string exe = sample_exe_bytes());

// Lays out the sample game in `dir` (which may exist and be empty).
void make_sample_game(const std::filesystem::path& dir);

// How large a sample to lay out. Every count is a number of files added to
// the small sample above (whose files stay as they are); the default adds
// nothing, which is the small sample the tests use.
struct SampleSize {
  // Item files: half as the whole set in "waa/all", half spread over the
  // category folders (the two ammo and the two energy variants hold the
  // same names). Each is 100 to 600 bytes.
  std::size_t item_files = 0;
  // Critter files over "critters/base", "critters/dravek" and
  // "critters/megamod" (two thirds in the common set).
  std::size_t critter_files = 0;
  // Sound files in "sounds/sound/sfx" of `sound_file_bytes` each.
  std::size_t sound_files = 0;
  std::size_t sound_file_bytes = 0;
  // Sizes of Fallout2.exe and ddraw.ini; 0 keeps the small sample's.
  std::size_t exe_bytes = 0;
  std::size_t ddraw_ini_bytes = 0;
  // Files of other mods laid into the game's "data/proto/items",
  // "data/proto/critters" and "data/sound/sfx" before the install, each
  // under the name of a file the main job (everything, Dravek's critters,
  // the animation files, the sounds) copies there, so each is overwritten;
  // spread evenly over those files. Every third is read-only. Each holds
  // bytes of its own, as large as the archive's file of its name. With any
  // of them, each of the three folders also gets one file of another mod
  // that no copy touches ("OTHERMOD.PRO" or "OTHERMOD.ACM"), read-only in
  // the critter folder.
  std::size_t other_mod_files = 0;
};

// A realistic archive over a real game folder, for the benchmark.
inline constexpr SampleSize kLargeSample = {
    .item_files = 3000,
    .critter_files = 1500,
    .sound_files = 200,
    .sound_file_bytes = 60 * 1024,
    .exe_bytes = 1200 * 1024,
    .ddraw_ini_bytes = 40 * 1024,
};

// Seven of the 13 files the typical run writes are another mod's before
// it, so that the install saves originals in TOLMBack (data\proto\items
// 00000001, 00000016, 00000143 (read-only) and 00000287,
// data\proto\critters 00000001 and 00000003 (read-only), data\sound\sfx
// WAE1XXX1.ACM), beside one untouched file in each folder.
inline constexpr SampleSize kOverOtherMods = {.other_mod_files = 7};

// A ddraw.ini of about `bytes` bytes (never less than the small sample's)
// with CRLF line breaks: the small sample's sections, an entry of an
// earlier run below "[Main]", then settings and comment lines of further
// sections.
std::string sample_ddraw_ini(std::size_t bytes);

// The stand-in executable's bytes for a file of `size` bytes (at least
// kSampleExeSize).
std::string sample_exe_bytes(std::size_t size);

// Lays out a sample game of the given size in `dir`.
void make_sample_game(const std::filesystem::path& dir, const SampleSize& size);

#endif  // TOLM_TESTS_SAMPLE_GAME_H_
