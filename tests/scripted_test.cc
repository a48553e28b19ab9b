// Installs that ask nothing (choices by name), the preview, the status and
// the exit statuses, run as the real binary in scratch game folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "category_rows.h"
#include "dialogue_scripts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// The tail of a refused request's output. Tests append it to the error and compare the entire text
// with EXPECT_EQ, so a new wording must be changed here as well, and a banner printed before a
// refusal would fail them.
const std::string kNothingChanged =
    "Nothing was changed. TOLM --help lists the words, options and "
    "choices.\n";
// Stands between the error and kNothingChanged when an argument is misplaced rather than misspelt.
// JsonErrorTest turns its line break into a space, since there the error and the usage form one
// text.
const std::string kUsage =
    "Usage: TOLM install|preview|status|uninstall [--OPTION...]\n";
const std::string kExtract =
    "Please extract the contents of the TOLM archive\n"
    "to the folder where Fallout2.exe is located!\n";

// The placeholder an expected transcript holds for one copy step, so the copied files' names need
// not be spelled out: copied(2) gives "<copied 2>" and a line end. Two copies in a row need two
// calls, because each step has its own placeholder.
std::string copied(int n) {
  return "<copied " + std::to_string(n) + ">\n";
}

// Tests depend on the order of these arguments, not just on their content. The first must be the
// word, which they replace by "preview", and the last must be the archive option, which they
// replace by "--archive=keep". With another option put last, keep.back() would drop that choice
// and name the archive twice.
const std::vector<std::string>& kTypical = kTypicalChoiceArgs;

// Runs the installer once in `dir` as a process of its own and waits for it. The input is empty
// unless given, so a scripted run that asked something would get no answer. Tests that need
// standard error apart, or another output, fill a RunOptions themselves and call run_installer_in
// directly.
RunResult run(const fs::path& dir,
              const std::vector<std::string>& args,
              const std::string& input = "",
              bool as_nobody = false) {
  RunOptions options;
  options.args = args;
  options.input = input;
  options.as_nobody = as_nobody;
  RunResult result = run_installer_in(dir, options);
  // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a function
  // that returns a RunResult. After a timeout the caller goes on with whatever result there is,
  // and the test is marked as failed all the same.
  EXPECT_FALSE(result.timed_out);
  return result;
}

// The game folder without what differs by run: the record and the log.
FolderSnapshot game_files(const fs::path& dir) {
  // For comparing two folders, each with its own run. Tests that want to show that nothing changed
  // compare the unfiltered folder_snapshot of one folder instead, so that a touched record or log
  // counts too.
  return without_undo_record(folder_snapshot(dir));
}

// One scripted install and the dialogue that must leave the same folder. An empty choices_file
// writes no file, and an empty transcript leaves the output unchecked, so such a row compares the
// folders and the exit statuses only.
struct ScriptCase {
  const char* what;
  std::vector<std::string> args;
  std::string choices_file;  // written to "choices.txt" beside the game
  std::string letters;       // the same install through the dialogue
  std::string transcript;    // of the scripted install
};

// The arguments `before`, the categories as options, then `after`.
std::vector<std::string> with_categories(
    std::vector<std::string> before,
    const CategoryChoices& categories,
    const std::vector<std::string>& after) {
  // `before` is taken by value and extended, so the caller's word stays at index 0, where other
  // tests replace it by "preview".
  for (const std::string& option : category_options(categories))
    before.push_back(option);
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// Builds the table for LeavesWhatTheDialogueLeaves. The transcripts and letters are put together
// from the same CategoryAnswers, so the scripted run and the dialogue cannot drift apart in what
// they choose.
std::vector<ScriptCase> script_cases() {
  // Scarce ammo, the strong lasers (no armor) and the pistols.
  const CategoryAnswers kChosen = {
      {kAmmoQ,
       {"y\ns\n", answered(kAmmoVariantQ, 's') +
                      "Yeah, you need a challenge!\n" + copied(2) + kDone}},
      {kEnergyQ,
       {"y\n",
        "You haven't changed the armor in the game.\n"
        "That means you'll need strong laser weapons!\n" +
            copied(2) + kDone}},
      {kPistolsQ, {"y\n", "Size doesn't matter.\n" + copied(1) + kDone}},
  };
  // Expects the answer 'n' at the sounds' question. The row "an option over the file's line" uses
  // this transcript although its file says pistol-sounds=yes, and so proves that the command line
  // wins over the file.
  const std::string kChooseTranscript =
      kBanner + answered(kMenu, 's') + scripted_category_transcript(kChosen) +
      answered(kAttackCostQ, 'y') + kNinjaLine + copied(1) + kBackupMadeLine +
      kHackedLine + kMegamodCrcLine + kDone + answered(kSoundsQ, 'n') +
      answered(kFinalQ, 'q') + kFarewell;
  // The letters in order: s for choosing by category, the answers to the categories, y for the
  // attack cost patch, n for the sounds, and q at the final question, which stands for
  // archive=remove. No critter question comes, as these choices leave the armor alone.
  const std::string kChooseLetters =
      "s\n" + category_input(kChosen) + "y\nn\nq\n";
  // The same categories as choices.
  const CategoryChoices kChosenChoices =
      category_choices({{"ammo", "yes"},
                        {"ammo-supply", "scarce"},
                        {"energy-weapons", "yes"},
                        {"pistols", "yes"}});
  // In the typical row "a r y y y q" stands for items=all, critters=rp, three times yes, and
  // archive=remove. With critters=neither the animation question is not asked, so the last row has
  // one letter fewer there. That row also has no letter for the final question: the input ends,
  // and the archive stays as with archive=keep.
  return {
      {"everything, Dravek's critters, all follow-ups", kTypical, "",
       "a\nr\ny\ny\ny\nq\n",
       kBanner + answered(kMenu, 'a') + kEverythingCopied +
           kCommonCrittersCopied + answered(kCritterVariantQ, 'r') +
           kDravekCrittersLine + copied(2) + kDone +
           answered(kAnimationsQ, 'y') + kAnimationsLine + copied(1) +
           copied(1) + copied(1) + kDone + answered(kAttackCostQ, 'y') +
           kNinjaLine + copied(1) + kBackupMadeLine + kHackedLine +
           kDravekCrcLine + kDone + answered(kSoundsQ, 'y') + kSoundsLine +
           copied(2) + kDone + answered(kFinalQ, 'q') + kFarewell},
      {"categories by name, in any letter case",
       with_categories({"INSTALL", "--Items=choose"},
                       category_choices({{"ammo", "yes"},
                                         {"ammo-supply", "scarce"},
                                         {"energy-weapons", "YES"},
                                         {"pistols", "yes"}}),
                       {"--attack-cost-patch=yes", "--pistol-sounds=no",
                        "--archive=remove"}),
       "", kChooseLetters, kChooseTranscript},
      {"the same from a choices file with comments and CRLF",
       {"install", "--choices", "choices.txt"},
       "# for my launcher\r\nitems = choose\r\n\r\n" +
           joined(kChosenChoices, "", "\r\n") +
           "attack-cost-patch=yes\r\npistol-sounds=yes\r\narchive=remove\r\n",
       "s\n" + category_input(kChosen) + "y\ny\nq\n",
       ""},
      {"an option over the file's line",
       {"install", "--choices=choices.txt", "--pistol-sounds=no"},
       "items=choose\n" + joined(kChosenChoices, "", "\n") +
           "attack-cost-patch=yes\npistol-sounds=yes\narchive=remove\n",
       kChooseLetters,
       kChooseTranscript},
      {"a choices file with comments after its values",
       {"install", "--choices", "choices.txt"},
       "items=all   # everything\ncritters=rp\t# Dravek's\n"
       "animations=yes#no space before it\nattack-cost-patch=yes\n"
       "pistol-sounds=yes # the loud ones\narchive=remove #\n",
       "a\nr\ny\ny\ny\nq\n",
       ""},
      {"the archive kept: no final question",
       {"install", "--items=all", "--critters=neither",
        "--attack-cost-patch=yes", "--pistol-sounds=no", "--archive=keep"},
       "",
       "a\nn\ny\nn\n",
       kBanner + answered(kMenu, 'a') + kEverythingCopied +
           kCommonCrittersCopied + answered(kCritterVariantQ, 'n') +
           answered(kAttackCostQ, 'y') + kNinjaLine + copied(1) +
           kBackupMadeLine + kHackedLine + kDone + answered(kSoundsQ, 'n') +
           kArchiveKeptLine},
  };
}

// Each choice set leaves the same game folder as the dialogue with the
// matching letters, and shows the dialogue's transcript with the answers.
TEST(ScriptedInstallTest, LeavesWhatTheDialogueLeaves) {
  // Each row gets two new folders, so neither run can see the other's files or record.
  // SCOPED_TRACE adds the row's name to a failure, which would otherwise show only this loop's
  // line.
  for (const ScriptCase& c : script_cases()) {
    SCOPED_TRACE(c.what);
    ScratchDir scripted, dialogue;
    make_sample_game(scripted.path());
    make_sample_game(dialogue.path());
    if (!c.choices_file.empty())
      write_file(scripted.path() / "choices.txt", c.choices_file);
    RunResult by_choices = run(scripted.path(), c.args);
    EXPECT_EQ(kAllDone, by_choices.exit_status) << by_choices.output;
    if (!c.transcript.empty())
      EXPECT_TRANSCRIPT(by_choices.output, c.transcript);
    RunResult by_letters = run(dialogue.path(), {"install"}, c.letters);
    EXPECT_EQ(0, by_letters.exit_status);
    FolderSnapshot expected = game_files(dialogue.path());
    FolderSnapshot got = game_files(scripted.path());
    // The test itself put this file into the scripted folder only, so it would show up as a
    // difference that no install made.
    got.erase("choices.txt");
    EXPECT_EQ("", snapshot_changes(expected, got));
  }
}

// --again repeats the last install's choices, recorded by the dialogue or
// by choices; a dialogue whose passes depend on each other is refused.
TEST(ScriptedInstallTest, AgainRepeatsTheLastInstall) {
  // The first pass picks "s", answers twelve questions with n and restarts with r. The second is
  // the typical install. As the first pass changed nothing, the record counts as one pass that
  // --again can repeat.
  ScratchDir first, again;
  make_sample_game(first.path());
  RunResult dialogue = run(first.path(), {"install"},
                           "s\nn\nn\nn\nn\nn\nn\n"
                           "n\nn\nn\nn\nn\nn\nr\n"
                           "a\nr\ny\ny\ny\nq\n");
  EXPECT_EQ(0, dialogue.exit_status);
  // A restart that did nothing before: one pass, the typical one.
  make_sample_game(again.path());
  // Only the record moves to the second folder, not the installed files, and the archive there is
  // still whole, while the first folder's was removed by q. If the two folders match at the end,
  // the repeated run must have done all the copying itself.
  fs::copy(first.path() / "TOLMBack", again.path() / "TOLMBack",
           fs::copy_options::recursive);
  fs::remove(again.path() / "TOLMBack" / "lock");
  RunResult repeated = run(again.path(), {"install", "--again"});
  EXPECT_EQ(kAllDone, repeated.exit_status) << repeated.output;
  EXPECT_EQ(
      "", snapshot_changes(game_files(first.path()), game_files(again.path())));

  // Here both passes install. Pass one is a, r, then n to animations, patch and sounds, then r to
  // restart. Pass two is a, m, and again n three times, where the first of them answers an
  // animation question that only exists because of pass one. One set of choices cannot express
  // that, so --again has to refuse.
  ScratchDir passes;
  make_sample_game(passes.path());
  // Dravek's critters first, then the Megamod's: the animation question of
  // the second pass comes from the first.
  run(passes.path(), {"install"}, "a\nr\nn\nn\nn\nr\na\nm\nn\nn\nn\nq\n");
  // Taken after the two passes, since the refusal must leave the installed state as it is, record
  // and log included.
  FolderSnapshot before = folder_snapshot(passes.path());
  RunResult refused = run(passes.path(), {"install", "--again"});
  EXPECT_EQ(kBadChoices, refused.exit_status);
  EXPECT_EQ(
      "The last install in this folder took passes that cannot be repeated "
      "as one, so --again cannot repeat it; name its choices instead.\n" +
          kNothingChanged,
      refused.output);
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(passes.path())));
}

