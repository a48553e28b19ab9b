// tolm_bench_floor [--no-fingerprints]: the least the main job needs on
// this file system, run in the game folder, for the benchmark to measure
// the installer against. It does the job of bench/shell_job.sh (everything,
// Dravek's critters, the animation files, the patch, the sounds, then the
// archive removed) the way the installer must at the least to keep its
// undo record:
//
// - per copy line: the source folder and the target folder listed once
//   each (a table of names without regard to letter case), the record's
//   lines for the files appended, each original that a copy will replace
//   linked into TOLMBack/1 under its path, one fdatasync of the record;
// - per file: the source opened, the target created (O_EXCL, after an
//   unlink where it was there), the bytes copied through a 128 KB buffer
//   with their XXH3 fingerprint taken as they pass (or by copy_file_range
//   without fingerprints, with --no-fingerprints), the time set, both
//   closed, and a line saying the copy was done.
//
// It is a measuring stick, never part of the installer: it takes the
// sample's layout for granted and stops at the first failure.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

static constexpr std::size_t kBufferBytes = 128 * 1024;
static constexpr char kRecordPath[] = "TOLMBack/record";
static constexpr char kBackupFolder[] = "TOLMBack/1";

// The attack cost patch: offsets into Fallout2.exe and their new bytes.
struct PatchByte {
  off_t offset;
  unsigned char value;
};
static constexpr PatchByte kPatch[] = {
    {430034, 4}, {430054, 5}, {430069, 4}, {430084, 5}};

static constexpr char kMarker[] = ";This line added by TOLM!";
static constexpr char kEntry[] = "ExtraCRC=0xe75aa121";
static constexpr const char* kKnownEntries[] = {
    "ExtraCRC=0xe348e17f", "ExtraCRC=0xe75aa121", "ExtraCRC=0xeb26b9d7"};

static bool fingerprints = true;

[[noreturn]] static void fail(const std::string& what) {
  std::fprintf(stderr, "tolm_bench_floor: %s: %s\n", what.c_str(),
               std::strerror(errno));
  _exit(1);
}

static std::string folded(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// One folder's entries, found by their names in any letter case.
struct Entry {
  std::string name;
  bool is_folder = false;
};
struct Listing {
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> by_folded;
};

// Every folder listed so far, by its path; each is listed once and then
// kept up to date with what the job creates in it.
static std::unordered_map<std::string, Listing> listings;

static Listing& listing_of(const std::string& folder) {
  auto found = listings.find(folder);
  if (found != listings.end())
    return found->second;
  Listing& listing = listings[folder];
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT)
      return listing;
    fail("list " + folder);
  }
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        fail("look at " + folder + "/" + entry->d_name);
      is_folder = S_ISDIR(st.st_mode);
    }
    listing.by_folded[folded(name)] = listing.entries.size();
    listing.entries.push_back({std::string(name), is_folder});
  }
  closedir(dir);
  return listing;
}

static void add_to_listing(const std::string& folder,
                           const std::string& name,
                           bool is_folder) {
  Listing& listing = listing_of(folder);
  if (listing.by_folded.emplace(folded(name), listing.entries.size()).second)
    listing.entries.push_back({name, is_folder});
}

// The record: lines gathered in memory, each with the XXH3 fingerprint of
// its text first, written out in one write before each sync.
static int record_fd = -1;
static std::string pending;

// Appends `value` in 16 hexadecimal digits.
static void append_hex(std::string& to, XXH64_hash_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[i] = kDigits[value & 0xf];
  to.append(text, sizeof text);
}

static void record(const std::string& text) {
  append_hex(pending, XXH3_64bits(text.data(), text.size()));
  pending += ' ';
  pending += text;
  pending += '\n';
}

static void write_record() {
  std::size_t done = 0;
  while (done < pending.size()) {
    ssize_t wrote =
        write(record_fd, pending.data() + done, pending.size() - done);
    if (wrote < 0)
      fail("write the record");
    done += static_cast<std::size_t>(wrote);
  }
  pending.clear();
}

static void sync_record() {
  write_record();
  if (fdatasync(record_fd) != 0)
    fail("sync the record");
}

static std::string hex(XXH64_hash_t print) {
  std::string text;
  append_hex(text, print);
  return text;
}

// The game's path with Windows separators, as the record names it.
static std::string record_path(std::string path) {
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

static std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

static std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates `folder` and the folders above it that are missing, each
// recorded, as the listings know them.
static void make_folders(const std::string& folder, bool recorded) {
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    std::string path = folder.substr(0, at);
    std::string parent = parent_of(path);
    std::string name = name_of(path);
    Listing& above = listing_of(parent);
    if (above.by_folded.count(folded(name)))
      continue;
    if (mkdir(path.c_str(), 0755) != 0)
      fail("create " + path);
    add_to_listing(parent, name, true);
    listings[path];  // new, so empty
    if (recorded)
      record("f\t" + record_path(path));
  }
}

