// The documents name each reason the uninstall gives, and each class the
// status counts, as the table of reasons and the status spell them.

#include "undo_reason.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "source_text.h"
#include "status.h"

namespace {

// Where the reasons and the status's classes are listed.
const std::string kUndoReference = "docs/undo.md";
const std::string kStatusReference = "docs/launchers.md";

using Words = std::set<std::string>;

// Each text of the table, but the empty one of Reason::none.
Words reason_texts() {
  Words texts;
  for (const ReasonRow& row : kReasons) {
    if (!row.text.empty())
      texts.insert(std::string(row.text));
  }
  return texts;
}

// What `pattern`'s first group matches in `text`, each run of white space
// (a line break and the indent after it) read as one space.
Words matches(const std::string& text, const std::regex& pattern) {
  static const std::regex kSpace(R"(\s+)");
  Words words;
  for (std::sregex_iterator at(text.begin(), text.end(), pattern), end;
       at != end; ++at)
    words.insert(std::regex_replace(std::string((*at)[1]), kSpace, " "));
  return words;
}

TEST(UndoReasonTest, EachReasonHasItsOwnWords) {
  EXPECT_EQ(std::size(kReasons) - 1, reason_texts().size());
}

TEST(UndoReasonTest, TheReferenceListsEveryReason) {
  std::string list = between(read_source_file(kUndoReference), "WHY being",
                             "; then \"Done!\"");
  EXPECT_EQ(reason_texts(), matches(list, std::regex(R"re("([^"]+)")re")))
      << list;
}

TEST(UndoReasonTest, ThePlayersGuideExplainsEveryReason) {
  std::string list =
      between(read_source_file("README.TXT"), "\"Left as it is: ...\"",
              "The undo never removes");
  EXPECT_EQ(reason_texts(), matches(list, std::regex(R"re(\n- "([^"]+)":)re")))
      << list;
}

TEST(UndoReasonTest, TheReferenceListsEveryFileClass) {
  Words names;
  for (int i = 0; i <= static_cast<int>(FileClass::damaged_line); ++i)
    names.insert(std::string(file_class_name(static_cast<FileClass>(i))));
  std::string list = between(read_source_file(kStatusReference),
                             "one per class:", ") and `each`");
  EXPECT_EQ(names, matches(list, std::regex("`([^`]+)`"))) << list;
}

}  // namespace
