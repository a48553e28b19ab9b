/*
 * Builds a complete game folder on disk for tests, with bytes derived from names, numbers and
 * fixed formulas, so that the same sizes give the same folder. A small table of archive folders
 * and file names is laid out first, and numbered item, critter and sound files are added under
 * names the table doesn't use. Files of other mods come last, because their names and sizes are
 * read back from the archive folders already on disk. The same content functions serve the layout
 * and the tests' expected values.
 */
#include "sample_game.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "dialogue_texts.h"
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

// `entry_line` comes without a line break, which is added here. The other lines repeat
// kSampleDdrawIni, so a change to one text must be made in the other too.
std::string sample_ddraw_ini_with_entry(std::string_view entry_line) {
  return ";sfall configuration\r\n"
         "[Main]\r\n"
         "\r\n"
         ";This line added by TOLM!\r\n" +
         std::string(entry_line) +
         "\r\n"
         "\r\n"
         "UseCommandLine=0\r\n"
         "SkipOpeningMovies=1\r\n"
         "\r\n"
         "[Sound]\r\n"
         "NumSoundBuffers=4\r\n";
}

// Built on first use, so it is ready even for a caller that runs during static initialization. The
// std::less<> comparator lets find() take a string_view without making a std::string.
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

// An unknown folder gives a shared empty list, not an error, so a misspelt name looks like a
// folder without files. The reference stays valid until the program ends.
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
  return sample_exe_bytes(kSampleExeSize);
}

