// The preview's classification of the files an install would write, in the
// process on the sample game: each target told once, in the group of what
// it holds now, and the counts those of the lists.

#include "preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "captured_output.h"
#include "category_rows.h"
#include "command_line.h"
#include "exit_status.h"
#include "paths.h"
#include "record_reader.h"
#include "record_writer.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Builds the answers for one case. The attack cost patch, pistol sounds and archive answers are
// the same in each; the two arguments decide which further keys the map gets.
Choices choices_of(const std::string& items, const std::string& critters) {
  Choices choices = {{"items", items},
                     {"critters", critters},
                     {"attack-cost-patch", "no"},
                     {"pistol-sounds", "yes"},
                     {"archive", "keep"}};
  // The animations key exists only beside the "rp" answer; with "megamod" or "neither" the map has
  // no such key.
  if (critters == "rp")
    choices["animations"] = "yes";
  if (items == "choose") {
    // With "choose", each category is answered yes, so the preview has to plan the files of all of
    // them together.
    for (const std::string& category : category_names())
      choices[category] = "yes";
    choices["ammo-supply"] = "scarce";
  }
  return choices;
}

TEST(PreviewClassesTest, EachTargetIsToldOnceInTheGroupOfWhatItHolds) {
  struct PreviewCase {
    const char* what;
    Choices choices;
    // Files laid out before the preview, and the class each then gets.
    std::map<std::string, std::string> arranged;
  };
  const PreviewCase cases[] = {
      {"everything, fresh", choices_of("all", "rp"), {}},
      {"every category, fresh", choices_of("choose", "megamod"), {}},
      {"every category, with another mod's files",
       choices_of("choose", "rp"),
       {{"data/proto/items/00000001.PRO", "overwritten_other"}}},
      {"everything, with another mod's files",
       choices_of("all", "neither"),
       {{"data/proto/items/00000001.PRO", "overwritten_other"}}},
      {"everything again, over the last install's files and an original",
       choices_of("all", "rp"),
       {{"data/proto/items/00000001.PRO", "overwritten_other"},
        {"data/proto/items/00000016.PRO", "overwritten_installed"},
        {"data/proto/items/00000017.PRO", "overwritten_original"}}},
  };
  // What an arranged file holds by its class, and the record lines of the
  // last install that wrote it: the installer's bytes over nothing, or over
  // a saved original that the file holds again.
  const std::string kInstalled = "the last install's file";
  const std::string kOriginal = "the player's original";
  // Returns the bytes to write to the file and appends to `lines` the record that explains them,
  // so the file and the record have to be laid out from the same call.
  auto arrange = [&](const std::string& file, const std::string& kind,
                     std::vector<RecordFields>& lines) {
    std::string path = file;
    // The record spells paths with backslashes, while the keys of `arranged` use forward slashes:
    // data/proto/items/00000016.PRO is recorded as data\proto\items\00000016.PRO.
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string source = "waa\\all\\" + fs::path(file).filename().string();
    std::string installed = print_of(kInstalled);
    if (kind == "overwritten_installed") {
      lines.push_back(write_new(2, path, installed, source));
      lines.push_back(done_line(path, installed));
      return kInstalled;
    }
    // The record says the installer's bytes were written over an original saved by run 1, yet the
    // file gets the original's bytes. That mismatch with the done line is what sets this class
    // apart from overwritten_installed.
    if (kind == "overwritten_original") {
      lines.push_back(
          write_saved(2, path, "1", print_of(kOriginal), installed, source));
      lines.push_back(done_line(path, installed));
      return kOriginal;
    }
    // No line is recorded for this file, so nothing ties it to an install.
    return std::string("another mod's file");
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    game.enter();
    forget_record();
    // Run 1 has to come first: the lines added by `arrange` belong to it, and the saved original
    // names it.
    std::vector<RecordFields> lines = {run_line(2, "1")};
    for (const auto& [file, kind] : c.arranged) {
      fs::create_directories(fs::path(file).parent_path());
      write_file(file, arrange(file, kind, lines));
    }
    // The run line alone means no arranged file came from an install, and the game is then left
    // without a crafted record.
    if (lines.size() > 1)
      write_crafted_record(game.path(), {2, lines});
    Request request;
    request.word = Word::preview;
    request.json = true;
    request.choices = c.choices;
    int status = 0;
    std::string output =
        captured_output([&] { status = run_preview(request); });
    ASSERT_EQ(kExitDone, status) << output;
    // With exceptions turned off, malformed output gives a discarded value, which the next check
    // reports together with the text.
    Json document = Json::parse(output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << output;
    std::set<std::string> targets;
    std::map<std::string, std::size_t> counted;
    for (const Json& folder : document["folders"]) {
      std::string name = folder["folder"].get<std::string>();
      std::size_t created = 0;
      std::size_t overwritten = 0;
      for (const Json& file : folder["files"]) {
        std::string target = name + "\\" + file["name"].get<std::string>();
        std::string kind = file["class"].get<std::string>();
        // Names are folded first, so two spellings that differ only in letter case count as one
        // target listed twice.
        EXPECT_TRUE(targets.insert(fold_case(target)).second)
            << target << " is listed twice";
        // Every class but "created" adds to `overwritten`. In the last case the three arranged
        // files add 3 there, but only 1 to each of their own classes in `counted`.
        ++counted[kind];
        (kind == "created" ? created : overwritten) += 1;
        // Turned back to forward slashes to match the keys of `arranged`. The lookup is
        // case-sensitive, so the preview must also spell the name as it was laid out.
        std::string posix = target;
        for (char& ch : posix)
          ch = ch == '\\' ? '/' : ch;
        auto arranged = c.arranged.find(posix);
        // A target that was not arranged must be "created", which relies on the sample game
        // holding none of the files an install writes.
        EXPECT_EQ(arranged == c.arranged.end() ? "created" : arranged->second,
                  kind)
            << target;
      }
      EXPECT_EQ(created, folder["created"].get<std::size_t>()) << name;
      EXPECT_EQ(overwritten, folder["overwritten"].get<std::size_t>()) << name;
    }
    // A class that no file had is looked up as zero, so a count of 0 in the document still
    // matches.
    for (const auto& [kind, count] : document["counts"].items())
      EXPECT_EQ(counted[kind], count.get<std::size_t>()) << kind;
    // Without this, a preview that listed no folders would pass the loops above unchecked.
    EXPECT_FALSE(targets.empty());
  }
}

}  // namespace
