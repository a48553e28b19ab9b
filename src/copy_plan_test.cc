#include "copy_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "fingerprint.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  for (std::string_view word : command_words(line))
    words.emplace_back(word);
  return words;
}

// The one splitter of the copy plan and the built-in command layer.
TEST(CommandWordsTest, WordsAreSplitAtBlanksAndTabs) {
  using Words = std::vector<std::string>;
  EXPECT_EQ((Words{"XCOPY", "waa\\all\\*.*", "data", "/K", "/I"}),
            words_of("XCOPY waa\\all\\*.* data /K /I"));
  EXPECT_EQ((Words{"RD", "/S", "/Q", "waa"}),
            words_of("  RD\t/S \t /Q  waa \t"));
  EXPECT_EQ(Words{"cls"}, words_of("cls"));
  EXPECT_EQ(Words{}, words_of(""));
  EXPECT_EQ(Words{}, words_of(" \t "));
}

TEST(CopyPlanTest, EachTargetHasItsSourceAndBlanksDoNotMatter) {
  ScratchDir game;
  game.enter();
  write_file("waa/armor/00000001.PRO", "a");
  write_file("waa/armor/00000017.PRO", "b");
  write_file("waa/anims/00000143.PRO", "c");
  write_file("data/proto/items/00000001.pro", "the player's");

  CopyPlan plan;
  ASSERT_TRUE(plan_copy(
      "XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y", plan));
  EXPECT_FALSE(plan.single_file);
  EXPECT_EQ(fs::path("waa/armor"), plan.source_folder.relative_path());
  ASSERT_EQ(plan.names.size(), plan.source_names.size());
  for (size_t i = 0; i < plan.names.size(); ++i) {
    SCOPED_TRACE(plan.source_names[i]);
    EXPECT_TRUE(fs::is_regular_file(plan.source_folder / plan.source_names[i]));
    // A target keeps the spelling of the file it overwrites, where there is
    // one (elsewhere than on Windows, where names differ by letter case).
    EXPECT_TRUE(plan.names[i] == plan.source_names[i] ||
                plan.names[i] == "00000001.pro");
  }

  CopyPlan spaced;
  ASSERT_TRUE(plan_copy(
      "XCOPY\twaa\\armor\\*.*  data\\proto\\items \t/K /I /Q /R /Y ", spaced));
  EXPECT_EQ(plan.destination, spaced.destination);
  EXPECT_EQ(plan.names, spaced.names);
  EXPECT_EQ(plan.source_names, spaced.source_names);

  ASSERT_TRUE(plan_copy(
      "XCOPY waa\\anims\\00000143.PRO data\\sound\\sfx /K /I /Q /R /Y", plan));
  EXPECT_TRUE(plan.single_file);
  EXPECT_EQ((std::vector<std::string>{"00000143.PRO"}), plan.source_names);
  EXPECT_EQ((std::vector<std::string>{"data\\sound", "data\\sound\\sfx"}),
            plan.new_folders);
}

// Source files whose names differ only in letter case are one name on
// Windows: the plan lists the first in byte order, whatever order the
// folder lists them in, and names each one left out with the one kept.
TEST(CopyPlanTest, CaseTwinsAreOneNameTheFirstInByteOrder) {
  ScratchDir game;
  game.enter();
  write_file("waa/all/b.pro", "1");
  write_file("waa/all/B.pro", "2");
  write_file("waa/all/b.PRO", "3");
  write_file("waa/all/c.PRO", "4");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator("waa/all"))
    listed.push_back(entry.path().filename().string());
  if (listed.size() < 4)
    GTEST_SKIP() << "this file system takes names in any letter case for one";
  CopyPlan plan;
  ASSERT_TRUE(
      plan_copy("XCOPY waa\\all\\*.* data\\proto\\items /K /I /Q /R /Y", plan));
  std::vector<std::string> names = plan.source_names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"B.pro", "c.PRO"}), names);
  using Twins = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ((Twins{{"waa\\all\\B.pro", "waa\\all\\b.PRO"},
                   {"waa\\all\\B.pro", "waa\\all\\b.pro"}}),
            plan.case_twins);
  // The system's XCOPY under Wine would copy all three over one another.
  EXPECT_EQ(kCopiesOddNames ? 2u : 0u, plan.refused_sources);
}

// The plan the command layer gets never takes a target that is there for
// one that is absent: the record would then save no original of it. Where
// it holds the sources, it has their bytes and fingerprints.
TEST(CopyPlanTest, NoTargetThatIsThereIsTakenForAbsent) {
  ScratchDir game;
  game.enter();
  write_file("waa/armor/00000001.PRO", "new a");
  write_file("waa/armor/00000017.PRO", "new b");
  write_file("data/proto/items/00000001.PRO", "the player's");

  CopyPlan plan;
  ASSERT_TRUE(
      plan_copy("XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y", plan,
                nullptr, kCopiesFromPlan));
  ASSERT_EQ(2u, plan.names.size());
  for (size_t i = 0; i < plan.names.size(); ++i) {
    SCOPED_TRACE(plan.names[i]);
    bool there = plan.names[i] == "00000001.PRO";
    bool known_absent =
        i < plan.target_listed.size() && plan.target_listed[i] == 0;
    EXPECT_FALSE(there && known_absent);
    ASSERT_TRUE(plan.source_read[i]);
    EXPECT_EQ(fingerprint_bytes(there ? "new a" : "new b"),
              plan.source_prints[i]);
    if (plan.holds_sources) {
      ASSERT_NE(kNotHeld, plan.held_at[i]);
      EXPECT_EQ(there ? "new a" : "new b",
                plan.held.view(plan.held_at[i], plan.source_sizes[i]));
    }
  }
}

}  // namespace