// The arguments and choices that make no request, each with its error and
// the code of that error in a JSON document.
struct BadCase {
  // Arguments with the installer's word first. JsonErrorTest reads args[0] to turn an install into
  // a preview and to leave out the uninstall.
  std::vector<std::string> args;
  // Written to choices.txt beside the game, and not written when empty. The row for "missing.txt"
  // relies on that: its file must not exist.
  std::string file;
  // The error as printed, without kNothingChanged. It must end in a line break, because
  // JsonErrorTest cuts off the last character to get the text of the JSON document.
  std::string error;
  // "bad_option" is for arguments that cannot be read as options, or an option given twice, and
  // "bad_choices" for wrong, missing or surplus choices. The exit status is kBadChoices for both,
  // so only the JSON document tells them apart.
  std::string code;
};

// Used twice: BadChoicesChangeNothing runs the rows as they stand, and JsonErrorTest runs them
// with --json. A new row is therefore checked in both forms, and its error must read the same for
// an install and a preview.
std::vector<BadCase> bad_cases() {
  // Answers for the questions that follow items=all. With them added, the option under test is the
  // one thing wrong with a row, and no complaint about a missing choice can come instead.
  const std::vector<std::string> kRest = {
      "--critters=rp", "--animations=yes", "--attack-cost-patch=no",
      "--pistol-sounds=no", "--archive=keep"};
  // Puts the options under test before kRest and after the word. The list is taken by value, so
  // the braces in each row can be passed directly and extended.
  auto with_rest = [&](std::vector<std::string> args) {
    args.insert(args.end(), kRest.begin(), kRest.end());
    return args;
  };
  // Some rows hold more than one mistake and so fix which is told first. "install --choices" also
  // lacks every choice, yet the complaint is about the option. The same doubled choice is a
  // bad_option on the command line but a bad_choices in a file, where the error also names the
  // line.
  return {
      {with_rest({"install", "--itemz=all"}), "",
       "Unknown option \"--itemz=all\".\n", "bad_option"},
      {with_rest({"install", "--items=some"}), "",
       "Unknown value \"some\" for items; it takes all or choose.\n",
       "bad_choices"},
      {{"install", "--items=all"},
       "",
       "The choice critters is missing: it is asked when the armor is "
       "changed (items=all or armor=yes), and takes rp, megamod or "
       "neither.\n",
       "bad_choices"},
      {with_rest({"install", "--items=all", "--armor=yes"}), "",
       "The choice armor answers no question of this install: it is asked "
       "only when items=choose.\n",
       "bad_choices"},
      {{"install", "--choices", "missing.txt"},
       "",
       "The choices file \"missing.txt\" cannot be read.\n",
       "bad_choices"},
      {{"install", "--choices", "choices.txt"},
       "# comment\r\nitems=all\r\ncritter=rp\r\n",
       "choices.txt, line 3: Unknown choice \"critter\"; the choices are " +
           choice_names_in_words() + ".\n",
       "bad_choices"},
      {{"install", "--choices", "choices.txt"},
       std::string("items=all\n\xff\x01junk\n", 15),
       "choices.txt, line 2: not a name=value line.\n",
       "bad_choices"},
      {{"install", "--choices", "choices.txt"},
       "items=all\nitems=all\n",
       "choices.txt, line 2: the choice items is given twice.\n",
       "bad_choices"},
      {{"status", "--items=all"},
       "",
       "Unknown option \"--items=all\" for this word.\n",
       "bad_option"},
      // --help only alone: after a word it is no option.
      {{"status", "--help"},
       "",
       "Unknown option \"--help\" for this word.\n",
       "bad_option"},
      {{"status", "--again"},
       "",
       "Unknown option \"--again\" for this word.\n",
       "bad_option"},
      {{"install", "-items=all"},
       "",
       "Unknown option \"-items=all\"; options start with \"--\".\n" + kUsage,
       "bad_option"},
      {{"install", "everything"},
       "",
       "Unexpected argument \"everything\".\n" + kUsage,
       "bad_option"},
      {{"status", "everything"},
       "",
       "Unexpected argument \"everything\".\n" + kUsage,
       "bad_option"},
      {{"uninstall", "now"},
       "",
       "Unexpected argument \"now\".\n" + kUsage,
       "bad_option"},
      {{"install", "--choices="},
       "",
       "The option --choices needs the name of a choices file (--choices "
       "FILE or --choices=FILE).\n",
       "bad_option"},
      {{"install", "--choices"},
       "",
       "The option --choices needs the name of a choices file (--choices "
       "FILE or --choices=FILE).\n",
       "bad_option"},
      // Each option once, as a choices file takes each choice once.
      {with_rest({"install", "--items=all", "--ITEMS=choose"}), "",
       "The choice items is given twice.\n", "bad_option"},
      {with_rest({"install", "--items=all", "--items=all"}), "",
       "The choice items is given twice.\n", "bad_option"},
      {{"install", "--choices", "choices.txt", "--choices=choices.txt"},
       "items=all\n",
       "The option --choices is given twice.\n",
       "bad_option"},
      {{"preview", "--again", "--again"},
       "",
       "The option --again is given twice.\n",
       "bad_option"},
      {{"preview", "--again"},
       "",
       "No install is recorded in this folder, so --again has nothing to "
       "repeat.\n",
       "bad_choices"},
      // A value error in a file names its line.
      {{"install", "--choices", "choices.txt"},
       "# mine\nitems=all\ncritters = dravek # his\n",
       "choices.txt, line 3: Unknown value \"dravek\" for critters; it takes "
       "rp, megamod or neither.\n",
       "bad_choices"},
  };
}

// Every wrong choice is named with what it takes, and nothing changes: not
// even TOLMBack is made.
TEST(ScriptedInstallTest, BadChoicesChangeNothing) {
  // A folder for each row, as a leftover choices.txt or record from one row could change the error
  // of the next.
  for (const BadCase& c : bad_cases()) {
    SCOPED_TRACE(c.error);
    ScratchDir game;
    make_sample_game(game.path());
    if (!c.file.empty())
      write_file(game.path() / "choices.txt", c.file);
    // Taken after choices.txt is written, so the test's own file is part of both snapshots and
    // needs no exception.
    FolderSnapshot before = folder_snapshot(game.path());
    RunResult result = run(game.path(), c.args);
    EXPECT_EQ(kBadChoices, result.exit_status);
    // The whole output is compared, which also shows that a refused request prints no banner.
    EXPECT_EQ(c.error + kNothingChanged, result.output);
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
  }
}

