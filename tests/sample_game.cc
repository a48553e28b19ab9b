#include "sample_game.h"

#include <map>

#include "scratch_dir.h"

namespace fs = std::filesystem;

const std::string_view kSampleDdrawIni =
    ";sfall configuration\r\n"
    "[Main]\r\n"
    "UseCommandLine=0\r\n"
    "SkipOpeningMovies=1\r\n"
    "\r\n"
    "[Sound]\r\n"
    "NumSoundBuffers=4\r\n";

static const std::map<std::string, std::vector<std::string>, std::less<>>&
sample_tree() {
  static const std::map<std::string, std::vector<std::string>, std::less<>>
      tree = {
          {"waa/all",
           {"00000001.PRO", "00000016.PRO", "00000017.PRO", "00000143.PRO",
            "00000239.PRO"}},
          {"waa/ammo/rare", {"00000029.PRO", "00000030.PRO"}},
          {"waa/ammo/normal", {"00000029.PRO", "00000030.PRO"}},
          {"waa/armor", {"00000001.PRO", "00000017.PRO"}},
          {"waa/bigguns", {"00000011.PRO"}},
          {"waa/energy/normal", {"00000016.PRO", "00000022.PRO"}},
          {"waa/energy/ewa", {"00000016.PRO", "00000022.PRO"}},
          {"waa/grenades", {"00000025.PRO"}},
          {"waa/lowtech", {"00000004.PRO", "00000522.PRO"}},
          {"waa/pistols", {"00000008.PRO"}},
          {"waa/rifles", {"00000143.PRO", "00000287.PRO"}},
          {"waa/shotguns", {"00000094.PRO"}},
          {"waa/smgs", {"00000009.PRO"}},
          {"waa/anims", {"00000143.PRO", "00000287.PRO", "00000522.PRO"}},
          {"critters/base", {"00000001.PRO", "00000002.PRO", "00000003.PRO"}},
          {"critters/dravek", {"00000002.PRO", "00000004.PRO"}},
          {"critters/megamod", {"00000002.PRO", "00000005.PRO"}},
          {"sounds/sound/sfx", {"WAE1XXX1.ACM", "WAE1XXX2.ACM"}},
      };
  return tree;
}

const std::vector<std::string>& sample_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> result;
    for (const auto& [folder, names] : sample_tree())
      result.push_back(folder);
    return result;
  }();
  return folders;
}

const std::vector<std::string>& sample_file_names(std::string_view folder) {
  static const std::vector<std::string> none;
  auto it = sample_tree().find(folder);
  return it == sample_tree().end() ? none : it->second;
}

std::string sample_contents(std::string_view folder, std::string_view name) {
  return "TOLM sample file " + std::string(folder) + "/" + std::string(name) +
         "\n";
}

std::string sample_exe_bytes() {
  std::string bytes(kSampleExeSize, '\x90');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (std::size_t i = 2; i < bytes.size(); i += 97)
    bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

std::string patched_exe_bytes(std::string exe) {
  exe[430034] = '\x04';
  exe[430054] = '\x05';
  exe[430069] = '\x04';
  exe[430084] = '\x05';
  return exe;
}

void make_sample_game(const fs::path& dir) {
  fs::create_directories(dir);
  write_file(dir / "Fallout2.exe", sample_exe_bytes());
  write_file(dir / "ddraw.ini", kSampleDdrawIni);
  write_file(dir / "fallout2.tolm", "TOLM 2.1c\r\n");
  for (const auto& [folder, names] : sample_tree()) {
    for (const std::string& name : names)
      write_file(dir / folder / name, sample_contents(folder, name));
  }
}
