#include "copy_plan.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_map>

#include "command_traits.h"
#include "command_words.h"
#include "file_look.h"
#include "fingerprint.h"
#include "fold_case.h"
#include "paths.h"

namespace fs = std::filesystem;

static constexpr std::string_view kAllFiles = "\\*.*";

static bool same_word(std::string_view word, std::string_view lower) {
  return fold_case(word) == lower;
}

// The destination and each folder above it that does not exist yet; false
// when one of them could not be looked at: it may be there, with the
// player's files in it.
static bool missing_folders(const std::string& folder,
                            const EarlierWrites* earlier,
                            std::vector<std::string>& missing) {
  missing.clear();
  size_t end = 0;
  while (end != std::string::npos) {
    end = folder.find('\\', end + 1);
    std::string prefix = folder.substr(0, end);
    EntryKind kind = entry_kind(game_path(prefix));
    if (kind == EntryKind::unknown)
      return false;
    if (kind == EntryKind::absent &&
        (earlier == nullptr || earlier->folders.count(fold_case(prefix)) == 0))
      missing.push_back(game_spelling(prefix));
  }
  return true;
}

// Leaves out of `names` each name that differs from another only in letter
// case, but the first of them in byte order, whatever order the folder
// listed them in; each left out goes into `twins` with the one kept.
static void drop_case_twins(
    std::vector<std::string>& names,
    std::vector<std::pair<std::string, std::string>>* twins) {
  // Each folded name, and the index of the name kept for it.
  std::unordered_map<std::string, std::size_t> kept;
  std::vector<std::string> folded;
  folded.reserve(names.size());
  bool any = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    folded.push_back(fold_case(names[i]));
    auto [at, added] = kept.try_emplace(folded.back(), i);
    if (added)
      continue;
    any = true;
    if (names[i] < names[at->second])
      at->second = i;
  }
  if (!any)
    return;
  std::vector<std::pair<std::string, std::string>> left_out;
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t keep = kept.at(folded[i]);
    if (keep != i)
      left_out.emplace_back(names[keep], names[i]);
    else
      listed.push_back(names[i]);
  }
  names = std::move(listed);
  std::sort(left_out.begin(), left_out.end());
  if (twins != nullptr)
    *twins = std::move(left_out);
}

std::vector<std::string> list_copy_sources(
    const fs::path& folder,
    std::size_t* refused,
    bool* complete,
    std::vector<std::pair<std::string, std::string>>* twins) {
  std::vector<std::string> names;
  std::vector<ListedEntry> entries;
  bool whole = list_entries_of(folder, entries);
  names.reserve(entries.size());
  for (ListedEntry& entry : entries) {
    if (!is_windows_file_name(entry.name)) {
      // A name that could not exist on Windows (a backslash in it, say)
      // could not be told from a path in the record: it is not copied.
      // (Windows itself cannot even look at such an entry by its name, so
      // it counts whatever it is.)
      if (refused != nullptr)
        ++*refused;
    } else if (entry.file) {
      names.push_back(std::move(entry.name));
    } else if (entry.unknown) {
      // A link to nothing is no source; any other failed look may hide one.
      whole = false;
    }
  }
  if (complete != nullptr)
    *complete = whole;
  drop_case_twins(names, twins);
  return names;
}

// The room for the bytes a plan holds: taken once for the whole run and
// never given back, so that each page of it is faulted in once, not once
// per copy line. Null when there is no such room.
static char* held_room() {
  static char* const room = new (std::nothrow) char[kHeldBytes];
  return room;
}

// Reads each source once: its fingerprint, and with `hold` what the copy
// writes from the plan.
static void read_sources(CopyPlan& plan, bool hold) {
  size_t count = plan.source_names.size();
  plan.source_prints.resize(count);
  plan.source_read.resize(count);
  if (hold) {
    // Room for all the bytes a plan holds, the same for every plan: the
    // memory a growing buffer would copy itself into is never touched, and
    // what is left unused is never touched at all.
    plan.held.room = held_room();
    plan.held.capacity = plan.held.room == nullptr ? 0 : kHeldBytes;
    plan.held.size = 0;
    plan.source_sizes.resize(count);
    plan.source_facts.resize(count);
    plan.held_at.assign(count, kNotHeld);
    plan.chunk_prints.resize(count);
  }
  for (size_t i = 0; i < count; ++i) {
    fs::path file = plan.source_folder / name_path(plan.source_names[i]);
    if (copy_may_skip(file))
      plan.may_skip.push_back(i);
    ReadOpen how;
    std::uint64_t size = kUnknownSize;
    FileFacts facts;
    int handle =
        open_to_read(file, how, nullptr, &size, hold ? &facts : nullptr);
    if (handle < 0)
      continue;
    bool held = hold && size != kUnknownSize &&
                size <= plan.held.capacity - plan.held.size;
    std::size_t start = plan.held.size;
    std::uint64_t got = 0;
    bool read = read_fingerprinted(
        handle, size, plan.source_prints[i], got, held ? &plan.held : nullptr,
        hold && !held && size > kCheckedChunk ? &plan.chunk_prints[i]
                                              : nullptr);
    close_read(handle);
    plan.source_read[i] = read;
    if (!read || !hold)
      continue;
    plan.source_sizes[i] = got;
    plan.source_facts[i] = facts;
    if (held)
      plan.held_at[i] = start;
  }
}