// The dialogue's start and its status stay as they were; the new words'
// statuses tell a folder where the installer does not start, and a failed
// copy (what was done stays recorded).
TEST(ScriptedInstallTest, ExitStatuses) {
  // A folder with no game in it. The dialogue ends with 0 there, while the scripted install, the
  // preview and the status tell a launcher kNotStarted.
  ScratchDir empty;
  RunResult dialogue = run(empty.path(), {"install"});
  EXPECT_EQ(0, dialogue.exit_status);
  RunResult scripted = run(empty.path(), kTypical);
  EXPECT_EQ(kNotStarted, scripted.exit_status);
  EXPECT_TRANSCRIPT(scripted.output, kBanner + kExtract + "\n");
  std::vector<std::string> preview = kTypical;
  preview[0] = "preview";
  EXPECT_EQ(kNotStarted, run(empty.path(), preview).exit_status);
  EXPECT_EQ(kNotStarted, run(empty.path(), {"status"}).exit_status);
  // Checked after four starts, so none of them may leave a TOLMBack or a log in a folder that
  // holds no game.
  EXPECT_TRUE(fs::is_empty(empty.path()));
  // The capitals show that the letter case of this option does not matter. Help and version answer
  // in this empty folder too, with kAllDone, as they need no game.
  RunResult help = run(empty.path(), {"--HELP"});
  EXPECT_EQ(kAllDone, help.exit_status);
  EXPECT_NE(std::string::npos,
            help.output.find("7 (uninstall) no answer came, 8 the output could "
                             "not all be written"));
  RunResult version = run(empty.path(), {"--version"});
  EXPECT_EQ(kAllDone, version.exit_status);
  // TOLM_VERSION has to be a macro for a string literal, because it is joined to its neighbours
  // while compiling.
  EXPECT_EQ("TOLM " TOLM_VERSION "\n", version.output);
}

TEST(ScriptedInstallTest, AFailedCopyEndsWithItsStatus) {
  // Root may write to a folder whatever its permission bits say, so this failure can only be had
  // by running the installer as another user.
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  make_sample_game(game.path());
  // Made before the install so that its permissions can be set. A folder the installer made itself
  // would be writable to it.
  fs::create_directories(game.path() / "data" / "sound" / "sfx");
  ASSERT_TRUE(give_to_nobody(game.path()));
  // The sound folder cannot be written: that copy fails, the rest is done
  // and recorded.
  ASSERT_EQ(0, chmod((game.path() / "data" / "sound" / "sfx").c_str(), 0555));
  RunResult result = run(game.path(), kTypical, "", true);
  EXPECT_EQ(kStepFailed, result.exit_status) << result.output;
  // The record and a copied item must both be there: the failed step changes the exit status, but
  // it neither undoes the other steps nor keeps them from being recorded.
  EXPECT_TRUE(fs::exists(game.path() / "TOLMBack" / "record"));
  EXPECT_TRUE(
      fs::exists(game.path() / "data" / "proto" / "items" / "00000001.PRO"));
}

// The lines of a preview that list files, by destination folder: "created"
// or the group's label, to its names.
using Listed =
    std::map<std::string, std::map<std::string, std::set<std::string>>>;

// Reads the groups back out of the preview's text. From the line "  2 created: A.PRO, B.PRO."
// below a folder's line it makes listed[folder]["created"] = {A.PRO, B.PRO}. File names must not
// hold a comma and a space in a row, as that is where the list is split.
Listed listed_files(const std::string& output) {
  Listed listed;
  std::istringstream lines(output);
  std::string line, folder;
  while (std::getline(lines, line)) {
    // A folder's line starts at the margin, and the groups below belong to it until the next such
    // line. The name ends at the first colon.
    if (line.rfind("data\\", 0) == 0) {
      folder = line.substr(0, line.find(':'));
      continue;
    }
    // Group lines are two spaces and then a count. The digit keeps out other indented lines, such
    // as "  Fallout2.exe would first be copied". The size is tested before line[2] is read, so a
    // line of two spaces is skipped too.
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || !std::isdigit(line[2]) ||
        line.find(": ") == std::string::npos)
      continue;
    // For "  2 created: A.PRO, B.PRO." the space after the count is at 3, so the label starts at
    // 4, and the colon is at 11, which gives "created". A label may hold commas, as "overwritten,
    // as the last install wrote them" does.
    std::size_t label = line.find(' ', 2) + 1;
    std::size_t colon = line.find(": ");
    std::string names = line.substr(colon + 2);
    // Only the last character goes, so the dots within names such as B.PRO stay.
    names.pop_back();  // the full stop
    std::set<std::string>& group =
        listed[folder][line.substr(label, colon - label)];
    std::size_t start = 0;
    // For "A.PRO, B.PRO" the first comma is at 5, so A.PRO goes in and start becomes 7. No comma
    // follows, so the rest, B.PRO, goes in and the loop ends.
    while (start <= names.size()) {
      std::size_t comma = names.find(", ", start);
      group.insert(names.substr(start, comma - start));
      if (comma == std::string::npos)
        break;
      start = comma + 2;
    }
  }
  return listed;
}

// What an install wrote: the record's target lines it added, by folder,
// split into created (absent before) and overwritten.
Listed written_files(const fs::path& dir,
                     const std::string& record_before,
                     const FolderSnapshot& before) {
  // Relies on the record only growing: the earlier text must still be its beginning, and what
  // follows was added by the install in between. With no record before, record_before is empty and
  // all lines count. A record shorter than before makes substr throw.
  std::string record = read_file(dir / "TOLMBack" / "record");
  std::istringstream lines(record.substr(record_before.size()));
  Listed written;
  std::string line;
  while (std::getline(lines, line)) {
    // The part before the first space is skipped, and only bodies that start with "w" and a tab
    // are targets. In a line without a space npos + 1 wraps around to 0, so the comparison stays
    // within the line.
    std::size_t body = line.find(' ');
    if (line.compare(body + 1, 2, "w\t") != 0)
      continue;
    // The path runs from behind "w" and its tab to the next tab. With the space at 1 it starts at
    // 4, which is body + 3, and its length is the tab's position less body and less 3.
    std::string path =
        line.substr(body + 3, line.find('\t', body + 3) - body - 3);
    std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
      continue;  // ddraw.ini
    std::string folder = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    // The record writes paths with backslashes, while the snapshot's keys have slashes. Without
    // this change no path would be found in `before`, and every file would count as created.
    std::string posix = path;
    for (char& c : posix)
      c = c == '\\' ? '/' : c;
    // Judged by the folder just before this install, not by the record: a file that an earlier
    // install created is "overwritten" here. The set holds a name once, even if several steps of
    // the install wrote it.
    written[folder][before.count(posix) ? "overwritten" : "created"].insert(
        name);
  }
  return written;
}

// The preview's lists merged into created and overwritten.
Listed merged(const Listed& listed) {
  // The preview tells three kinds of overwritten files apart by what they hold, but written_files
  // knows only whether a file was there. The kinds are joined so that both sides can be compared
  // with ==.
  Listed out;
  for (const auto& [folder, groups] : listed) {
    for (const auto& [label, names] : groups) {
      std::string kind = label == "created" ? "created" : "overwritten";
      out[folder][kind].insert(names.begin(), names.end());
    }
  }
  return out;
}

// The preview changes nothing, and lists file for file what the install
// with the same choices then writes, split by what the files hold.
TEST(PreviewTest, ListsWhatTheInstallDoes) {
  struct FolderCase {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything. They get the folder
    // as their argument and use only names at file level such as kTypical.
    void (*arrange)(const fs::path& dir);
    std::string group;  // a group the preview must show
  };
  // The rows that install first keep the archive. kTypical itself would remove it, and then the
  // preview and the install under test would stop for want of the mod's files.
  const FolderCase cases[] = {
      {"fresh", [](const fs::path&) {}, "created"},
      {"with other mods' files",
       [](const fs::path& dir) {
         fs::create_directories(dir / "data" / "proto" / "items");
         write_file(dir / "data" / "proto" / "items" / "00000001.PRO", "mod");
         write_file(dir / "data" / "proto" / "items" / "OTHERMOD.PRO", "x");
       },
       "overwritten, changed since or unknown (another mod's?)"},
      {"installed before",
       [](const fs::path& dir) {
         std::vector<std::string> keep = kTypical;
         keep.back() = "--archive=keep";
         run(dir, keep);
       },
       "overwritten, as the last install wrote them"},
      {"changed since",
       [](const fs::path& dir) {
         std::vector<std::string> keep = kTypical;
         keep.back() = "--archive=keep";
         run(dir, keep);
         write_file(dir / "data" / "proto" / "critters" / "00000001.PRO", "p");
       },
       "overwritten, changed since or unknown (another mod's?)"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    // Serves twice: it shows that the preview changed nothing, and later tells written_files which
    // targets were there before the install.
    FolderSnapshot before = folder_snapshot(game.path());
    std::vector<std::string> args = kTypical;
    // The capital letter shows that the word, too, is taken in any letter case.
    args[0] = "Preview";
    RunResult preview = run(game.path(), args);
    EXPECT_EQ(kAllDone, preview.exit_status) << preview.output;
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
    Listed listed = listed_files(preview.output);
    // The comparison further down joins all the overwritten kinds, so a file listed under the
    // wrong one would pass it. This check makes sure that the kind the row is about appears at
    // all.
    bool shown = false;
    for (const auto& [folder, groups] : listed)
      shown = shown || groups.count(c.group) > 0;
    EXPECT_TRUE(shown) << preview.output;

    fs::path record = game.path() / "TOLMBack" / "record";
    // Read before the install, as its length marks where the new lines begin. The fresh folder has
    // no record yet, which stands for an empty one.
    std::string record_before = fs::exists(record) ? read_file(record) : "";
    RunResult install = run(game.path(), kTypical);
    EXPECT_EQ(kAllDone, install.exit_status);
    EXPECT_EQ(written_files(game.path(), record_before, before), merged(listed))
        << preview.output;
  }
}

// Matches the beginning of a line only, and returns the lines in order without their line ends.
// Callers compare the size with 1, which fails both for a line that is absent and for one printed
// twice.
std::vector<std::string> lines_starting(const std::string& output,
                                        const std::string& start) {
  std::vector<std::string> found;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(start, 0) == 0)
      found.push_back(line);
  }
  return found;
}