// Copies the open `from` into the new file `to_path` with `from`'s
// permissions and time; returns the fingerprint of the bytes copied (0
// without fingerprints).
static XXH64_hash_t copy_open_file(int from,
                                   const struct stat& st,
                                   const std::string& to_path) {
  int to = open(to_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                st.st_mode & 07777);
  if (to < 0)
    fail("create " + to_path);
  XXH64_hash_t print = 0;
  if (fingerprints) {
    static char buffer[kBufferBytes];
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // The size the source had when it was opened is all it reads: no read
    // more to find its end.
    for (off_t left = st.st_size; left > 0;) {
      ssize_t got = read(from, buffer, sizeof buffer);
      if (got < 0)
        fail("read for " + to_path);
      if (got == 0)
        break;
      XXH3_64bits_update(&state, buffer, static_cast<std::size_t>(got));
      for (ssize_t done = 0; done < got;) {
        ssize_t wrote = write(to, buffer + done, got - done);
        if (wrote < 0)
          fail("write " + to_path);
        done += wrote;
      }
      left -= got;
    }
    print = XXH3_64bits_digest(&state);
  } else {
    for (off_t left = st.st_size; left > 0;) {
      ssize_t copied = copy_file_range(from, nullptr, to, nullptr,
                                       static_cast<std::size_t>(left), 0);
      if (copied < 0)
        fail("copy to " + to_path);
      if (copied == 0)
        break;
      left -= copied;
    }
  }
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(to, times) != 0)
    fail("set the time of " + to_path);
  if (close(to) != 0)
    fail("close " + to_path);
  return print;
}

// The files this run created, which a later copy replaces without saving.
static std::unordered_set<std::string> created;

// One copy line: the files of `source` (or those named) into `target`.
static void copy_line(const std::string& source,
                      const std::string& target,
                      const std::vector<std::string>& only = {}) {
  Listing& from = listing_of(source);
  std::vector<std::string> names;
  if (only.empty()) {
    for (const Entry& entry : from.entries) {
      if (!entry.is_folder)
        names.push_back(entry.name);
    }
  } else {
    for (const std::string& name : only) {
      auto found = from.by_folded.find(folded(name));
      if (found == from.by_folded.end()) {
        errno = ENOENT;
        fail("find " + source + "/" + name);
      }
      names.push_back(from.entries[found->second].name);
    }
  }
  make_folders(target, true);
  Listing& into = listing_of(target);
  // What each copy does to the name it writes: a new file, a file of this
  // run replaced, or another's original saved first.
  enum class Kind { kNew, kKept, kSaved };
  std::vector<Kind> kinds;
  std::vector<std::string> targets;
  bool backup_made = false;
  for (const std::string& name : names) {
    auto found = into.by_folded.find(folded(name));
    std::string path =
        target + "/" +
        (found == into.by_folded.end() ? name
                                       : into.entries[found->second].name);
    Kind kind = Kind::kNew;
    if (found != into.by_folded.end())
      kind = created.count(path) ? Kind::kKept : Kind::kSaved;
    if (kind == Kind::kSaved) {
      if (!backup_made) {
        make_folders(std::string(kBackupFolder) + "/" + target, false);
        backup_made = true;
      }
      std::string saved = std::string(kBackupFolder) + "/" + path;
      if (link(path.c_str(), saved.c_str()) != 0)
        fail("save " + path);
    }
    static const char* const kKindWords[] = {"new", "kept", "saved\t1"};
    record("w\t" + record_path(path) + "\t" +
           kKindWords[static_cast<int>(kind)] + "\t" +
           record_path(source + "/" + name));
    kinds.push_back(kind);
    targets.push_back(path);
  }
  // The record names every file of the line before any is written, so a
  // crash in the line leaves no file the uninstall does not know.
  sync_record();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string from_path = source + "/" + names[i];
    int from_fd = open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from_fd < 0)
      fail("open " + from_path);
    struct stat st {};
    if (fstat(from_fd, &st) != 0)
      fail("look at " + from_path);
    if (kinds[i] != Kind::kNew && unlink(targets[i].c_str()) != 0)
      fail("replace " + targets[i]);
    XXH64_hash_t print = copy_open_file(from_fd, st, targets[i]);
    close(from_fd);
    record("d\t" + record_path(targets[i]) + "\t" + hex(print));
    add_to_listing(target, name_of(targets[i]), false);
    created.insert(targets[i]);
  }
}

