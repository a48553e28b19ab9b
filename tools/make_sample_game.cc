// tolm_make_sample FOLDER [--large[=N]] [--other-mods=N|every]: lays out a
// sample game folder with the mod's archive extracted into it, the same one
// the tests use; with --large, a realistic archive for the benchmark (=N:
// N times as many item, critter and sound files); with --other-mods, N files
// of other mods where the main job copies, or one at every name it writes.

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string_view>

#include "sample_game.h"

// Reads the whole of `text` as a count of at least 1.
static bool read_count(std::string_view text, std::size_t& count) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, count);
  return error == std::errc() && stop == end && count > 0;
}

static bool read_options(int argc, char** argv, SampleSize& size) {
  for (int i = 2; i < argc; ++i) {
    std::string_view option = argv[i];
    std::size_t count = 1;
    if (option == "--large" ||
        (option.starts_with("--large=") &&
         read_count(option.substr(std::string_view("--large=").size()),
                    count))) {
      size.item_files = kLargeSample.item_files * count;
      size.critter_files = kLargeSample.critter_files * count;
      size.sound_files = kLargeSample.sound_files * count;
      size.sound_file_bytes = kLargeSample.sound_file_bytes;
      size.exe_bytes = kLargeSample.exe_bytes;
      size.ddraw_ini_bytes = kLargeSample.ddraw_ini_bytes;
    } else if (option == "--other-mods=every") {
      size.other_mod_files = std::numeric_limits<std::size_t>::max();
    } else if (option.starts_with("--other-mods=") &&
               read_count(
                   option.substr(std::string_view("--other-mods=").size()),
                   count)) {
      size.other_mod_files = count;
    } else {
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  SampleSize size;
  // A folder named like an option ("--help") is a slip, never a folder.
  if (argc < 2 || std::string_view(argv[1]).starts_with("-") ||
      !read_options(argc, argv, size)) {
    std::cerr << "usage: tolm_make_sample FOLDER [--large[=N]] "
                 "[--other-mods=N|every]\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::error_code ec;
  if (std::filesystem::exists(folder, ec) &&
      !std::filesystem::is_empty(folder, ec)) {
    std::cerr << "tolm_make_sample: " << folder.string()
              << " is not empty; remove it first\n";
    return 1;
  }
  make_sample_game(folder, size);
  return 0;
}