// Returns the first line with this beginning, whole, so callers can compare it to its end. If
// there is none, it returns the entire output: the comparison then fails and shows what the status
// said instead.
std::string status_line(const fs::path& dir, const std::string& start) {
  RunResult status = run(dir, {"status"});
  EXPECT_EQ(kAllDone, status.exit_status);
  std::vector<std::string> found = lines_starting(status.output, start);
  return found.empty() ? status.output : found.front();
}

TEST(StatusTest, TellsWhatIsInstalled) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::create_directories(game.path() / "data" / "proto" / "items");
  // Another mod's file at a place the install writes to. Its contents are the original that the
  // installer must remember, and writing "mod" there again later brings the file back to that
  // original.
  write_file(game.path() / "data" / "proto" / "items" / "00000001.PRO", "mod");
  FolderSnapshot fresh = folder_snapshot(game.path());
  EXPECT_EQ("Installed: nothing of TOLM is recorded in this folder.",
            status_line(game.path(), "Installed:"));
  EXPECT_EQ("Fallout2.exe: does not hold the attack cost patch.",
            status_line(game.path(), "Fallout2.exe:"));
  EXPECT_EQ("", snapshot_changes(fresh, folder_snapshot(game.path())));

  run(game.path(), kTypical);
  std::string installed = status_line(game.path(), "Installed:");
  // Only the line's beginning and the list of choices are compared, as the time of the run stands
  // between them.
  EXPECT_EQ(0u, installed.find("Installed: by run 1, 2"));
  EXPECT_NE(std::string::npos,
            installed.find(", with items=all critters=rp animations=yes "
                           "attack-cost-patch=yes pistol-sounds=yes "
                           "archive=remove."));
  EXPECT_EQ(
      "Files: 13 installed; 13 as installed, 0 back to their originals, 0 "
      "changed since.",
      status_line(game.path(), "Files:"));
  EXPECT_EQ("Fallout2.exe: holds the attack cost patch.",
            status_line(game.path(), "Fallout2.exe:"));
  EXPECT_EQ(
      "ddraw.ini: holds the entry for Dravek's executable "
      "(ExtraCRC=0xe75aa121).",
      status_line(game.path(), "ddraw.ini:"));
  EXPECT_EQ(
      "sfall: not here (no ddraw.dll beside the game), so the patch's "
      "ddraw.ini entry is read by nothing.",
      status_line(game.path(), "sfall:"));
  EXPECT_EQ("Log for support: TOLMBack\\log.txt.",
            status_line(game.path(), "Log for support:"));

  // One file changed, one back to the other mod's original.
  write_file(game.path() / "data" / "proto" / "items" / "00000001.PRO", "mod");
  write_file(game.path() / "data" / "proto" / "critters" / "00000002.PRO",
             "player's");
  write_file(game.path() / "ddraw.dll", "sfall");
  // Of the 13 files, 11 are untouched, one holds the other mod's bytes again and one holds the
  // player's. The restored file no longer counts as installed but the changed one does, so there
  // are 12 = 11 + 1 installed.
  EXPECT_EQ(
      "Files: 12 installed; 11 as installed, 1 back to their originals, 1 "
      "changed since.",
      status_line(game.path(), "Files:"));
  EXPECT_EQ("sfall: here (ddraw.dll beside the game).",
            status_line(game.path(), "sfall:"));

  fs::remove(game.path() / "data" / "proto" / "critters" / "00000002.PRO");
  // The single "y" confirms the uninstall. Afterwards the status must say the same as in a folder
  // where nothing was installed, although TOLM had been there.
  run(game.path(), {"uninstall"}, "y\n");
  EXPECT_EQ("Installed: nothing of TOLM is recorded in this folder.",
            status_line(game.path(), "Installed:"));
  EXPECT_EQ("ddraw.ini: holds no entry of TOLM.",
            status_line(game.path(), "ddraw.ini:"));
}

// The Wine and Proton prefixes around the game, laid out by the test:
// whether each loads ddraw.dll as native, read from its user.reg. TOLM.EXE
// under Wine, which runs in a prefix of its own, judges the Wine prefix
// that holds the game all the same; Steam's are for the native build.
TEST(StatusTest, WinePrefixCheck) {
  // Four backslashes here are two in the file, since user.reg doubles the backslashes in its key
  // names.
  const std::string kGlobal = "[Software\\\\Wine\\\\DllOverrides] 1712345678\n";
  // The section for one program. An override here counts for Fallout2.exe alone, so it has its own
  // verdict, kGame, apart from the one for all programs.
  const std::string kForGame =
      "[Software\\\\Wine\\\\AppDefaults\\\\Fallout2.exe\\\\DllOverrides] 1\n";
  const std::string kHead =
      "WINE REGISTRY Version 2\n;; All keys relative "
      "to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n";
  const std::string kAll =
      "It loads ddraw.dll as native for all programs, so sfall loads.";
  const std::string kGame =
      "It loads ddraw.dll as native for Fallout2.exe, so sfall loads.";
  const std::string kNot =
      "It does not load ddraw.dll as native, so sfall does not load and the "
      "mod's ddraw.ini entry does nothing.";
  struct PrefixCase {
    const char* what;
    bool steam;
    std::string user_reg;
    std::string verdict;
  };
  // The value may be written out or shortened, as "native,builtin" or "n,b", and the name may
  // carry Wine's leading asterisk, as in the last row. An empty section, another DLL's entry or no
  // section at all leads to kNot.
  const PrefixCase cases[] = {
      {"global native,builtin", false,
       kHead + kGlobal + "\"ddraw\"=\"native,builtin\"\n", kAll},
      {"for Fallout2.exe, n,b", false, kHead + kForGame + "\"ddraw\"=\"n,b\"\n",
       kGame},
      {"absent", false, kHead + kGlobal + "\n", kNot},
      {"for another DLL", false, kHead + kGlobal + "\"d3d9\"=\"native\"\n",
       kNot},
      {"Proton, absent", true, kHead, kNot},
      {"Proton, global", true, kHead + kGlobal + "\"*ddraw\"=\"native\"\n",
       kAll},
  };
  for (const PrefixCase& c : cases) {
    if (c.steam && running_windows_build())
      continue;
    SCOPED_TRACE(c.what);
    ScratchDir root;
    fs::path game, prefix;
    if (c.steam) {
      // Steam's layout: the game lies below common, its prefix below compatdata under the app's
      // number. The path of the game does not hold that number, so it has to come from the
      // manifest whose installdir is the game's folder.
      fs::path steamapps = root.path() / "steamapps";
      game = steamapps / "common" / "Fallout 2";
      prefix = steamapps / "compatdata" / "38410" / "pfx";
      fs::create_directories(steamapps);
      write_file(steamapps / "appmanifest_38410.acf",
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"38410\"\n\t\"name\"\t\t"
                 "\"Fallout 2\"\n\t\"installdir\"\t\t\"Fallout 2\"\n}\n");
      // A second app, so that simply taking any manifest would not do. The right one is the one
      // with the installdir "Fallout 2".
      write_file(steamapps / "appmanifest_1.acf",
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"1\"\n\t\"installdir\"\t"
                 "\t\"Other\"\n}\n");
    } else {
      // A name a shell would read as more than a name.
      prefix = root.path() / "wine prefix's $HOME";
      // The game lies within the prefix, on its drive C, so the prefix can be found from the
      // folders above the game.
      game = prefix / "drive_c" / "Games" / "Fallout2";
    }
    fs::create_directories(game);
    fs::create_directories(prefix);
    make_sample_game(game);
    write_file(prefix / "user.reg", c.user_reg);
    // Covers the whole root and not just the game, because the status must leave the prefix and
    // its user.reg alone as well.
    FolderSnapshot before = folder_snapshot(root.path());
    RunResult status = run(game, {"status"});
    EXPECT_EQ(kAllDone, status.exit_status);
    EXPECT_EQ(1u, lines_starting(status.output, c.verdict).size())
        << status.output;
    std::string head =
        c.steam ? "Proton prefix (Steam app 38410): " : "Wine prefix: ";
    EXPECT_EQ(1u, lines_starting(status.output, head + prefix.string()).size())
        << status.output;
    std::vector<std::string> fix =
        lines_starting(status.output, "The one line that fixes it: ");
    // A fix is offered only where the override is lacking. In the Wine line the folder's name is
    // in single quotes, which keep $HOME from being replaced. The apostrophe cannot stand within
    // them, so it is written as '\'': quote closed, an escaped apostrophe, quote opened again.
    EXPECT_EQ(c.verdict == kNot ? 1u : 0u, fix.size());
    if (c.verdict == kNot && c.steam)
      EXPECT_EQ(
          "The one line that fixes it: set the game's launch option in "
          "Steam to WINEDLLOVERRIDES=\"ddraw=n,b\" %command%",
          fix.front());
    else if (c.verdict == kNot)
      EXPECT_EQ(
          "The one line that fixes it: WINEPREFIX='" + root.path().string() +
              "/wine prefix'\\''s $HOME' wine reg add "
              "\"HKCU\\Software\\Wine\\DllOverrides\" "
              "/v ddraw /d native,builtin /f && WINEPREFIX='" +
              root.path().string() + "/wine prefix'\\''s $HOME' wineserver -w",
          fix.front());
    // The hint about launch options already set makes sense only beside the Steam fix, which
    // itself sets one, so it must be absent in the other rows.
    EXPECT_EQ(
        c.steam && c.verdict == kNot ? 1u : 0u,
        lines_starting(status.output, "A launch option already set").size());
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(root.path())));
  }
}