bool plan_copy(std::string_view line,
               CopyPlan& plan,
               const EarlierWrites* earlier,
               bool hold,
               bool read) {
  std::vector<std::string_view> words = command_words(line);
  if (words.size() < 4 || !same_word(words[0], "xcopy"))
    return false;
  bool into_folder = false;
  for (size_t i = 3; i < words.size(); ++i)
    into_folder = into_folder || same_word(words[i], "/i");
  if (!into_folder)
    return false;
  std::string_view source = words[1];
  plan = CopyPlan{};
  plan.holds_sources = hold;
  plan.destination = std::string(words[2]);
  if (source.size() > kAllFiles.size() &&
      source.substr(source.size() - kAllFiles.size()) == kAllFiles) {
    std::string_view folder =
        source.substr(0, source.size() - kAllFiles.size());
    plan.source_windows_folder = std::string(folder);
    bool listed = true;
    plan.source_folder = game_path(folder);
    plan.source_names = list_copy_sources(
        plan.source_folder, &plan.refused_sources, &listed, &plan.case_twins);
    plan.listing_failed = !listed;
    for (auto& [kept, left] : plan.case_twins) {
      kept = plan.source_windows_folder + "\\" + kept;
      left = plan.source_windows_folder + "\\" + left;
    }
    // The system's XCOPY copies every one of them.
    if (kCopiesOddNames)
      plan.refused_sources += plan.case_twins.size();
  } else {
    fs::path from = game_path(source);
    size_t slash = source.rfind('\\');
    plan.source_windows_folder =
        slash == std::string_view::npos ? "" : source.substr(0, slash);
    plan.single_file = true;
    plan.source_folder = from.parent_path();
    ReadOpen how;
    int handle = open_to_read(from, how);
    if (handle >= 0) {
      close_read(handle);
      plan.source_names.push_back(from.filename().string());
    }
    plan.listing_failed = how == ReadOpen::failed;
  }
  if (plan.source_names.empty())
    return true;
  // What each target will hold, taken as the folder is listed.
  if (read)
    read_sources(plan, hold);
  if (!missing_folders(plan.destination, earlier, plan.new_folders))
    plan.listing_failed = true;
  plan.destination_folder = game_path(plan.destination);
  plan.spelled_destination = game_spelling(plan.destination);
  FolderNames existing;
  if (plan.new_folders.empty()) {
    existing = list_folder_names(plan.destination_folder);
    plan.listing_failed = plan.listing_failed || !existing.complete;
  }
  plan.targets_may_exist = plan.new_folders.empty();
  plan.names.reserve(plan.source_names.size());
  // Only where the destination's listing names every entry (the built-in
  // layer's system, whose plan holds the sources) does a name missing from
  // it say that the target is absent; Windows finds names itself, and its
  // listing names nothing.
  if (hold)
    plan.target_listed.reserve(plan.source_names.size());
  for (size_t i = 0; i < plan.source_names.size(); ++i) {
    const std::string& name = plan.source_names[i];
    std::string spelled = resolve_in(existing, name);
    bool listed = existing.exact.count(spelled) != 0;
    if (hold)
      plan.target_listed.push_back(listed);
    if (earlier != nullptr && !listed) {
      // Made by an earlier line, spelled as that line spelled it.
      auto made = earlier->files.find(fold_case(target_path(plan, name)));
      if (made != earlier->files.end())
        spelled = made->second;
    }
    plan.names.push_back(std::move(spelled));
  }
  return true;
}

void note_planned_writes(const CopyPlan& plan, EarlierWrites& earlier) {
  for (const std::string& folder : plan.new_folders)
    earlier.folders.insert(fold_case(folder));
  for (const std::string& name : plan.names) {
    std::string path = target_path(plan, name);
    earlier.files.try_emplace(fold_case(path), name);
  }
}

std::string target_path(const CopyPlan& plan, const std::string& name) {
  return plan.destination + "\\" + name;
}

std::string source_path(const CopyPlan& plan, std::size_t i) {
  return plan.source_windows_folder.empty()
             ? plan.source_names[i]
             : plan.source_windows_folder + "\\" + plan.source_names[i];
}
