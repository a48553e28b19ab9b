// The preview's classification of the files an install would write, in the
// process on the sample game: each target told once, in the group of what
// it holds now, and the counts those of the lists.

#include "preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "captured_output.h"
#include "category_rows.h"
#include "command_line.h"
#include "exit_status.h"
#include "paths.h"
#include "record_reader.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

Choices choices_of(const std::string& items, const std::string& critters) {
  Choices choices = {{"items", items},
                     {"critters", critters},
                     {"attack-cost-patch", "no"},
                     {"pistol-sounds", "yes"},
                     {"archive", "keep"}};
  if (critters == "rp")
    choices["animations"] = "yes";
  if (items == "choose") {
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
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    game.enter();
    forget_record();
    for (const auto& [file, kind] : c.arranged) {
      fs::create_directories(fs::path(file).parent_path());
      write_file(file, "another mod's file");
    }
    Request request;
    request.word = Word::preview;
    request.json = true;
    request.choices = c.choices;
    int status = 0;
    std::string output =
        captured_output([&] { status = run_preview(request); });
    ASSERT_EQ(kExitDone, status) << output;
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
        EXPECT_TRUE(targets.insert(fold_case(target)).second)
            << target << " is listed twice";
        ++counted[kind];
        (kind == "created" ? created : overwritten) += 1;
        std::string posix = target;
        for (char& ch : posix)
          ch = ch == '\\' ? '/' : ch;
        auto arranged = c.arranged.find(posix);
        EXPECT_EQ(arranged == c.arranged.end() ? "created" : arranged->second,
                  kind)
            << target;
      }
      EXPECT_EQ(created, folder["created"].get<std::size_t>()) << name;
      EXPECT_EQ(overwritten, folder["overwritten"].get<std::size_t>()) << name;
    }
    for (const auto& [kind, count] : document["counts"].items())
      EXPECT_EQ(counted[kind], count.get<std::size_t>()) << kind;
    EXPECT_FALSE(targets.empty());
  }
}

}  // namespace