// Another installer at work in the folder (here: its lock held by the
// test): the scripted install stops at once with its status and changes
// nothing.
TEST(ScriptedInstallTest, AnotherInstallerAtWorkIsNotStarted) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::create_directory(game.path() / "TOLMBack");
  fs::path lock_file = game.path() / "TOLMBack" / "lock";
  write_file(lock_file, "");
  // Before the lock is taken: a file of this process closed lets it go.
  FolderSnapshot before = folder_snapshot(game.path());
  // The test's process holds the lock while the installer runs as another process, as with two
  // real installers. The descriptor has to stay open until that run has ended.
  int fd = hold_lock(lock_file);
  ASSERT_GE(fd, 0);
  RunResult scripted = run(game.path(), kTypical);
  close(fd);
  EXPECT_EQ(kNotStarted, scripted.exit_status);
  EXPECT_TRANSCRIPT(scripted.output, kBanner + kLockedOut);
  // The folder is read again only after the lock is let go, and it must still hold no record or
  // log of the run that was turned away.
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
}

// TOLM.EXE under Wine reads the overrides from the registry of the prefix
// it runs in; the tests' scratch prefix sets none for ddraw.
TEST(StatusTest, WindowsBuildReadsItsOwnPrefix) {
  if (!running_windows_build())
    GTEST_SKIP() << "the native build reads the prefix's user.reg";
  ScratchDir game;
  make_sample_game(game.path());
  FolderSnapshot before = folder_snapshot(game.path());
  RunResult status = run(game.path(), {"status"});
  EXPECT_EQ(kAllDone, status.exit_status);
  EXPECT_EQ(1u, lines_starting(status.output,
                               "Wine prefix: the one this installer runs in.")
                    .size())
      << status.output;
  EXPECT_EQ(1u, lines_starting(status.output,
                               "It does not load ddraw.dll as native, so "
                               "sfall does not load")
                    .size())
      << status.output;
  // The line names the prefix, as a new shell needs it.
  const char* prefix = std::getenv("WINEPREFIX");
  // The expected line is built from this value, and a std::string cannot be made from a null
  // pointer, so the test has to stop here if the variable is not set.
  ASSERT_NE(nullptr, prefix);
  EXPECT_EQ(1u,
            lines_starting(status.output,
                           "The one line that fixes it: WINEPREFIX='" +
                               std::string(prefix) +
                               "' wine reg add "
                               "\"HKCU\\Software\\Wine\\DllOverrides\" /v "
                               "ddraw /d native,builtin /f && WINEPREFIX='" +
                               std::string(prefix) + "' wineserver -w")
                .size())
      << status.output;
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
}

// The mod's files not extracted here (or removed by an earlier install's
// "q"): the scripted install and the preview stop with status 3 and one
// line naming the first source missing, before anything changes.
TEST(ScriptedInstallTest, AnArchiveThatIsNotHereStopsIt) {
  // Each row damages the archive in one way, and names the source the installer must complain
  // about and whether it "is missing" or "is empty".
  struct ArchiveCase {
    const char* what;
    std::vector<std::string> args;
    void (*arrange)(const fs::path& dir);
    std::string source;  // as the copy line names it
    std::string why;
  };
  const std::string kLine = "The mod's files are not here: ";
  const std::string kExtractFirst =
      ". Extract the archive into the game folder first.";
  // The first row removes three folders but expects only the first to be named. In the second, a
  // file in a subfolder does not keep waa\all from being empty, as only files directly in it
  // count. The animations are checked file by file, so there the line names a single file.
  const ArchiveCase cases[] = {
      {"no waa, critters or sounds", kTypical,
       [](const fs::path& dir) {
         fs::remove_all(dir / "waa");
         fs::remove_all(dir / "critters");
         fs::remove_all(dir / "sounds");
       },
       "waa\\all", "is missing"},
      {"waa\\all without files", kTypical,
       [](const fs::path& dir) {
         fs::remove_all(dir / "waa" / "all");
         fs::create_directories(dir / "waa" / "all" / "sub");
         write_file(dir / "waa" / "all" / "sub" / "00000001.PRO", "deeper");
       },
       "waa\\all", "is empty"},
      {"Dravek's critters missing", kTypical,
       [](const fs::path& dir) { fs::remove_all(dir / "critters" / "dravek"); },
       "critters\\dravek", "is missing"},
      {"one animation file missing", kTypical,
       [](const fs::path& dir) {
         fs::remove(dir / "waa" / "anims" / "00000287.PRO");
       },
       "waa\\anims\\00000287.PRO", "is missing"},
      {"the sounds empty", kTypical,
       [](const fs::path& dir) {
         fs::remove_all(dir / "sounds" / "sound" / "sfx");
         fs::create_directories(dir / "sounds" / "sound" / "sfx");
       },
       "sounds\\sound\\sfx", "is empty"},
      {"a category's folder missing",
       with_categories(
           {"install", "--items=choose"},
           category_choices({{"energy-weapons", "yes"}}),
           {"--attack-cost-patch=no", "--pistol-sounds=no", "--archive=keep"}),
       [](const fs::path& dir) { fs::remove_all(dir / "waa" / "energy"); },
       "waa\\energy\\ewa", "is missing"},
      {"--again after an install that removed the archive",
       {"install", "--again"},
       [](const fs::path& dir) {
         // This install removes the archive at its end, so its own record gives --again choices
         // that can no longer be carried out.
         EXPECT_EQ(kAllDone, run(dir, kTypical).exit_status);
       },
       "waa\\all",
       "is missing"},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    std::string line = kLine + c.source + " " + c.why + kExtractFirst + "\n";
    FolderSnapshot before = folder_snapshot(game.path());
    std::vector<std::string> preview = c.args;
    preview[0] = "preview";
    RunResult planned = run(game.path(), preview);
    EXPECT_EQ(kNotStarted, planned.exit_status);
    // The preview prints the bare line, whereas the install below puts the banner before it and an
    // empty line after it.
    EXPECT_EQ(line, planned.output);
    RunResult install = run(game.path(), c.args);
    EXPECT_EQ(kNotStarted, install.exit_status);
    EXPECT_TRANSCRIPT(install.output, kBanner + line + "\n");
    // One comparison for both runs: neither the preview nor the install may have changed a thing,
    // not even the record.
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
  }
}

// The dialogue keeps its lines without the archive: XCOPY's own say what
// is not there, and it ends as ever.
TEST(ScriptedInstallTest, TheDialogueWithoutTheArchiveGoesOn) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::remove_all(game.path() / "sounds");
  // Everything, neither critters, no patch, then y to the sounds, whose folder is gone, and q. The
  // y matters: with n the dialogue would not reach for the absent folder.
  RunResult dialogue = run(game.path(), {"install"}, "a\nn\nn\ny\nq\n");
  EXPECT_EQ(0, dialogue.exit_status);
  // That line belongs to the scripted install and the preview, which check the sources beforehand.
  // The dialogue must not have taken over this check.
  EXPECT_EQ(std::string::npos, dialogue.output.find("The mod's files"));
  EXPECT_NE(std::string::npos, dialogue.output.find(kFarewell));
}

// --again where another installer holds the lock: status 3 and the
// locked-out line, whether or not a record is there yet.
TEST(ScriptedInstallTest, AgainUnderAnotherInstallersLockIsNotStarted) {
  struct LockCase {
    const char* what;
    bool installed_before;
    std::vector<std::string> args;
  };
  const LockCase cases[] = {
      {"no record yet", false, {"install", "--again"}},
      {"a record there", true, {"install", "--again"}},
      {"choices by name", false, kTypical},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    if (c.installed_before) {
      std::vector<std::string> keep = kTypical;
      // Keeps the mod's files in place, so that the lock is the one reason left for the second run
      // to stop.
      keep.back() = "--archive=keep";
      EXPECT_EQ(kAllDone, run(game.path(), keep).exit_status);
    }
    fs::create_directories(game.path() / "TOLMBack");
    fs::path lock_file = game.path() / "TOLMBack" / "lock";
    // An earlier install may have left the file, which is then used as it is. Only the lock held
    // on it stops the installer, not the file's being there.
    if (!fs::exists(lock_file))
      write_file(lock_file, "");
    FolderSnapshot before = folder_snapshot(game.path());
    int fd = hold_lock(lock_file);
    ASSERT_GE(fd, 0);
    RunResult scripted = run(game.path(), c.args);
    close(fd);
    EXPECT_EQ(kNotStarted, scripted.exit_status);
    EXPECT_TRANSCRIPT(scripted.output, kBanner + kLockedOut);
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
  }
}

