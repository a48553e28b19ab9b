#include "copy_plan.h"

#include <filesystem>
#include <system_error>

#include "fingerprint.h"
#include "paths.h"

namespace fs = std::filesystem;

static constexpr std::string_view kAllFiles = "\\*.*";

static std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ')
      ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ')
      ++i;
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}

static bool same_word(std::string_view word, std::string_view lower) {
  return fold_case(word) == lower;
}

// The destination and each folder above it that does not exist yet.
static std::vector<std::string> missing_folders(const std::string& folder) {
  std::vector<std::string> missing;
  size_t end = 0;
  while (end != std::string::npos) {
    end = folder.find('\\', end + 1);
    std::string prefix = folder.substr(0, end);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(game_path(prefix), ec)))
      missing.push_back(std::move(prefix));
  }
  return missing;
}

bool plan_copy(std::string_view line, CopyPlan& plan) {
  std::vector<std::string_view> words = split_words(line);
  if (words.size() < 4 || !same_word(words[0], "xcopy"))
    return false;
  bool into_folder = false;
  for (size_t i = 3; i < words.size(); ++i)
    into_folder = into_folder || same_word(words[i], "/i");
  if (!into_folder)
    return false;
  std::string_view source = words[1];
  plan = CopyPlan{};
  plan.destination = std::string(words[2]);
  std::vector<std::string>& source_names = plan.source_names;
  std::error_code ec;
  fs::path from;
  if (source.size() > kAllFiles.size() &&
      source.substr(source.size() - kAllFiles.size()) == kAllFiles) {
    plan.source_folder = source.substr(0, source.size() - kAllFiles.size());
    from = game_path(plan.source_folder);
    for (fs::directory_iterator it(from, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file(ec))
        source_names.push_back(it->path().filename().string());
    }
  } else {
    fs::path file = game_path(source);
    size_t slash = source.rfind('\\');
    plan.source_folder =
        slash == std::string_view::npos ? "" : source.substr(0, slash);
    from = file.parent_path();
    if (fs::is_regular_file(file, ec))
      source_names.push_back(file.filename().string());
  }
  if (source_names.empty())
    return true;
  // What each target will hold, taken as the folder is listed.
  plan.source_prints.resize(source_names.size());
  plan.source_read.resize(source_names.size());
  for (size_t i = 0; i < source_names.size(); ++i)
    plan.source_read[i] =
        fingerprint_file(from / source_names[i], plan.source_prints[i]);
  plan.new_folders = missing_folders(plan.destination);
  plan.destination_folder = game_path(plan.destination);
  FolderNames existing;
  if (plan.new_folders.empty())
    existing = list_folder_names(plan.destination_folder);
  plan.targets_may_exist = plan.new_folders.empty();
  plan.names.reserve(source_names.size());
  for (const std::string& name : source_names)
    plan.names.push_back(resolve_in(existing, name));
  return true;
}

std::string target_path(const CopyPlan& plan, const std::string& name) {
  return plan.destination + "\\" + name;
}

std::string source_path(const CopyPlan& plan, std::size_t i) {
  return plan.source_folder.empty()
             ? plan.source_names[i]
             : plan.source_folder + "\\" + plan.source_names[i];
}
