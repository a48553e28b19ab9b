// tolm_make_sample FOLDER [--large]: lays out a sample game folder with the
// mod's archive extracted into it, the same one the tests use; with
// --large, a realistic archive for the benchmark.

#include <filesystem>
#include <iostream>
#include <string_view>

#include "sample_game.h"

int main(int argc, char** argv) {
  bool large = argc == 3 && std::string_view(argv[2]) == "--large";
  // A folder named like an option ("--help") is a slip, never a folder.
  if ((argc != 2 && !large) || std::string_view(argv[1]).starts_with("-")) {
    std::cerr << "usage: tolm_make_sample FOLDER [--large]\n";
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
  make_sample_game(folder, large ? kLargeSample : SampleSize{});
  return 0;
}