// How --again tells the last run: a restart ended at the menu's exit is
// one pass with the archive kept; a scripted install that kept the archive
// is repeated; a run cut short did not finish.
TEST(ScriptedInstallTest, AgainTellsTheRunAsItWas) {
  struct AgainCase {
    const char* what;
    std::vector<std::string> first;  // the install before
    std::string input;
    // Expected of the preview and of the install alike, so both must judge the recorded run in the
    // same way.
    int status;
    std::string refusal;  // for a status of 2
  };
  std::vector<std::string> keep = kTypical;
  keep.back() = "--archive=keep";
  // In the first row r restarts after a full pass and e leaves at the menu, so the second pass
  // adds nothing. The last row stops at the final question. Its files are complete, and the
  // dialogue ends as if the archive were kept, yet the run counts as not finished, and --again
  // refuses it.
  const AgainCase cases[] = {
      {"r, then e at the menu",
       {"install"},
       "a\nn\nn\nn\nr\ne\n",
       kAllDone,
       ""},
      {"a scripted install that kept the archive", keep, "", kAllDone, ""},
      {"a dialogue whose input ended at the sounds' question",
       {"install"},
       "a\nr\ny\ny\n",
       kBadChoices,
       "The last install in this folder did not finish, so --again cannot "
       "repeat it; name its choices instead.\n"},
      {"a dialogue whose input ended at the final question",
       {"install"},
       "a\nn\nn\nn\n",
       kBadChoices,
       "The last install in this folder did not finish, so --again cannot "
       "repeat it; name its choices instead.\n"},
  };
  for (const AgainCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    run(game.path(), c.first, c.input);
    FolderSnapshot before = folder_snapshot(game.path());
    RunResult preview = run(game.path(), {"preview", "--again"});
    EXPECT_EQ(c.status, preview.exit_status) << preview.output;
    RunResult again = run(game.path(), {"install", "--again"});
    EXPECT_EQ(c.status, again.exit_status) << again.output;
    if (c.status == kAllDone) {
      // Both repeatable rows kept the archive, the first by leaving at the menu and the second by
      // its option. The repeat must keep it too and say so, in the preview as in the install.
      EXPECT_NE(
          std::string::npos,
          preview.output.find("At the end: the archive's folders are kept."))
          << preview.output;
      EXPECT_NE(std::string::npos, again.output.find(kArchiveKeptLine));
    } else {
      EXPECT_EQ(c.refusal + kNothingChanged, again.output);
      EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
    }
  }
}

using Json = nlohmann::ordered_json;

// The preview's JSON holds what its text says: the choices, each file
// with its class, the counts; and the same exit status.
TEST(PreviewTest, JsonSaysWhatTheTextSays) {
  struct JsonCase {
    const char* what;
    void (*arrange)(const fs::path& dir);
    std::vector<std::string> args;
    int status;
  };
  std::vector<std::string> preview = kTypical;
  preview[0] = "preview";
  const JsonCase cases[] = {
      {"fresh", [](const fs::path&) {}, preview, kAllDone},
      {"with other mods' files",
       [](const fs::path& dir) {
         fs::create_directories(dir / "data" / "proto" / "items");
         write_file(dir / "data" / "proto" / "items" / "00000001.PRO", "mod");
       },
       preview, kAllDone},
      {"installed before, one file changed since",
       [](const fs::path& dir) {
         std::vector<std::string> keep = kTypical;
         keep.back() = "--archive=keep";
         run(dir, keep);
         write_file(dir / "data" / "proto" / "critters" / "00000001.PRO", "p");
       },
       preview, kAllDone},
      {"the archive kept, no patch",
       [](const fs::path&) {},
       {"preview", "--items=all", "--critters=neither",
        "--attack-cost-patch=no", "--pistol-sounds=no", "--archive=keep"},
       kAllDone},
      {"the archive not here",
       [](const fs::path& dir) { fs::remove_all(dir / "waa"); }, preview,
       kNotStarted},
      {"a bad choice",
       [](const fs::path&) {},
       {"preview", "--items=some"},
       kBadChoices},
  };
  // From the class in the JSON to the label in the text. The lookup below uses at(), so a class
  // that is not listed here throws and fails the test instead of passing unnoticed.
  const std::map<std::string, std::string> kLabels = {
      {"created", "created"},
      {"overwritten_installed", "overwritten, as the last install wrote them"},
      {"overwritten_original", "overwritten, holding their recorded originals"},
      {"overwritten_other",
       "overwritten, changed since or unknown (another mod's?)"}};
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    // The text and the JSON come from two runs in the same folder. That works because a preview
    // changes nothing, so the second finds what the first found.
    RunResult text = run(game.path(), c.args);
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--json");
    RunOptions json_options;
    json_options.args = json_args;
    // Keeps standard error out of the output, so that the output can be parsed as it is and the
    // errors checked by themselves.
    json_options.errors_apart = true;
    RunResult json = run_installer_in(game.path(), json_options);
    EXPECT_EQ(c.status, text.exit_status);
    EXPECT_EQ(c.status, json.exit_status);
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, and
    // the next line can show the output.
    Json doc = Json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(1, doc["format"]);
    EXPECT_EQ(c.status, doc["exit_status"]);
    if (c.status != kAllDone) {
      std::string said = text.output;
      said = said.substr(0, said.find('\n'));
      // The first line of the text must be the beginning of the JSON's error. A find of 0 means
      // just that, while a text found further on, or not at all, gives another number.
      EXPECT_EQ(0u, doc["error"]["text"].get<std::string>().find(said)) << said;
      continue;
    }
    EXPECT_EQ("", json.errors);
    // The choices as the text of status and --again name them.
    std::string choices_line;
    // Needs ordered_json, which keeps the fields in the order of the document. The plain json type
    // sorts them by name, and the line would begin with animations instead of items.
    for (const auto& [name, value] : doc["choices"].items())
      choices_line += (choices_line.empty() ? "" : " ") + name + "=" +
                      value.get<std::string>();
    EXPECT_EQ(doc["choices_line"], choices_line);
    std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    std::string from_args;
    // Without the two dashes "--items=all" reads "items=all". For the comparison, a row's options
    // must be in small letters and in the order in which the installer names them.
    for (const std::string& arg : args)
      from_args += (from_args.empty() ? "" : " ") + arg.substr(2);
    EXPECT_EQ(from_args, choices_line);
    // Each file with its class, as the text's groups list them.
    Listed from_json;
    std::map<std::string, std::size_t> counts;
    for (const Json& folder : doc["folders"]) {
      std::size_t created = 0, overwritten = 0;
      for (const Json& file : folder["files"]) {
        std::string kind = file["class"];
        from_json[folder["folder"]][kLabels.at(kind)].insert(
            file["name"].get<std::string>());
        ++counts[kind];
        (kind == "created" ? created : overwritten) += 1;
      }
      EXPECT_EQ(folder["created"], created);
      EXPECT_EQ(folder["overwritten"], overwritten);
      // Builds the text's line from counts made here, not from the document's own, so the list,
      // the JSON's numbers and the text must all agree.
      std::string line = folder["folder"].get<std::string>() + ": " +
                         std::to_string(created) + " file(s) created, " +
                         std::to_string(overwritten) + " overwritten.";
      EXPECT_EQ(1u, lines_starting(text.output, line).size()) << line;
    }
    EXPECT_EQ(listed_files(text.output), from_json) << text.output;
    // Goes through all four classes, not just those that occurred. For one without files
    // counts[kind] is 0, and the document must say 0 as well.
    for (const auto& [kind, label] : kLabels)
      EXPECT_EQ(counts[kind], doc["counts"][kind].get<std::size_t>()) << kind;
    // Null means that no patch was asked for. The text must then lack its line about the patch,
    // and must have exactly one otherwise.
    bool patches = !doc["patch"].is_null();
    EXPECT_EQ(patches,
              lines_starting(text.output, "Fallout2.exe: the attack cost patch")
                      .size() == 1);
    if (patches) {
      EXPECT_EQ(4u, doc["patch"]["bytes"].size());
      EXPECT_EQ(
          doc["patch"]["backup_made"].get<bool>(),
          lines_starting(text.output, "  Fallout2.exe would first be copied")
                  .size() == 1);
      std::string entry = doc["ddraw_ini"]["entry"];
      EXPECT_EQ(1u, lines_starting(text.output,
                                   "ddraw.ini: gains below each "
                                   "of its 1 [Main] line(s)")
                        .size());
      EXPECT_NE(std::string::npos, text.output.find(entry));
    }
    // Either the archive is kept, or the text names each folder and file that goes. Any other
    // value than "kept" is held against that list.
    std::string at_end = doc["at_end"]["archive"];
    if (at_end == "kept")
      EXPECT_EQ(1u, lines_starting(text.output,
                                   "At the end: the archive's folders are "
                                   "kept.")
                        .size());
    else
      EXPECT_EQ(1u, lines_starting(text.output,
                                   "At the end, removed: critters, "
                                   "fallout2.tolm, sounds, waa.")
                        .size())
          << text.output;
  }
}