// A size below kSampleExeSize, 0 included, is raised to it, so that the offsets patched_exe_bytes
// writes to exist.
std::string sample_exe_bytes(std::size_t size) {
  std::string bytes(std::max(size, kSampleExeSize), '\x90');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // A letter every 97 bytes breaks up the 0x90 filler, starting with 'C' at 2 and 'V' at 99, so
  // shifted or lost data shows in a comparison.
  for (std::size_t i = 2; i < bytes.size(); i += 97)
    bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

// `exe` must be longer than 430084 bytes, as the indexing is unchecked. In the sample's bytes all
// four offsets hold the filler 0x90, so each write is a real change.
std::string patched_exe_bytes(std::string exe) {
  exe[430034] = '\x04';
  exe[430054] = '\x05';
  exe[430069] = '\x04';
  exe[430084] = '\x05';
  return exe;
}

void make_sample_game(const fs::path& dir) {
  make_sample_game(dir, SampleSize{});
}

std::string sample_ddraw_ini(std::size_t bytes) {
  // The small text is 99 bytes long. A request for 100 to 151 bytes gets the 151-byte text with
  // the entry and no further section.
  if (bytes <= kSampleDdrawIni.size())
    return std::string(kSampleDdrawIni);
  std::string ini = sample_ddraw_ini_with_entry("ExtraCRC=0xe348e17f");
  for (std::size_t section = 1; ini.size() < bytes; ++section) {
    std::string name = std::to_string(section);
    ini += "\r\n[Section" + name + "]\r\n";
    ini += ";Settings of section " + name + ", set to 0 to turn one off\r\n";
    // The size is checked before each whole line, so the text ends on a line break and may run a
    // little past `bytes`.
    for (int key = 0; key < 20 && ini.size() < bytes; ++key) {
      ini += "Setting" + std::to_string(key) + "=" +
             std::to_string((section * 7 + key) % 1000) + "\r\n";
    }
  }
  return ini;
}

// A file name of the archive's kind: eight digits and the extension.
static std::string numbered_name(std::size_t number, std::string_view ext) {
  std::string digits = std::to_string(number);
  // The min() keeps the unsigned subtraction from wrapping: 1000 becomes "00001000", and a number
  // of more than eight digits is kept whole, without padding.
  return std::string(8 - std::min<std::size_t>(8, digits.size()), '0') +
         digits + std::string(ext);
}

// The sample's header line for the file, then bytes of the file's own
// pattern up to `size`.
static std::string sized_contents(std::string_view folder,
                                  std::string_view name,
                                  std::size_t size) {
  // The header is never cut, so a `size` below its length gives the header alone. `name` must not
  // be empty, since its last character goes into the seed.
  std::string bytes = sample_contents(folder, name);
  std::size_t seed = bytes.size() * 131 + name.back();
  for (std::size_t i = bytes.size(); i < size; ++i)
    bytes += static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

static void write_sized(const fs::path& dir,
                        std::string_view folder,
                        const std::string& name,
                        std::size_t size) {
  write_file(dir / folder / name, sized_contents(folder, name, size));
}

// Item files 100 to 600 bytes long, spread without a visible pattern.
static std::size_t item_size(std::size_t number) {
  // 7919 and 501 share no factor, so 501 numbers in a row give each size from 100 to 600 once: 0
  // gives 100, 1 gives 504, 2 gives 407.
  return 100 + (number * 7919) % 501;
}

static void add_item_files(const fs::path& dir, std::size_t count) {
  // Above every number in the small sample's item folders (the highest is 522), so no file of it
  // is overwritten.
  static constexpr std::size_t kFirstItem = 1000;
  // The category folders, numbered in the order listed; the folders of one
  // category hold the same names.
  struct Folder {
    std::string_view folder;
    std::size_t group;
  };
  std::vector<Folder> folders;
  for (std::size_t c = 0; c < kCategories.size(); ++c) {
    for (const std::string& folder : kCategories[c].folders)
      folders.push_back({folder, c});
  }
  const std::size_t kGroups = kCategories.size();
  const std::size_t kFolders = folders.size();
  std::size_t whole_set = count / 2;
  for (std::size_t i = 0; i < whole_set; ++i) {
    write_sized(dir, "waa/all", numbered_name(kFirstItem + i, ".PRO"),
                item_size(i));
  }
  std::size_t spread = count - whole_set;
  for (std::size_t f = 0; f < kFolders; ++f) {
    // The first folders take one file more until the remainder is used up: 10 files over 4 folders
    // would go 3, 3, 2, 2.
    std::size_t in_folder = spread / kFolders + (f < spread % kFolders);
    const Folder& category = folders[f];
    for (std::size_t k = 0; k < in_folder; ++k) {
      // Stepping by the number of categories keeps their names apart: with ten categories, group 3
      // would get 1003, 1013, 1023. Adding `f` to the size's number below makes files of one name
      // differ in size between neighbouring folders.
      std::size_t number = kFirstItem + k * kGroups + category.group;
      write_sized(dir, category.folder, numbered_name(number, ".PRO"),
                  item_size(number + f));
    }
  }
}

static void add_critter_files(const fs::path& dir, std::size_t count) {
  static constexpr std::size_t kFirstCritter = 100;
  // 1500 files give 1000 common ones, numbered 100 to 1099, and 500 variants.
  std::size_t common = count * 2 / 3;
  std::size_t variant = count - common;
  for (std::size_t i = 0; i < common; ++i) {
    std::size_t number = kFirstCritter + i;
    write_sized(dir, "critters/base", numbered_name(number, ".PRO"),
                item_size(number));
  }
  for (std::size_t i = 0; i < variant; ++i) {
    // This comes to 100 + 2 * i, alternating between the folders: 100 to dravek, 102 to megamod,
    // 104 to dravek. The variants thus reuse every second common name, and `number + 1` gives them
    // another size than the common file.
    std::size_t number = kFirstCritter + i / 2 * 4 + i % 2 * 2;
    write_sized(dir, i % 2 ? "critters/megamod" : "critters/dravek",
                numbered_name(number, ".PRO"), item_size(number + 1));
  }
}

static void add_sound_files(const fs::path& dir,
                            std::size_t count,
                            std::size_t bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    // Dropping three digits keeps the name at eight characters, as in "SFX00007.ACM". Only five
    // digits remain, so from 100000 files on names would repeat.
    std::string name = "SFX" + numbered_name(i, ".ACM").substr(3);
    write_sized(dir, "sounds/sound/sfx", name, bytes);
  }
}

// The game folders the main job copies into, each with the archive folders
// it copies from there.
static constexpr struct {
  std::string_view game_folder;
  std::string_view archive_folders[2];
} kMainJobCopies[] = {
    {"data/proto/items", {"waa/all", "waa/anims"}},
    {"data/proto/critters", {"critters/base", "critters/dravek"}},
    {"data/sound/sfx", {"sounds/sound/sfx", ""}},
};

// Clears the write bits alone and leaves the other permissions. It has to follow the writing of
// the file, which a read-only file could refuse.
static void make_read_only(const fs::path& file) {
  fs::permissions(
      file,
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
}

// Files of other mods where the main job will copy, laid out after the
// archive, whose files give the names and sizes.
static void add_other_mod_files(const fs::path& dir, std::size_t count) {
  if (count == 0)
    return;
  // Each game file the main job writes, with an archive file of its name.
  std::vector<std::pair<std::string, fs::path>> targets;
  for (const auto& copy : kMainJobCopies) {
    // The map removes duplicate names and sorts them, as directory order is unspecified. Where two
    // folders hold a name, the later one gives the source: 00000143.PRO takes its size from
    // "waa/anims".
    std::map<std::string, fs::path> names;
    for (std::string_view folder : copy.archive_folders) {
      if (folder.empty())
        continue;
      for (const fs::directory_entry& entry :
           fs::directory_iterator(dir / folder))
        names[entry.path().filename().string()] = entry.path();
    }
    for (const auto& [name, source] : names)
      targets.emplace_back(std::string(copy.game_folder) + "/" + name, source);
    // One file of another mod that no copy touches.
    std::string untouched =
        copy.game_folder == "data/sound/sfx" ? "OTHERMOD.ACM" : "OTHERMOD.PRO";
    std::string path = std::string(copy.game_folder) + "/" + untouched;
    fs::path file = dir / path;
    write_file(file, sized_contents("other mod", path, 300));
    if (copy.game_folder == "data/proto/critters")
      make_read_only(file);
  }
  // With no more files than targets, the index below never picks a target twice.
  count = std::min(count, targets.size());
  for (std::size_t i = 0; i < count; ++i) {
    // For 7 files over the small sample's 13 targets the indices are 0, 1, 3, 5, 7, 9 and 11. The
    // third and sixth of them, 3 and 9, become read-only.
    const auto& [path, source] = targets[i * targets.size() / count];
    fs::path file = dir / path;
    write_file(file,
               sized_contents("other mod", path,
                              static_cast<std::size_t>(fs::file_size(source))));
    if (i % 3 == 2)
      make_read_only(file);
  }
}

void make_sample_game(const fs::path& dir, const SampleSize& size) {
  fs::create_directories(dir);
  write_file(dir / "Fallout2.exe", sample_exe_bytes(size.exe_bytes));
  write_file(dir / "ddraw.ini", sample_ddraw_ini(size.ddraw_ini_bytes));
  write_file(dir / "fallout2.tolm",
             "TOLM " + std::string(kExpectedVersion) + "\r\n");
  for (const auto& [folder, names] : sample_tree()) {
    for (const std::string& name : names)
      write_file(dir / folder / name, sample_contents(folder, name));
  }
  add_item_files(dir, size.item_files);
  add_critter_files(dir, size.critter_files);
  add_sound_files(dir, size.sound_files, size.sound_file_bytes);
  // Must stay last: it lists the archive folders, and files added after it would not be among its
  // targets.
  add_other_mod_files(dir, size.other_mod_files);
}
