/*
 * Checks that read_command_line() turns arguments into the right request or error, and that the
 * texts describing the options agree with the tables the program works from. For the texts, small
 * regex parsers bring the help, README.TXT and a Markdown table into one form, a map from choice
 * name to values, which is compared with the same map built from dialogue_questions(). Exit
 * statuses and JSON error codes are searched for in those documents in their exact layout. The
 * last test feeds the option parser fixed samples, so that a parser that has stopped matching is
 * noticed by itself.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "dialogue.h"
#include "json_error.h"
#include "source_text.h"

namespace {

// Choice name to its values, in order.
using Listed = std::map<std::string, std::vector<std::string>>;

// Every choice the dialogue's questions take, with its values.
Listed dialogue_choices() {
  Listed listed;
  for (const Question& q : dialogue_questions()) {
    // The entry is made before any answer is looked at, so a question whose answers all have empty
    // words still counts as a choice, with no values. Two questions of one name would add their
    // values to the same list.
    std::vector<std::string>& values = listed[std::string(q.name)];
    for (const Answer& a : q.answers) {
      if (!a.word.empty())
        values.push_back(std::string(a.word));
    }
  }
  return listed;
}

// The -1 asks the token iterator for the stretches between the matches instead of the matches. A
// separator at the very start therefore gives an empty first piece, which callers have to expect.
// The pieces are copied into the vector, so the result may outlive `text` and `separator`.
std::vector<std::string> split(const std::string& text,
                               const std::regex& separator) {
  return {std::sregex_token_iterator(text.begin(), text.end(), separator, -1),
          std::sregex_token_iterator()};
}

// The choices a text lists as "a, b=x|y" or "--a, --b = x|y" (names may
// run over line breaks).
Listed listed_as_options(const std::string& text) {
  // At least two lower-case values parted by "|" make an entry, so neither "--choices=FILE" nor a
  // passing "items=choose" is taken for one. The regex is static because the iterator below keeps
  // a pointer to it, and so that it is built only once.
  static const std::regex kEntry(
      R"(((?:--)?[a-z-]+(?:,\s*(?:--)?[a-z-]+)*)\s*=\s*([a-z]+(?:\|[a-z]+)+))");
  // Takes the dashes away together with the commas: "--ammo, --big-guns" splits into "", "ammo"
  // and "big-guns". A single dash inside a name is left alone.
  static const std::regex kNameBreak(R"(,\s*(?:--)?|^--)");
  Listed listed;
  for (std::sregex_iterator at(text.begin(), text.end(), kEntry), end;
       at != end; ++at) {
    std::vector<std::string> values = split((*at)[2], std::regex(R"(\|)"));
    // All names before one "=" get the same values. The empty piece left by leading dashes is
    // dropped, and a name listed again later in the text takes the later values.
    for (const std::string& name : split((*at)[1], kNameBreak)) {
      if (!name.empty())
        listed[name] = values;
    }
  }
  return listed;
}

// The words in backquotes in a cell of a Markdown table, those of a remark
// in brackets aside ("`remove` (the final `q`)").
std::vector<std::string> in_backquotes(const std::string& text) {
  static const std::regex kQuoted("`([^`]*)`");
  static const std::regex kRemark(R"(\([^)]*\))");
  // The remarks have to go before the search, or their quoted words would count as values. The
  // result is kept in a variable because the matches below point into it.
  std::string cell = std::regex_replace(text, kRemark, "");
  std::vector<std::string> words;
  for (std::sregex_iterator at(cell.begin(), cell.end(), kQuoted), end;
       at != end; ++at)
    words.push_back((*at)[1]);
  return words;
}

TEST(CommandLineTest, HelpListsEveryChoice) {
  std::string help;
  copy_console_to(&help);
  show_help();
  copy_console_to(nullptr);
  // Comparing whole maps works both ways: a choice missing from the help fails, and so does one
  // the help lists but the dialogue lacks. The order of the values counts, while the order of the
  // choices does not, since the map sorts them.
  EXPECT_EQ(dialogue_choices(), listed_as_options(help)) << help;
}

TEST(CommandLineTest, ReadmeTxtListsEveryChoice) {
  // The two phrases mark the stretch of README.TXT that is parsed, so rewording either of them
  // there calls for the same change here.
  std::string text =
      between(read_source_file("README.TXT"),
              "Each question has one choice:", "Give them as options");
  EXPECT_EQ(dialogue_choices(), listed_as_options(text)) << text;
}

TEST(CommandLineTest, ReadmeTableListsEveryChoice) {
  std::string table = between(read_source_file("docs/launchers.md"),
                              "| Choice | Values | Asked |", "\n\n");
  Listed listed;
  for (const std::string& row : split(table, std::regex("\n"))) {
    // A line with fewer than three pieces is passed over before cells[1] and cells[2] are read,
    // which keeps blank lines from reading past the end.
    std::vector<std::string> cells = split(row, std::regex(R"(\s*\|\s*)"));
    // "| a | b | c |" splits into "", "a", "b", "c".
    if (cells.size() < 3 || cells[1] == "Choice" || cells[1] == "---")
      continue;
    // One row may name several choices in its first cell; each gets the values of the second cell.
    for (const std::string& name : in_backquotes(cells[1]))
      listed[name] = in_backquotes(cells[2]);
  }
  EXPECT_EQ(dialogue_choices(), listed) << table;
}

// What each line of arguments asks for, or the first line of its error
// (after "json" when the error is to be a JSON document).
TEST(CommandLineTest, ArgumentsMakeTheirRequest) {
  struct ArgsCase {
    std::vector<std::string> args;  // after the program's name
    std::string told;               // the request, or "error: ..."
  };
  const ArgsCase cases[] = {
      {{}, "dialogue"},
      {{"install", "--choices", "c.txt", "--Items=All"},
       "install file=c.txt items=all"},
      {{"preview", "--choices=c.txt", "--again", "--json"},
       "preview again json file=c.txt"},
      {{"status", "--json"}, "status json"},
      {{"uninstall"}, "uninstall"},
      {{"--HELP"}, "help"},
      {{"--Version"}, "version"},
      {{"UNINSTALL", "--Yes", "--JSON"}, "uninstall json yes"},
      {{"uninstall", "--json"}, "uninstall json"},
      {{"uninstall", "--yes", "--yes"},
       "error: The option --yes is given twice."},
      {{"uninstall", "--yes=1"},
       "error: Unknown option \"--yes=1\" for this word."},
      {{"status", "--yes"}, "error: Unknown option \"--yes\" for this word."},
      {{"install", "--yes"}, "error: Unknown option \"--yes\"."},
      {{"status", "--foo", "--HELP"},
       "error: Unknown option \"--foo\" for this word."},
      {{"install", "--json"}, "error: Unknown option \"--json\"."},
      {{"status", "--again"},
       "error: Unknown option \"--again\" for this word."},
      {{"install", "--again=yes"}, "error: Unknown option \"--again=yes\"."},
      {{"install", "--choices", "a", "--choices"},
       "error: The option --choices is given twice."},
      {{"install", "--choices", "--again"},
       "error: The option --choices needs the name of a choices file "
       "(--choices FILE or --choices=FILE)."},
      {{"install", "--items=all", "--ITEMS=choose"},
       "error: The choice items is given twice."},
      {{"uninstall", "now"}, "error: Unexpected argument \"now\"."},
      {{"install", "-items=all"},
       "error: Unknown option \"-items=all\"; options start with \"--\"."},
      // --help and --version only alone; after a word they are no option.
      {{"status", "--help"}, "error: Unknown option \"--help\" for this word."},
      {{"preview", "--version"}, "error: Unknown option \"--version\"."},
      // A JSON request is one whatever else is wrong.
      {{"status", "--bogus", "--JSON"},
       "json error: Unknown option \"--bogus\" for this word."},
      {{"preview", "--json", "--json"},
       "json error: The option --json is given twice."},
      {{"preview", "--json", "extra"},
       "json error: Unexpected argument \"extra\"."},
      {{"preview", "--items=all", "--json", "--items=all"},
       "json error: The choice items is given twice."},
      {{"preview", "--choices", "--json"},
       "json error: The option --choices needs the name of a choices file "
       "(--choices FILE or --choices=FILE)."},
      {{"install", "--bogus", "--json"}, "error: Unknown option \"--bogus\"."},
      {{"uninstall", "--json=yes"},
       "error: Unknown option \"--json=yes\" for this word."},
  };
  for (const ArgsCase& c : cases) {
    // The first element takes the place of the program's name, so a case's own arguments start at
    // index 1.
    std::vector<std::string> args = {"TOLM"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Request request;
    std::string error;
    std::string told;
    if (!read_command_line(args, request, error)) {
      // Only the first line of the error is compared, which leaves out a usage line after it.
      // Without a line break, find() gives npos and substr() takes the whole text.
      told = std::string(request.json ? "json " : "") +
             "error: " + error.substr(0, error.find('\n'));
    } else {
      // Indexed by the value of Word, so the names must stand in the order of that enum:
      // Word::preview is 2 and gives "preview". A word added to the enum needs its name here at
      // the same place.
      static const char* const kNames[] = {"dialogue", "install",   "preview",
                                           "status",   "uninstall", "help",
                                           "version"};
      told = kNames[static_cast<int>(request.word)];
      // The parts are added in a fixed order, whatever the order of the arguments: again, json,
      // yes, file, then the choices. So "UNINSTALL --Yes --JSON" is told as "uninstall json yes",
      // and expected strings must be written that way.
      if (request.again)
        told += " again";
      if (request.json)
        told += " json";
      if (request.yes)
        told += " yes";
      if (!request.choices_file.empty())
        told += " file=" + request.choices_file;
      for (const auto& [name, value] : request.choices)
        told += " " + name + "=" + value;
    }
    EXPECT_EQ(c.told, told) << testing::PrintToString(c.args);
  }
}

// Any first argument that is no word starts the dialogue, whatever follows
// it, as the batch file's argument always did; so does "install" alone, in
// any letter case.
TEST(CommandLineTest, AnyOtherFirstArgumentStartsTheDialogue) {
  // Includes near misses, such as a misspelt word, an option in first place, and --help or
  // --version with something after it. None of these may end in an error.
  const std::vector<std::vector<std::string>> cases = {
      {""},
      {"x"},
      {"1"},
      {"x", "y"},
      {"INSTALL"},
      {"Install"},
      {"", "--items=all"},
      {"--items=all"},
      {"-x"},
      {"-items=all"},
      {"instal", "--items=all"},
      {"--help", "x"},
      {"x", "--help"},
      {"--version", "--version"},
      {"--json"},
      {"x", "status", "--json"},
      {"\xff\x01"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::vector<std::string> args = {"TOLM"};
    args.insert(args.end(), c.begin(), c.end());
    Request request;
    std::string error;
    EXPECT_TRUE(read_command_line(args, request, error))
        << testing::PrintToString(c) << error;
    EXPECT_EQ(Word::dialogue, request.word) << testing::PrintToString(c);
    // The later arguments must leave no trace: "x status --json" is neither a status request nor
    // one for JSON.
    EXPECT_TRUE(request.choices.empty() && request.choices_file.empty() &&
                !request.again && !request.json)
        << testing::PrintToString(c);
  }
}

// The exit statuses as exit_status.h names them.
std::vector<std::string> exit_statuses() {
  // Reads the constants from the header's text, since C++ offers no way to list them by name. Only
  // values written as plain decimal digits on such a line are found.
  static const std::regex kStatus(R"(inline constexpr int kExit\w+ = (\d+);)");
  std::string header = read_source_file("src/exit_status.h");
  std::vector<std::string> statuses;
  for (std::sregex_iterator at(header.begin(), header.end(), kStatus), end;
       at != end; ++at)
    statuses.push_back((*at)[1]);
  return statuses;
}

// --help, docs/launchers.md's table and README.TXT's list name every exit
// status, and docs/launchers.md every code of a JSON error.
TEST(CommandLineTest, EveryExitStatusAndErrorCodeIsTold) {
  std::string help;
  copy_console_to(&help);
  show_help();
  copy_console_to(nullptr);
  std::string told = between(help, "Exit status", "With --json");
  std::string table = between(read_source_file("docs/launchers.md"),
                              "| Status | Meaning |", "\n\n");
  std::string list =
      between(read_source_file("README.TXT"), "Exit status (", "\n\n");
  std::vector<std::string> statuses = exit_statuses();
  // Pins the count, because the loop below would pass without checking anything if the regex found
  // no status. A new exit status needs this number raised as well as its line in each text.
  EXPECT_EQ(8u, statuses.size());
  for (const std::string& status : statuses) {
    // The blank or line break before the number and the blank after it keep status 1 from being
    // found inside 10 or 21.
    EXPECT_TRUE(std::regex_search(told, std::regex("[ \n]" + status + " ")))
        << status << "\n"
        << told;
    EXPECT_NE(std::string::npos, table.find("\n| " + status + " |"))
        << status << "\n"
        << table;
    EXPECT_NE(std::string::npos, list.find("\n  " + status + "  "))
        << status << "\n"
        << list;
  }
  std::string codes = between(read_source_file("docs/launchers.md"),
                              "| Code | Status |", "\n\n");
  for (std::size_t i = 0; i < std::size(kJsonErrorCodes); ++i) {
    const JsonErrorCode& e = kJsonErrorCodes[i];
    // Each entry of the table must sit at the index that equals its enum value, so a code added to
    // one has to go to the same place in the other.
    EXPECT_EQ(i, static_cast<std::size_t>(e.error)) << e.code;
    EXPECT_NE(std::string::npos,
              codes.find("| `" + std::string(e.code) + "` | " +
                         std::to_string(e.status) + " |"))
        << e.code << "\n"
        << codes;
  }
}

// The parsers above find what a changed text would miss.
TEST(CommandLineTest, ListedChoicesAreRead) {
  Listed expected = {{"ammo", {"yes", "no"}},
                     {"big-guns", {"yes", "no"}},
                     {"items", {"all", "choose"}}};
  // Tries the README.TXT form: names run on over "\r\n", and the remark "items=choose" has a
  // single value, so it neither adds an entry nor replaces the values of items.
  EXPECT_EQ(expected, listed_as_options("  items=all|choose  one by one:\r\n"
                                        "  ammo,\r\n    big-guns = yes|no\r\n"
                                        "  (only with items=choose)"));
  // Tries the help's form, with dashes before each name; the ", asked" after the values has no "="
  // and is not read as a name.
  EXPECT_EQ(expected, listed_as_options("--items=all|choose\n"
                                        "--ammo, --big-guns=yes|no, asked"));
}

}  // namespace