// File names in the JSON: valid UTF-8 as it is (quotes, non-ASCII), each
// invalid byte as U+FFFD, with the bytes in "name_bytes" then.
TEST(PreviewTest, JsonNamesOddFilesExactly) {
  if (running_windows_build())
    GTEST_SKIP() << "the names are made by this test's file system";
  // An empty json_name means that the file must not be listed at all. An empty name_bytes means
  // that the name is valid UTF-8 and the extra field must be absent.
  struct NameCase {
    std::string name;
    std::string json_name;
    std::string name_bytes;  // empty: no such field
  };
  // In "bad\xff\xfe.PRO" two bytes are invalid, so two replacement characters follow, EF BF BD
  // each. In "half\xc3.PRO" C3 opens a sequence of two bytes, but a dot cannot continue it: only
  // C3 is replaced, and the dot stays. name_bytes spells such bytes as text, a backslash, x and
  // two digits.
  const NameCase cases[] = {
      {"it's \"not\".PRO", "", ""},  // refused: quotes are no Windows name
      {"o'neil #1 %20.PRO", "o'neil #1 %20.PRO", ""},
      {"caf\xc3\xa9 \xe2\x82\xac.PRO", "caf\xc3\xa9 \xe2\x82\xac.PRO", ""},
      {"bad\xff\xfe.PRO", "bad\xef\xbf\xbd\xef\xbf\xbd.PRO",
       "bad\\xff\\xfe.PRO"},
      {"half\xc3.PRO", "half\xef\xbf\xbd.PRO", "half\\xc3.PRO"},
  };
  ScratchDir game;
  make_sample_game(game.path());
  for (const NameCase& c : cases)
    write_file(game.path() / "waa" / "all" / c.name, "odd");
  std::vector<std::string> args = kTypical;
  args[0] = "preview";
  args.push_back("--json");
  RunResult json = run(game.path(), args);
  EXPECT_EQ(kAllDone, json.exit_status);
  Json doc = Json::parse(json.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json.output;
  std::map<std::string, Json> files;
  for (const Json& folder : doc["folders"]) {
    // Files placed in waa\all are listed under this destination, so the odd names must be looked
    // for here.
    if (folder["folder"] == "data\\proto\\items") {
      for (const Json& file : folder["files"])
        files[file["name"]] = file;
    }
  }
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name_bytes.empty() ? c.json_name : c.name_bytes);
    if (c.json_name.empty()) {
      EXPECT_EQ(0u, files.count("it's \"not\".PRO"));
      continue;
    }
    ASSERT_EQ(1u, files.count(c.json_name)) << json.output;
    const Json& file = files[c.json_name];
    EXPECT_EQ("created", file["class"]);
    if (c.name_bytes.empty())
      EXPECT_FALSE(file.contains("name_bytes"));
    else
      EXPECT_EQ(c.name_bytes, file["name_bytes"]);
  }
}

// With --json every request of the table of bad ones (as a preview, for
// the install's) is one JSON document with its error's code and text, the
// text also on standard error; so is a preview or status that does not
// start here. Nothing changes.
TEST(JsonErrorTest, EveryErrorIsOneDocument) {
  struct JsonCase {
    std::vector<std::string> args;
    std::string file;
    void (*arrange)(const fs::path& dir);
    int status;
    std::string code;
    std::string text;
  };
  std::vector<JsonCase> cases;
  for (const BadCase& c : bad_cases()) {
    // The uninstall takes no --json.
    if (c.args[0] == "uninstall")
      continue;
    std::vector<std::string> args = c.args;
    if (args[0] == "install")
      args[0] = "preview";
    bool json = false;
    for (const std::string& arg : args)
      json = json || arg == "--json" || arg == "--JSON";
    // Added only once, because a second --json is an error of its own and would hide the one the
    // row is about.
    if (!json)
      args.push_back("--json");
    // Makes one line of the error: the last line break goes and the others become spaces.
    // "Unexpected argument "everything"." is thus followed by a space and the usage in the same
    // text.
    std::string text = c.error.substr(0, c.error.size() - 1);
    for (char& ch : text)
      ch = ch == '\n' ? ' ' : ch;
    cases.push_back(
        {args, c.file, [](const fs::path&) {}, kBadChoices, c.code, text});
  }
  // Twice asked for JSON is wrong too, and still a JSON request.
  for (const char* word : {"preview", "status"})
    cases.push_back({{word, "--json", "--JSON"},
                     "",
                     [](const fs::path&) {},
                     kBadChoices,
                     "bad_option",
                     "The option --json is given twice."});
  const std::string kExtractText =
      "Please extract the contents of the TOLM archive to the folder where "
      "Fallout2.exe is located!";
  std::vector<std::string> preview = kTypical;
  preview[0] = "preview";
  preview.push_back("--json");
  // Takes away only the executable. The rest of the archive is still there, so "not_here" is about
  // the game and not about the mod's files.
  auto no_game = [](const fs::path& dir) { fs::remove(dir / "Fallout2.exe"); };
  cases.push_back(
      {preview, "", no_game, kNotStarted, "not_here", kExtractText});
  cases.push_back({{"status", "--json"},
                   "",
                   no_game,
                   kNotStarted,
                   "not_here",
                   kExtractText});
  cases.push_back({preview, "",
                   [](const fs::path& dir) { fs::remove_all(dir / "waa"); },
                   kNotStarted, "no_archive",
                   "The mod's files are not here: waa\\all is missing. Extract "
                   "the archive into the game folder first."});
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    if (!c.file.empty())
      write_file(game.path() / "choices.txt", c.file);
    FolderSnapshot before = folder_snapshot(game.path());
    RunOptions options;
    options.args = c.args;
    options.errors_apart = true;
    RunResult result = run_installer_in(game.path(), options);
    EXPECT_EQ(c.status, result.exit_status);
    Json doc = Json::parse(result.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << result.output;
    // The whole document is compared, so a refusal may carry nothing beyond these fields, such as
    // a half-made plan.
    Json expected = {{"format", 1},
                     {"exit_status", c.status},
                     {"error", {{"code", c.code}, {"text", c.text}}}};
    EXPECT_EQ(expected, doc) << result.output;
    // People still get the message when the output goes to a program. Here standard error must
    // hold this one line and nothing else.
    EXPECT_EQ(c.text + "\n", result.errors);
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
  }
}

// A tmpfs of one page mounted on a folder, and filled: every write there
// fails for want of space. Only root can mount one; `why_not` says why it
// could not be had.
class FullFileSystem {
 public:
  // Does not throw when the mount fails, as it does without root. It keeps the reason in why_not_,
  // and the caller has to look there before using file().
  FullFileSystem() {
    // The mount covers the scratch folder, so everything below that path then lies on the small
    // file system and counts towards its 4 KB.
    if (mount("tolm-full", dir_.path().c_str(), "tmpfs", 0, "size=4k") != 0) {
      why_not_ = "a tmpfs cannot be mounted here (" +
                 std::string(std::strerror(errno)) + ")";
      return;
    }
    mounted_ = true;
    // Written until the space is gone.
    std::ofstream filler(dir_.path() / "filler", std::ios::binary);
    std::string page(4096, 'f');
    // Four pages are offered where one fits, so the space runs out before the loop does. The
    // stream's failure ends it early.
    for (int i = 0; i < 4 && filler; ++i)
      filler.write(page.data(), static_cast<std::streamsize>(page.size()));
  }
  // Runs before the members are destroyed, so the file system is gone by the time ScratchDir
  // removes the folder. MNT_DETACH takes it off the folder even if something there is still in
  // use. As ScratchDir cannot be copied, neither can this class, and one mount gets one unmount.
  ~FullFileSystem() {
    if (mounted_)
      umount2(dir_.path().c_str(), MNT_DETACH);
  }
  const std::string& why_not() const { return why_not_; }
  fs::path file() const { return dir_.path() / "out.txt"; }