// Fallout2.exe saved as TOLMBack.exe (unless it is there), then patched.
static void patch_exe() {
  Listing& game = listing_of(".");
  if (!game.by_folded.count("tolmback.exe")) {
    int from = open("Fallout2.exe", O_RDONLY | O_CLOEXEC);
    if (from < 0)
      fail("open Fallout2.exe");
    struct stat st {};
    if (fstat(from, &st) != 0)
      fail("look at Fallout2.exe");
    record("b");
    sync_record();
    XXH64_hash_t print = copy_open_file(from, st, "TOLMBack.exe");
    close(from);
    // The saved executable is on the disk before the original changes.
    int saved = open("TOLMBack.exe", O_RDONLY | O_CLOEXEC);
    if (saved < 0 || fdatasync(saved) != 0)
      fail("sync TOLMBack.exe");
    close(saved);
    record("B\t" + hex(print));
  }
  int exe = open("Fallout2.exe", O_WRONLY | O_CLOEXEC);
  if (exe < 0)
    fail("open Fallout2.exe to patch it");
  std::string line = "x";
  for (const PatchByte& patch : kPatch) {
    if (pwrite(exe, &patch.value, 1, patch.offset) != 1)
      fail("patch Fallout2.exe");
    char change[24];
    std::snprintf(change, sizeof change, "\t%llx=%02x",
                  static_cast<unsigned long long>(patch.offset), patch.value);
    line += change;
  }
  close(exe);
  record(line);
  sync_record();
}

static bool is_known_line(std::string_view line) {
  if (line == kMarker)
    return true;
  for (const char* entry : kKnownEntries) {
    if (line == entry)
      return true;
  }
  return false;
}

// ddraw.ini's marker and entry below each [Main] line, the marker and the
// known entries elsewhere dropped, each line keeping its line break; the
// original saved by a link first, the new file written in its place.
static void rewrite_ddraw_ini() {
  const std::string path = "ddraw.ini";
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    fail("open ddraw.ini");
  struct stat st {};
  if (fstat(in, &st) != 0)
    fail("look at ddraw.ini");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t done = 0; done < text.size();) {
    ssize_t got = read(in, text.data() + done, text.size() - done);
    if (got <= 0)
      fail("read ddraw.ini");
    done += static_cast<std::size_t>(got);
  }
  close(in);
  std::string out;
  out.reserve(text.size() + 128);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, next - at);
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n')
      body.remove_suffix(1);
    std::string_view cr;
    if (!body.empty() && body.back() == '\r') {
      body.remove_suffix(1);
      cr = "\r";
    }
    at = next;
    if (is_known_line(body))
      continue;
    out += line;
    if (body == "[Main]") {
      std::string cr_line = std::string(cr) + "\n";
      out += line.back() == '\n' ? "" : "\n";
      out += cr_line + kMarker + cr_line + kEntry + cr_line + std::string(cr);
      if (line.back() == '\n')
        out += "\n";
    }
  }
  std::string saved = std::string(kBackupFolder) + "/" + path;
  if (link(path.c_str(), saved.c_str()) != 0)
    fail("save ddraw.ini");
  record("w\tddraw.ini\tsaved\t1");
  sync_record();
  if (unlink(path.c_str()) != 0)
    fail("replace ddraw.ini");
  int to = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                st.st_mode & 07777);
  if (to < 0)
    fail("create ddraw.ini");
  for (std::size_t done = 0; done < out.size();) {
    ssize_t wrote = write(to, out.data() + done, out.size() - done);
    if (wrote < 0)
      fail("write ddraw.ini");
    done += static_cast<std::size_t>(wrote);
  }
  close(to);
  record("d\tddraw.ini\t" +
         (fingerprints ? hex(XXH3_64bits(out.data(), out.size())) : hex(0)));
}

// Removes `folder` and everything below it, by the listings known.
static void remove_tree(const std::string& folder) {
  Listing& listing = listing_of(folder);
  for (const Entry& entry : listing.entries) {
    std::string path = folder + "/" + entry.name;
    if (entry.is_folder)
      remove_tree(path);
    else if (unlink(path.c_str()) != 0)
      fail("remove " + path);
  }
  if (rmdir(folder.c_str()) != 0)
    fail("remove " + folder);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--no-fingerprints") {
    fingerprints = false;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: tolm_bench_floor [--no-fingerprints]\n");
    return 2;
  }
  make_folders(kBackupFolder, false);
  record_fd =
      open(kRecordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (record_fd < 0)
    fail("open the record");
  record("version\t2");
  record("run\t1");
  copy_line("waa/all", "data/proto/items");
  copy_line("critters/base", "data/proto/critters");
  copy_line("critters/dravek", "data/proto/critters");
  copy_line("waa/anims", "data/proto/items",
            {"00000143.PRO", "00000287.PRO", "00000522.PRO"});
  patch_exe();
  rewrite_ddraw_ini();
  copy_line("sounds/sound/sfx", "data/sound/sfx");
  sync_record();
  for (const char* folder : {"critters", "waa", "sounds"})
    remove_tree(folder);
  if (unlink("fallout2.tolm") != 0)
    fail("remove fallout2.tolm");
  close(record_fd);
  // Nothing is left to write: the tables are not taken apart one by one.
  _exit(0);
}