 private:
  ScratchDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// A command a launcher runs tells output that could not all be written by
// its status, whatever it did, an error included; the dialogue still ends
// with 0. Standard output is /dev/full, a pipe closed before the run (with
// SIGPIPE ignored), a file that may grow to 5 bytes only (the write that
// goes past fails half-way, as on a disk that fills up), and a file on a
// full file system.
TEST(OutputTest, AFailedWriteIsItsOwnStatus) {
  // These two must outlive the sinks, whose lambdas hold references to them and are called in the
  // loops below.
  ScratchDir scratch;
  FullFileSystem full;
  struct Sink {
    std::string what;
    // A std::function and not a function pointer as in other tables, since some of these lambdas
    // capture.
    std::function<void(RunOptions& options)> arrange;
  };
  std::vector<Sink> sinks = {
      {"/dev/full", [](RunOptions& o) { o.output_file = "/dev/full"; }},
      {"a pipe closed early",
       [](RunOptions& o) { o.output_pipe_closed = true; }},
      {"a file past its size limit",
       [&](RunOptions& o) {
         o.output_file = (scratch.path() / "out.txt").string();
         o.file_size_limit = 5;
         // Going past the limit sends a signal that ends the process by default. Only with the
         // signal ignored does the write itself fail, so that the installer can notice it and end
         // with its own status.
         o.ignore_file_size_signal = true;
       }},
  };
  if (full.why_not().empty())
    sinks.push_back({"a full file system", [&](RunOptions& o) {
                       o.output_file = full.file().string();
                     }});
  else
    std::cerr << "the full file system is left out: " << full.why_not() << "\n";
  struct CommandCase {
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  std::vector<std::string> preview = kTypical;
  preview[0] = "preview";
  std::vector<std::string> preview_json = preview;
  preview_json.push_back("--json");
  // Two of the commands are wrong in themselves and would end with kBadChoices, but the failed
  // output takes precedence. The last two are dialogues: an unknown word like "x" starts one just
  // as "install" does, and their status stays kAllDone.
  const CommandCase commands[] = {
      {kTypical, "", kOutputFailed},
      {preview, "", kOutputFailed},
      {preview_json, "", kOutputFailed},
      {{"status"}, "", kOutputFailed},
      {{"status", "--json"}, "", kOutputFailed},
      {{"status", "--json", "--bogus"}, "", kOutputFailed},
      {{"preview", "--items=some"}, "", kOutputFailed},
      {{"--help"}, "", kOutputFailed},
      {{"--version"}, "", kOutputFailed},
      {{"install"}, kTypicalInstallAnswers, kAllDone},
      {{"x"}, kTypicalInstallAnswers, kAllDone},
  };
  // Each pair gets its own game folder, because an install in one would change what the next
  // command finds.
  for (const Sink& sink : sinks) {
    for (const CommandCase& c : commands) {
      SCOPED_TRACE(sink.what + ": " + testing::PrintToString(c.args));
      ScratchDir game;
      make_sample_game(game.path());
      RunOptions options;
      options.args = c.args;
      options.input = c.input;
      sink.arrange(options);
      RunResult result = run_installer_in(game.path(), options);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(c.status, result.exit_status) << result.output;
    }
  }
}

// Every refusal of the install that comes before it changes the file at
// stake: the preview on the same folder says the install's own line and
// ends with the status the install ends with, and changes nothing.
TEST(PreviewTest, RefusesWhatTheInstallRefuses) {
  struct RefusalCase {
    const char* what;
    void (*arrange)(const fs::path& dir);
    int status;
    // Looked for anywhere in both outputs and, for a refused step, compared in full with the
    // JSON's text. Rows that stop before the plan may give just its beginning. An empty line marks
    // the row in which nothing is refused.
    std::string line;  // the install's line, which the preview says too
    std::string code;  // the JSON's word for the refusal
    // Where the JSON names it: "patch" or "ddraw_ini" for a step, "error"
    // for a preview that ends before its plan.
    std::string step;
    // What the install says instead, where it refuses change by change.
    std::string install_line = "";
    // Wine shows a link to nothing as no file at all: the Windows build
    // takes it for a missing file, the install and the preview alike.
    bool native_only = false;
  };
  // Rows may stop early, as the last two fields have defaults. The steps' rows end with
  // kStepFailed because the rest of the install is still done, while the "error" rows stop before
  // anything is planned.
  const RefusalCase cases[] = {
      {"nothing in the way", [](const fs::path&) {}, kAllDone, "", "", ""},
      {"a Fallout2.exe shorter than the patch's offsets",
       [](const fs::path& dir) { fs::resize_file(dir / "Fallout2.exe", 1000); },
       kStepFailed,
       "Fallout2.exe is too short for this patch, so it was not modified.",
       "exe_too_short", "patch"},
      {"a read-only Fallout2.exe",
       [](const fs::path& dir) { mark_read_only(dir / "Fallout2.exe"); },
       kStepFailed,
       "Fallout2.exe cannot be written (read-only or in use), so it was not "
       "modified.",
       "exe_read_only", "patch"},
      {"a read-only ddraw.ini",
       [](const fs::path& dir) { mark_read_only(dir / "ddraw.ini"); },
       kStepFailed, "ddraw.ini is read-only, so it was left as it was.",
       "ini_read_only", "ddraw_ini"},
      {"ddraw.ini a link to nothing",
       [](const fs::path& dir) {
         fs::remove(dir / "ddraw.ini");
         fs::create_symlink("gone.ini", dir / "ddraw.ini");
       },
       kStepFailed,
       "ddraw.ini is a link to a file that is not there, so it was left as "
       "it was.",
       "ini_dangling_link", "ddraw_ini", "", true},
      {"a folder named ddraw.ini",
       [](const fs::path& dir) {
         fs::remove(dir / "ddraw.ini");
         fs::create_directory(dir / "ddraw.ini");
       },
       kStepFailed, "ddraw.ini cannot be read, so it was left as it was.",
       "ini_unreadable", "ddraw_ini"},
      {"a folder named TEMP",
       [](const fs::path& dir) { write_file(dir / "TEMP" / "notes.txt", "n"); },
       kStepFailed,
       "A file or folder named TEMP is in the way, so ddraw.ini was left as "
       "it was.",
       "temp_in_the_way", "ddraw_ini"},
      {"the archive not here",
       [](const fs::path& dir) { fs::remove_all(dir / "waa"); }, kNotStarted,
       "The mod's files are not here: waa", "", ""},
      {"no Fallout2.exe",
       [](const fs::path& dir) { fs::remove(dir / "Fallout2.exe"); },
       kNotStarted, "Please extract the contents of the TOLM archive", "", ""},
      {"a folder named Fallout2.exe",
       [](const fs::path& dir) {
         fs::remove(dir / "Fallout2.exe");
         fs::create_directory(dir / "Fallout2.exe");
       },
       kNotStarted, "Please extract the contents of the TOLM archive", "", ""},
      {"another installer at work",
       [](const fs::path& dir) {
         fs::create_directory(dir / "TOLMBack");
         write_file(dir / "TOLMBack" / "lock", "");
       },
       kNotStarted,
       "Another TOLM installer is running in this folder, so this one stops "
       "here.",
       "another_installer", "error"},
      {"a link in TOLMBack",
       [](const fs::path& dir) {
         fs::create_directory(dir / "TOLMBack");
         fs::create_symlink("..", dir / "TOLMBack" / "up");
       },
       kRecordUnusable,
       "TOLMBack\\up is a link, which the installer never makes.",
       "record_damaged", "error"},
      {"a record of a newer installer",
       [](const fs::path& dir) {
         fs::create_directory(dir / "TOLMBack");
         fs::copy_file(fs::path(TOLM_TEST_RECORDS) / "version3.record",
                       dir / "TOLMBack" / "record");
       },
       kRecordUnusable,
       "The record in TOLMBack was written by a newer TOLM installer, so "
       "nothing was changed.",
       "record_newer", "error"},
  };
  std::vector<std::string> preview = kTypical;
  preview[0] = "preview";
  std::vector<std::string> json_args = preview;
  json_args.push_back("--json");
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.native_only && running_windows_build())
      continue;
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    // A file of this process closed lets the held lock go: the folder is
    // read before it is taken, and after it is let go.
    FolderSnapshot before = folder_snapshot(game.path());
    fs::path lock_file = game.path() / "TOLMBack" / "lock";
    // Only a row that put a lock file there gets it locked, and -1 means that no lock is held.
    // This number also decides below when the install runs.
    int held = fs::exists(lock_file) ? hold_lock(lock_file) : -1;
    RunResult text = run(game.path(), preview);
    RunResult json = run(game.path(), json_args);
    RunResult install;
    // With a lock in play the install has to run while it is held, or it would simply succeed. In
    // the other rows it has to wait until the folder has been compared, since it may change files
    // that the previews must not touch.
    if (held >= 0) {
      install = run(game.path(), kTypical);
      close(held);
    }
    EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
    if (held < 0)
      install = run(game.path(), kTypical);
    EXPECT_EQ(c.status, install.exit_status) << install.output;
    // Compared with the install's actual status and not only with the table, as agreement between
    // the two commands is what this test is about.
    EXPECT_EQ(install.exit_status, text.exit_status) << text.output;
    EXPECT_EQ(install.exit_status, json.exit_status) << json.output;
    // The document, without the line an error tells people beside it.
    std::size_t from = json.output.find("{\n");
    std::size_t to = json.output.rfind("\n}");
    ASSERT_NE(std::string::npos, from) << json.output;
    ASSERT_NE(std::string::npos, to) << json.output;
    Json doc =
        Json::parse(json.output.substr(from, to + 2 - from), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(c.status, doc["exit_status"]);
    if (c.line.empty()) {
      // With nothing in the way both steps must be planned without a refusal, which shows that the
      // other rows are refused because of what they arranged.
      EXPECT_TRUE(doc["patch"]["refused"].is_null()) << json.output;
      EXPECT_TRUE(doc["ddraw_ini"]["refused"].is_null()) << json.output;
      continue;
    }
    std::string install_line = c.install_line.empty() ? c.line : c.install_line;
    EXPECT_NE(std::string::npos, install.output.find(install_line))
        << install.output;
    EXPECT_NE(std::string::npos, text.output.find(c.line)) << text.output;
    if (c.step == "error") {
      EXPECT_EQ(c.code, doc["error"]["code"]) << json.output;
      continue;
    }
    // These rows end before the plan and leave the code open, so there is no step to look at.
    // Their status and line have been checked above.
    if (c.code.empty())
      continue;
    EXPECT_EQ(c.code, doc[c.step]["refused"]["code"]) << json.output;
    EXPECT_EQ(c.line, doc[c.step]["refused"]["text"]) << json.output;
    // A refused patch never reaches ddraw.ini.
    if (c.step == "patch")
      EXPECT_TRUE(doc["ddraw_ini"].is_null()) << json.output;
    // What remains here are the refused steps. The preview itself ends with that status too, and
    // its text must announce it exactly once.
    EXPECT_EQ(1u, lines_starting(text.output,
                                 "The install would end with exit status 4")
                      .size())
        << text.output;
  }
}

}  // namespace
