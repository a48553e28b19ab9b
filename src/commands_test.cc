/*
 * Drives the built-in command layer with literal command lines and compares its printed text and
 * the files it leaves with exact expectations. The table-driven tests lay out a Tree in a fresh
 * ScratchDir, run one line there and compare a snapshot with the expected Tree. Paths are
 * relative, so the scratch folder must be entered before files are laid out, a command runs or a
 * snapshot is taken. Failing starts are steered through two file-level counters that
 * command_start_fails reads, while size limits and a change of user go through run_tool, in a
 * process of its own. The planned-copy tests split reading from writing, so that files can change
 * between the two.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "captured_output.h"
#include "copy_plan.h"
#include "fingerprint.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

// The built-in layer asks this before each start of a command line (the
// test installer's hook): here the next `failing_starts` starts fail, as a
// command processor's start can, and each start asked is counted.
static int failing_starts = 0;
// Counts refused starts as well as granted ones, so a test can tell how often the layer tried. It
// is never reset here; a test sets it to zero before the command it measures.
static int starts_asked = 0;
// Uses up one planned failure per call. With failing_starts at 2, the first two calls return true,
// the third returns false, and starts_asked has grown by 3.
bool command_start_fails() {
  ++starts_asked;
  // At zero the counter must stay where it is: counting on below zero would make later starts fail
  // as well.
  if (failing_starts == 0)
    return false;
  --failing_starts;
  return true;
}

namespace {

// A folder's contents: relative path (with "/") to the file's contents,
// to kFolder for an empty folder, or to "-> target" for a symbolic link.
using Tree = std::map<std::string, std::string>;
// Compared with a file's whole contents, so a test file cannot hold exactly this text: lay_out
// would make a folder of it.
constexpr char kFolder[] = "<folder>";
// Matched as a prefix, so contents that begin with it are laid out as a link. It is an array, not
// a pointer, so that sizeof kLink - 1 gives its length, 3, without the closing null.
constexpr char kLink[] = "-> ";

// Works on its own copy of `tree`, so shared constants such as kArchive stay as they are. A name
// in both trees takes the value from `more`; nothing can be taken out this way, so a case in which
// files vanish spells out its result.
Tree plus(Tree tree, const Tree& more) {
  for (const auto& [name, value] : more)
    tree[name] = value;
  return tree;
}

// Creates the entries in the map's order, by the bytes of their names. A link may thus be made
// before the thing it points at, which is fine because making a symbolic link does not check its
// target; dangling links are laid out the same way.
void lay_out(const Tree& tree) {
  for (const auto& [name, value] : tree) {
    fs::path path(name);
    if (value == kFolder) {
      fs::create_directories(path);
    } else if (value.rfind(kLink, 0) == 0) {
      // A bare name such as TOLMBack.exe has an empty parent path, and there is no folder to
      // create for it.
      if (path.has_parent_path())
        fs::create_directories(path.parent_path());
      // The target is stored word for word: "-> ../../gone.pro" makes a link to "../../gone.pro",
      // which the system resolves from the folder that holds the link, not from the current one.
      fs::create_symlink(value.substr(sizeof kLink - 1), path);
    } else {
      // No parent folder is made on this branch, so names such as waa/armor/A.PRO count on
      // write_file to make the folders above them.
      write_file(path, value);
    }
  }
}

// What lies in the current folder, links not followed.
Tree snapshot() {
  // Builds the same notation that lay_out reads, so the two can be compared directly. A folder
  // with something in it gets no entry, as the names below it show it; an empty one does, so a
  // folder that a command leaves behind or forgets to remove makes the comparison fail.
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(".");
       it != fs::recursive_directory_iterator(); ++it) {
    // Takes off the leading "./", so that "./waa/armor/A.PRO" is recorded as "waa/armor/A.PRO",
    // the way the expected trees spell it.
    std::string name = it->path().lexically_relative(".").generic_string();
    // The link test has to come first: is_directory and is_regular_file look at what a link points
    // at, so a link to a file would otherwise be recorded as that file's contents.
    if (it->is_symlink())
      tree[name] = kLink + fs::read_symlink(it->path()).string();
    else if (it->is_directory() && fs::is_empty(it->path()))
      tree[name] = kFolder;
    else if (it->is_regular_file())
      tree[name] = read_file(it->path());
  }
  return tree;
}

// Runs one command line here and returns what it printed.
std::string run(std::string_view line) {
  // Drops the CommandResult; tests that need its fields call run_command or run_command_line
  // themselves.
  return captured_output([&] { run_command(line); });
}

// Follows links, since fs::status does. The mask leaves just the permission bits, so the result
// can be compared with an octal literal.
fs::perms mode(const fs::path& file) {
  return fs::status(file).permissions() & fs::perms::mask;
}

// Holds entries that a copy must leave alone: the file in waa/armor/sub shows a wildcard copy that
// goes down into subfolders, and 00000287.PRO shows a single-file copy that takes its neighbour
// too.
const Tree kArchive = {
    {"Fallout2.exe", "exe"},
    {"waa/armor/00000001.PRO", "armor 1"},
    {"waa/armor/00000002.PRO", "armor 2"},
    {"waa/armor/sub/00000003.PRO", "below the folder"},
    {"waa/anims/00000143.PRO", "anim 143"},
    {"waa/anims/00000287.PRO", "anim 287"},
};

// The switches belong to the accepted form: the same line without /I is among those
// AnyOtherFormIsRefusedWithOneLineAndChangesNothing expects to be refused.
constexpr char kArmorCopy[] =
    "XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y";
// The destination names a folder, so the file keeps its own name below it and ends up as
// data/proto/items/00000143.PRO.
constexpr char kAnimCopy[] =
    "XCOPY waa\\anims\\00000143.PRO data\\proto\\items /K /I /Q /R /Y";
// Has no /I, and its destination is the name of a file, not a folder. The tests that run it lay
// out a TOLMBack.exe first, as a file in some letter case or as a link.
constexpr char kBackupCopy[] = "XCOPY Fallout2.exe TOLMBack.exe /K /Q /R /Y";

// `printed` is the exact output with its line ends, and `after` is the whole folder afterwards,
// not just what changed. An untouched file must therefore be listed again, and an unexpected extra
// file fails the case.
struct CommandCase {
  const char* what;
  Tree before;
  const char* line;
  const char* printed;
  Tree after;
};

// Gives each case a scratch folder of its own, so that no case sees another's files. The command
// runs in the first comparison and the snapshot is taken in the next statement, so the order of
// the two must stay.
void expect_cases(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    // The checks below are shared by the whole table, so a failure's line number alone would not
    // tell which case it belongs to.
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    lay_out(c.before);
    EXPECT_EQ(c.printed, run(c.line));
    EXPECT_EQ(c.after, snapshot());
  }
}

// Names are matched whatever their letter case, and what exists keeps its spelling: the copy of
// WAA/Armor/00000001.PRO lands in the existing DATA/PROTO/ITEMS/00000001.pro. Parts that are
// missing are made as the command spells them, so data\sound\sfx beside an existing DATA becomes
// DATA/sound/sfx.
TEST(CommandsTest, XcopyCopiesTheFormsTheInstallerIssues) {
  // Links at the target are treated in two ways. In a folder copy the link itself gives way to a
  // new file and shared/one.pro keeps "old"; the backup copy follows its links, so TOLMBack.exe
  // stays a link and saves/back.exe, at the end of the chain, receives "exe".
  expect_cases({
      {"a folder's files into a missing nested folder, no subfolder", kArchive,
       kArmorCopy, "2 File(s) copied\n",
       plus(kArchive, {{"data/proto/items/00000001.PRO", "armor 1"},
                       {"data/proto/items/00000002.PRO", "armor 2"}})},
      {"existing files overwritten, others kept",
       plus(kArchive, {{"data/proto/items/00000001.PRO", "old"},
                       {"data/proto/items/00000009.PRO", "other"}}),
       kArmorCopy, "2 File(s) copied\n",
       plus(kArchive, {{"data/proto/items/00000001.PRO", "armor 1"},
                       {"data/proto/items/00000002.PRO", "armor 2"},
                       {"data/proto/items/00000009.PRO", "other"}})},
      {"a game folder in other letter cases: files overwritten, not doubled",
       {{"FALLOUT2.EXE", "exe"},
        {"WAA/Armor/00000001.PRO", "armor 1"},
        {"DATA/PROTO/ITEMS/00000001.pro", "old"}},
       kArmorCopy,
       "1 File(s) copied\n",
       {{"FALLOUT2.EXE", "exe"},
        {"WAA/Armor/00000001.PRO", "armor 1"},
        {"DATA/PROTO/ITEMS/00000001.pro", "armor 1"}}},
      {"a missing folder made as spelled below a case-differing one",
       {{"DATA/PROTO/ITEMS", kFolder}, {"Sounds/SOUND/SFX/a.acm", "sfx"}},
       "XCOPY sounds\\sound\\sfx\\*.* data\\sound\\sfx /K /I /Q /R /Y",
       "1 File(s) copied\n",
       {{"DATA/PROTO/ITEMS", kFolder},
        {"Sounds/SOUND/SFX/a.acm", "sfx"},
        {"DATA/sound/sfx/a.acm", "sfx"}}},
      {"names with blanks and non-ASCII letters",
       {{"waa/armor/Power Armor.PRO", "power"},
        {"waa/armor/R\xc3\xbcstung.PRO", "umlaut"}},
       kArmorCopy,
       "2 File(s) copied\n",
       {{"waa/armor/Power Armor.PRO", "power"},
        {"waa/armor/R\xc3\xbcstung.PRO", "umlaut"},
        {"data/proto/items/Power Armor.PRO", "power"},
        {"data/proto/items/R\xc3\xbcstung.PRO", "umlaut"}}},
      {"a linked file copied as a file; a dangling link and a linked folder "
       "left out",
       {{"outside.pro", "linked"},
        {"elsewhere/x.pro", "x"},
        {"waa/armor/A.PRO", "-> ../../outside.pro"},
        {"waa/armor/B.PRO", "-> ../../gone.pro"},
        {"waa/armor/Sub", "-> ../../elsewhere"}},
       kArmorCopy,
       "1 File(s) copied\n",
       {{"outside.pro", "linked"},
        {"elsewhere/x.pro", "x"},
        {"waa/armor/A.PRO", "-> ../../outside.pro"},
        {"waa/armor/B.PRO", "-> ../../gone.pro"},
        {"waa/armor/Sub", "-> ../../elsewhere"},
        {"data/proto/items/A.PRO", "linked"}}},
      {"a dangling link among files does not end the listing",
       {{"waa/armor/0.PRO", "0"},
        {"waa/armor/1.PRO", "1"},
        {"waa/armor/M.PRO", "-> gone"},
        {"waa/armor/Y.PRO", "y"},
        {"waa/armor/Z.PRO", "z"}},
       kArmorCopy,
       "4 File(s) copied\n",
       {{"waa/armor/0.PRO", "0"},
        {"waa/armor/1.PRO", "1"},
        {"waa/armor/M.PRO", "-> gone"},
        {"waa/armor/Y.PRO", "y"},
        {"waa/armor/Z.PRO", "z"},
        {"data/proto/items/0.PRO", "0"},
        {"data/proto/items/1.PRO", "1"},
        {"data/proto/items/Y.PRO", "y"},
        {"data/proto/items/Z.PRO", "z"}}},
      {"a target that is a link: the link replaced by the new file, the "
       "file it points at (another mod's, say) not written",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO", "-> ../../../shared/one.pro"},
        {"shared/one.pro", "old"}},
       kArmorCopy,
       "1 File(s) copied\n",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO", "armor 1"},
        {"shared/one.pro", "old"}}},
      {"a target that is a dangling link: replaced by the new file",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO", "-> ../../../shared/gone.pro"}},
       kArmorCopy,
       "1 File(s) copied\n",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO", "armor 1"}}},
      {"a link to a link onto the backup",
       {{"Fallout2.exe", "exe"},
        {"TOLMBack.exe", "-> saves/back.lnk"},
        {"saves/back.lnk", "-> back.exe"},
        {"saves/back.exe", ""}},
       kBackupCopy,
       "1 File(s) copied\n",
       {{"Fallout2.exe", "exe"},
        {"TOLMBack.exe", "-> saves/back.lnk"},
        {"saves/back.lnk", "-> back.exe"},
        {"saves/back.exe", "exe"}}},
      {"a folder in the way ends the copy",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO/x", "in the folder"}},
       kArmorCopy,
       "Cannot overwrite the folder data/proto/items/00000001.PRO\n"
       "0 File(s) copied\n",
       {{"waa/armor/00000001.PRO", "armor 1"},
        {"data/proto/items/00000001.PRO/x", "in the folder"}}},
      {"one file into a missing folder", kArchive, kAnimCopy,
       "1 File(s) copied\n",
       plus(kArchive, {{"data/proto/items/00000143.PRO", "anim 143"}})},
      {"one file into a folder in other letter cases",
       {{"WAA/ANIMS/00000143.pro", "anim 143"},
        {"DATA/Proto/Items/00000143.PRO", "old"}},
       kAnimCopy,
       "1 File(s) copied\n",
       {{"WAA/ANIMS/00000143.pro", "anim 143"},
        {"DATA/Proto/Items/00000143.PRO", "anim 143"}}},
      {"one file onto an existing file",
       {{"Fallout2.exe", "exe"}, {"TOLMBack.exe", ""}},
       kBackupCopy,
       "1 File(s) copied\n",
       {{"Fallout2.exe", "exe"}, {"TOLMBack.exe", "exe"}}},
      {"one file onto an existing file in other letter cases",
       {{"FALLOUT2.EXE", "exe"}, {"tolmback.exe", ""}},
       kBackupCopy,
       "1 File(s) copied\n",
       {{"FALLOUT2.EXE", "exe"}, {"tolmback.exe", "exe"}}},
      {"a missing source folder",
       {{"Fallout2.exe", "exe"}},
       kArmorCopy,
       "File not found - waa\\armor\\*.*\n0 File(s) copied\n",
       {{"Fallout2.exe", "exe"}}},
      {"a source folder with only a subfolder",
       {{"waa/armor/sub/x.pro", "x"}},
       kArmorCopy,
       "File not found - waa\\armor\\*.*\n0 File(s) copied\n",
       {{"waa/armor/sub/x.pro", "x"}}},
      {"a missing source file",
       {{"waa/anims", kFolder}},
       kAnimCopy,
       "File not found - waa\\anims\\00000143.PRO\n0 File(s) copied\n",
       {{"waa/anims", kFolder}}},
  });
}

// Links that lead out of the game folder, planted where the built-in
// commands write: a copy that would write through one says so and stops,
// a target that is one is replaced, and nothing outside changes. "OUT" in
// a link stands for the outside folder (by its name where the link climbs
// up to the folder the two scratch folders share).
TEST(CommandsTest, NoCommandWritesThroughALinkOutOfTheGameFolder) {
  // A single source file keeps the expected counts plain: 1 when the copy is made, 0 when it is
  // refused.
  const Tree armor = {{"waa/armor/00000001.PRO", "armor 1"}};
  // The message names the source file with forward slashes, though the command line has
  // backslashes, and the count line still follows a refusal.
  const char* const kArmorLeadsOut =
      "Cannot copy waa/armor/00000001.PRO: a link on the way leads out of the "
      "game folder\n0 File(s) copied\n";
  const char* const kBackupLeadsOut =
      "Cannot copy Fallout2.exe: a link on the way leads out of the game "
      "folder\n0 File(s) copied\n";
  // The relative case climbs from the link's own folder: data/proto lies in data, so the first
  // ".." is the game folder and the second is the folder that holds both scratch folders, where
  // the outside folder is found by its name.
  const std::vector<CommandCase> cases = {
      {"the destination folder a link out",
       plus(armor, {{"data/proto/items", "-> OUT/folder/items"}}), kArmorCopy,
       kArmorLeadsOut,
       plus(armor, {{"data/proto/items", "-> OUT/folder/items"}})},
      {"a folder above the destination a link out",
       plus(armor, {{"data", "-> OUT/folder"}}), kArmorCopy, kArmorLeadsOut,
       plus(armor, {{"data", "-> OUT/folder"}})},
      {"a relative link above the destination that climbs out",
       plus(armor, {{"data/proto", "-> ../../OUT/folder"}}), kArmorCopy,
       kArmorLeadsOut, plus(armor, {{"data/proto", "-> ../../OUT/folder"}})},
      {"the backup a link out",
       {{"Fallout2.exe", "exe"}, {"TOLMBack.exe", "-> OUT/file"}},
       kBackupCopy,
       kBackupLeadsOut,
       {{"Fallout2.exe", "exe"}, {"TOLMBack.exe", "-> OUT/file"}}},
      {"the backup a link through a folder link out",
       {{"Fallout2.exe", "exe"},
        {"TOLMBack.exe", "-> saves/back.exe"},
        {"saves", "-> OUT/folder"}},
       kBackupCopy,
       kBackupLeadsOut,
       {{"Fallout2.exe", "exe"},
        {"TOLMBack.exe", "-> saves/back.exe"},
        {"saves", "-> OUT/folder"}}},
      {"a target that is a link out: replaced by the new file",
       plus(armor, {{"data/proto/items/00000001.PRO", "-> OUT/file"}}),
       kArmorCopy, "1 File(s) copied\n",
       plus(armor, {{"data/proto/items/00000001.PRO", "armor 1"}})},
      {"a destination reached through a link that stays inside",
       plus(armor, {{"data", "-> game-data"}, {"game-data", kFolder}}),
       kArmorCopy, "1 File(s) copied\n",
       plus(armor, {{"data", "-> game-data"},
                    {"game-data/proto/items/00000001.PRO", "armor 1"}})},
      {"a tree to remove holding a link out",
       {{"critters/base/a.pro", "a"}, {"critters/dravek", "-> OUT/folder"}},
       "RD /S /Q critters",
       "",
       {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before `game`, so it is destroyed after it and the links' targets exist for as long
    // as the game folder does.
    ScratchDir outside;
    // These files lie where links in the cases lead. Following data/proto/items, for one, would
    // overwrite folder/items/00000001.PRO, and following saves would overwrite folder/back.exe, so
    // a write that gets through changes a file known beforehand.
    write_file(outside.path() / "file", "the player's own file");
    write_file(outside.path() / "folder/items/00000001.PRO", "another game's");
    write_file(outside.path() / "folder/back.exe", "someone's backup");
    const FolderSnapshot outside_before = folder_snapshot(outside.path());
    // Puts the real outside folder into a tree's links. It is needed for the expected tree as well
    // as the laid-out one, because snapshot reads back the links' actual text, and the folder is
    // not known until the case runs.
    auto placed = [&outside](Tree tree) {
      for (auto& [name, value] : tree) {
        // The position decides the form. In "-> OUT/file" the mark is at 3, right after the
        // prefix, and becomes the full path; in "-> ../../OUT/folder" it is at 9, after the climb,
        // and becomes the folder's name alone.
        size_t at = value.find("OUT");
        if (value.rfind(kLink, 0) == 0 && at != std::string::npos)
          value.replace(at, 3,
                        at == sizeof kLink - 1
                            ? outside.path().string()
                            : outside.path().filename().string());
      }
      return tree;
    };
    ScratchDir game;
    game.enter();
    lay_out(placed(c.before));
    EXPECT_EQ(c.printed, run(c.line));
    EXPECT_EQ(placed(c.after), snapshot());
    // Compares the outside folder with its state before the command; an empty list of changes is
    // the pass.
    EXPECT_EQ(
        "", snapshot_changes(outside_before, folder_snapshot(outside.path())));
  }
}

// A link is removed as an entry and not entered, so outside/keep.pro survives both when the link
// is named on the line and when it lies deeper in the tree. Success prints nothing, and an emptied
// folder left behind would still show in the snapshot.
TEST(CommandsTest, RdRemovesAFolderAndAllBelowItButNoLinkedFolder) {
  // Has nested folders and an empty one, so that a removal that deals with files alone, or goes
  // just one level down, leaves something to be seen.
  const Tree critters = {{"Fallout2.exe", "exe"},
                         {"critters/base/a.pro", "a"},
                         {"critters/dravek/b.pro", "b"},
                         {"critters/empty", kFolder}};
  const Tree outside = {{"Fallout2.exe", "exe"}, {"outside/keep.pro", "k"}};
  expect_cases({
      {"a tree", critters, "RD /S /Q critters", "", {{"Fallout2.exe", "exe"}}},
      {"a tree in other letter cases",
       {{"Fallout2.exe", "exe"}, {"CRITTERS/Base/a.pro", "a"}},
       "RD /S /Q critters",
       "",
       {{"Fallout2.exe", "exe"}}},
      {"a missing folder",
       {{"Fallout2.exe", "exe"}},
       "RD /S /Q critters",
       "The system cannot find the file specified.\n",
       {{"Fallout2.exe", "exe"}}},
      {"a link to a folder outside", plus(outside, {{"waa", "-> outside"}}),
       "RD /S /Q waa", "", outside},
      {"a tree holding a link to a folder outside",
       plus(outside, {{"sounds/sound/sfx", "-> ../../outside"},
                      {"sounds/sound/a.acm", "a"}}),
       "RD /S /Q sounds", "", outside},
      {"a file",
       {{"waa", "file"}},
       "RD /S /Q waa",
       "The directory name is invalid.\n",
       {{"waa", "file"}}},
  });
}

// Also fixes what DEL takes for a file: a dangling link counts as present and is itself removed,
// while a folder is refused with its contents intact.
TEST(CommandsTest, DelRemovesOneFile) {
  expect_cases({
      {"a file",
       {{"Fallout2.exe", "exe"}, {"fallout2.tolm", "marker"}},
       "DEL fallout2.tolm",
       "",
       {{"Fallout2.exe", "exe"}}},
      {"a file in other letter cases",
       {{"Fallout2.exe", "exe"}, {"FALLOUT2.TOLM", "marker"}},
       "DEL fallout2.tolm",
       "",
       {{"Fallout2.exe", "exe"}}},
      {"a missing file",
       {{"Fallout2.exe", "exe"}},
       "DEL fallout2.tolm",
       "Could Not Find fallout2.tolm\n",
       {{"Fallout2.exe", "exe"}}},
      {"a folder",
       {{"TEMP/x", "in"}},
       "DEL TEMP",
       "Cannot delete the folder TEMP\n",
       {{"TEMP/x", "in"}}},
      {"a dangling link",
       {{"Fallout2.exe", "exe"}, {"TEMP", "-> gone"}},
       "DEL TEMP",
       "",
       {{"Fallout2.exe", "exe"}}},
  });
}

// A removal whose start fails is tried again, three starts in all; when
// none starts, what it removes is still there and its line says so, and
// what is already gone needs no removal.
TEST(CommandsTest, ARemovalThatNeverStartsIsSaid) {
  const Tree kGame = {{"Fallout2.exe", "exe"},
                      {"critters/base/a.pro", "a"},
                      {"fallout2.tolm", "marker"}};
  const Tree kWithoutCritters = {{"Fallout2.exe", "exe"},
                                 {"fallout2.tolm", "marker"}};
  const Tree kWithoutMarker = {{"Fallout2.exe", "exe"},
                               {"critters/base/a.pro", "a"}};
  // `failing` is how many starts the hook refuses and `starts` how many the layer must ask for.
  // They differ when a later try succeeds: with 2 refused, the third start runs the removal, so 3
  // are asked.
  struct StartCase {
    const char* what;
    const char* line;
    int failing;
    int starts;
    std::string failure;
    Tree after;
  };
  // The last two cases part "did not run" from "failed": with three refused starts `ran` is false,
  // yet `failure` stays empty because the thing to remove is not there.
  const StartCase cases[] = {
      {"RD, no start", "RD /S /Q critters", 3, 3,
       "The folder critters could not be removed.", kGame},
      {"RD, the third start", "RD /S /Q critters", 2, 3, "", kWithoutCritters},
      {"DEL, no start", "DEL fallout2.tolm", 3, 3,
       "The file fallout2.tolm could not be deleted.", kGame},
      {"DEL, the second start", "DEL fallout2.tolm", 1, 2, "", kWithoutMarker},
      {"RD of a folder already gone, no start", "RD /S /Q waa", 3, 3, "",
       kGame},
      {"DEL of a file already gone, no start", "DEL TEMP", 3, 3, "", kGame},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    lay_out(kGame);
    // The counters are shared by the whole test program, so both are set right before the command,
    // after the folder is ready.
    failing_starts = c.failing;
    starts_asked = 0;
    CommandResult result;
    // The printed text is dropped on purpose, as the checks are about the CommandResult.
    captured_output([&] { result = run_command(c.line); });
    // If the layer asked for fewer starts than planned, the leftover refusals would otherwise hit
    // commands run by later tests.
    failing_starts = 0;
    EXPECT_EQ(c.starts, starts_asked);
    // With three tries, two refusals still leave one start that runs, and three leave none.
    EXPECT_EQ(c.failing < 3, result.ran);
    EXPECT_EQ(c.failure, result.failure);
    EXPECT_EQ(c.after, snapshot());
  }
}

// Forms are matched as a whole: a missing switch, an extra one, a second operand or a chained "&&"
// refuses the entire line, so no part of it is carried out. Words that are fine alone, such as
// pause, are refused with an argument.
TEST(CommandsTest, AnyOtherFormIsRefusedWithOneLineAndChangesNothing) {
  // Several lines name Fallout2.exe or waa, which kArchive contains, so carrying them out even in
  // part would change the snapshot. The empty line is refused too, its message ending right after
  // the colon and blank.
  const char* lines[] = {
      "DIR",
      "",
      "cls now",
      "pause 5",
      "XCOPY waa\\armor\\*.* data\\proto\\items /E",
      "XCOPY waa\\armor\\*.* data\\proto\\items",
      "XCOPY waa\\armor\\*.* data\\proto\\items /K /Q /R /Y",
      "XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y /S",
      "XCOPY Fallout2.exe",
      "XCOPY waa\\armor\\*.* data /K /I /Q /R /Y && DEL Fallout2.exe",
      "RD waa",
      "RD /S waa",
      "RD /S /Q waa critters",
      "DEL",
      "DEL Fallout2.exe waa",
      "rm -rf waa",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ScratchDir game;
    game.enter();
    lay_out(kArchive);
    EXPECT_EQ("The built-in command layer does not know this command: " +
                  std::string(line) + "\n",
              run(line));
    EXPECT_EQ(kArchive, snapshot());
  }
}

// Source and destination files of every copy form, read-only ones among
// them, for a run as root and one as an unprivileged player.
void lay_out_read_only_copies() {
  // Covers both directions: A.PRO has a read-only source and a writable target, B.PRO a writable
  // source and a read-only target. The modes are set after the files are written, as a read-only
  // file could not be filled by an ordinary user.
  lay_out({{"Fallout2.exe", "new exe"},
           {"TOLMBack.exe", ""},
           {"waa/armor/A.PRO", "new a"},
           {"waa/armor/B.PRO", "new b"},
           {"data/proto/items/A.PRO", "old a"},
           {"data/proto/items/B.PRO", "old b"}});
  fs::permissions("Fallout2.exe", fs::perms(0755));
  fs::permissions("TOLMBack.exe", fs::perms(0444));
  fs::permissions("waa/armor/A.PRO", fs::perms(0444));
  fs::permissions("data/proto/items/B.PRO", fs::perms(0444));
}

std::string run_read_only_copies_twice() {
  return run(kBackupCopy) + run(kArmorCopy) + run(kBackupCopy) +
         run(kArmorCopy);
}

// The 1 is the backup and the 2 are A.PRO and B.PRO, once for each of two rounds.
constexpr char kReadOnlyCopiesPrinted[] =
    "1 File(s) copied\n2 File(s) copied\n1 File(s) copied\n2 File(s) copied\n";

// Checks modes as well as contents, because a copy that wrote the bytes but kept the target's old
// mode would pass on contents alone.
void expect_read_only_copies_done() {
  EXPECT_EQ("new exe", read_file("TOLMBack.exe"));
  EXPECT_EQ("new a", read_file("data/proto/items/A.PRO"));
  EXPECT_EQ("new b", read_file("data/proto/items/B.PRO"));
  // Each copy has its source's read-only bit, whatever it had before.
  EXPECT_EQ(fs::perms(0755), mode("TOLMBack.exe"));
  EXPECT_EQ(fs::perms(0444), mode("data/proto/items/A.PRO"));
  // lay_out_read_only_copies sets no mode on the source B.PRO, so 0644 is simply what a new file
  // gets under a umask of 022 (0666 less 022).
  EXPECT_EQ(fs::perms(0644), mode("data/proto/items/B.PRO"));
}

TEST(CommandsTest, XcopyOverwritesReadOnlyFilesAndCarriesTheBitOver) {
  ScratchDir game;
  game.enter();
  lay_out_read_only_copies();
  // The second round overwrites the copies the first one made read-only.
  EXPECT_EQ(kReadOnlyCopiesPrinted, run_read_only_copies_twice());
  expect_read_only_copies_done();
}

// Carries out `lines` through the command layer in a process of its own
// (the command tool, which the build puts beside this test program), here,
// as `options` say.
RunResult run_tool(const std::vector<std::string>& lines, RunOptions options) {
  // `options` is the function's own copy; its program and args are replaced here, while the
  // caller's user and limits stay. The path comes from /proc/self/exe, so the tool is found
  // whatever the current folder is.
  options.program =
      (fs::read_symlink("/proc/self/exe").parent_path() / "tolm_command")
          .string();
  options.args = lines;
  // Runs in the current folder, so the caller must have entered its scratch folder first.
  return run_installer_in(fs::current_path(), options);
}

TEST(CommandsTest, XcopyOverwritesReadOnlyFilesForAnUnprivilegedPlayer) {
  // Root may write read-only files regardless of their mode, so a run as root cannot show that the
  // copy gets past the read-only bit; this one needs an ordinary user.
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  game.enter();
  lay_out_read_only_copies();
  // The player owns the game folder.
  ASSERT_TRUE(give_to_nobody(game.path(), false));
  RunOptions options;
  options.as_nobody = true;
  RunResult result =
      run_tool({kBackupCopy, kArmorCopy, kBackupCopy, kArmorCopy}, options);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(kReadOnlyCopiesPrinted, result.output);
  expect_read_only_copies_done();
}

TEST(CommandsTest, XcopyKeepsTheSourcesModificationTime) {
  ScratchDir game;
  game.enter();
  // Two of the four targets exist already and two do not, so both overwriting and creating are
  // checked for the time they leave.
  lay_out(plus(kArchive, {{"TOLMBack.exe", ""},
                          {"data/proto/items/00000001.PRO", "old"}}));
  // Well in the past, with a fraction of a second.
  const timespec old_time = {1000000000, 123456789};
  // utimensat takes the access time first and the modification time second; just the second is
  // checked below.
  const timespec times[2] = {old_time, old_time};
  for (const char* source :
       {"Fallout2.exe", "waa/armor/00000001.PRO", "waa/armor/00000002.PRO",
        "waa/anims/00000143.PRO"})
    ASSERT_EQ(0, utimensat(AT_FDCWD, source, times, 0)) << source;
  EXPECT_EQ("1 File(s) copied\n2 File(s) copied\n1 File(s) copied\n",
            run(kBackupCopy) + run(kArmorCopy) + run(kAnimCopy));
  for (const char* copy :
       {"TOLMBack.exe", "data/proto/items/00000001.PRO",
        "data/proto/items/00000002.PRO", "data/proto/items/00000143.PRO"}) {
    struct stat info {};
    ASSERT_EQ(0, stat(copy, &info)) << copy;
    // Seconds and nanoseconds are checked apart, so a time cut down to whole seconds fails on the
    // second check.
    EXPECT_EQ(old_time.tv_sec, info.st_mtim.tv_sec) << copy;
    EXPECT_EQ(old_time.tv_nsec, info.st_mtim.tv_nsec) << copy;
  }
}

// Copies that meet a full disk: a file size limit, with SIGXFSZ ignored as
// a shell may leave it, so that the writes past it fail. The old targets,
// a read-only one and the backup's empty placeholder among them, stay
// whole, and only whole files are counted.
TEST(CommandsTest, XcopyCutShortLeavesEveryTargetAsItWas) {
  // The large files are twice this, 1024 bytes, so a write stops halfway through; the small one
  // has 4 bytes and fits.
  constexpr long long kLimit = 512;
  const std::string large(2 * kLimit, 'x');
  const std::string small = "fits";
  struct LimitCase {
    const char* what;
    Tree before;
    const char* line;
    const char* printed;
    Tree copied;  // what the copy adds or changes
  };
  // In the first case both sources are too large, yet the message is expected once: the copy ends
  // at the first file that fails. The last case shows that the limit alone does not stop a copy
  // that fits.
  const LimitCase cases[] = {
      {"a folder's files over old ones",
       {{"waa/armor/A.PRO", large},
        {"waa/armor/B.PRO", large},
        {"data/proto/items/A.PRO", "old a"},
        {"data/proto/items/B.PRO", "old b"}},
       kArmorCopy,
       "Insufficient disk space\n0 File(s) copied\n",
       {}},
      {"the backup onto its placeholder",
       {{"Fallout2.exe", large}, {"TOLMBack.exe", ""}},
       kBackupCopy,
       "Insufficient disk space\n0 File(s) copied\n",
       {}},
      {"one file over an old one",
       {{"waa/anims/00000143.PRO", large},
        {"data/proto/items/00000143.PRO", "old"}},
       kAnimCopy,
       "Insufficient disk space\n0 File(s) copied\n",
       {}},
      {"files that fit",
       {{"waa/armor/A.PRO", small}, {"data/proto/items/A.PRO", "old a"}},
       kArmorCopy,
       "1 File(s) copied\n",
       {{"data/proto/items/A.PRO", small}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    lay_out(c.before);
    if (c.before.count("data/proto/items/B.PRO"))
      fs::permissions("data/proto/items/B.PRO", fs::perms(0444));
    RunOptions options;
    // The limit goes to the tool's process and not to this one, which has to write the 1024-byte
    // sources itself.
    options.file_size_limit = kLimit;
    // The signal's default action ends the process. With it ignored, the write fails with an error
    // instead, which the layer can report.
    options.ignore_file_size_signal = true;
    RunResult result = run_tool({c.line}, options);
    // A copy that fails is told in the output, not in the exit status, which stays 0.
    EXPECT_EQ(0, result.exit_status);
    EXPECT_EQ(c.printed, result.output);
    // Comparing the whole tree also catches a half-written file left beside the target.
    EXPECT_EQ(plus(c.before, c.copied), snapshot());
    if (c.before.count("data/proto/items/B.PRO"))
      EXPECT_EQ(fs::perms(0444), mode("data/proto/items/B.PRO"));
  }
}

// A player who may write the files of a folder but not add any to it: the
// copy cannot be made beside the target, so it is not made at all.
TEST(CommandsTest, XcopyIntoAClosedFolderLeavesTheTargetsAsNobody) {
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  game.enter();
  const Tree before = {{"waa/armor/A.PRO", "new a"},
                       {"data/proto/items/A.PRO", "old a"}};
  lay_out(before);
  ASSERT_TRUE(give_to_nobody(game.path(), false));
  // Has to follow give_to_nobody, which would otherwise hand this folder over as well. With root
  // as owner and mode 0755, nobody can read and enter it but not add a name, while the A.PRO in it
  // still belongs to nobody.
  ASSERT_EQ(0, chown("data/proto/items", 0, 0));
  fs::permissions("data/proto/items", fs::perms(0755));
  RunOptions options;
  options.as_nobody = true;
  RunResult result = run_tool({kArmorCopy}, options);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ(
      "Cannot copy waa/armor/A.PRO: Permission denied\n"
      "0 File(s) copied\n",
      result.output);
  // The old contents must survive although nobody may write to A.PRO: the layer must not fall back
  // to writing into the target in place.
  EXPECT_EQ(before, snapshot());
}

// A tree with each long file's contents given by its size and fingerprint,
// so that a failure does not print them.
Tree in_short(Tree tree) {
  // Both sides of a comparison go through this, so equal contents stay equal. Texts of up to 64
  // bytes, such as "as planned", are kept readable.
  for (auto& [name, contents] : tree) {
    if (contents.size() > 64)
      contents = std::to_string(contents.size()) + " bytes, " +
                 fingerprint_text(fingerprint_bytes(contents));
  }
  return tree;
}

// A copy the plan read writes exactly what the plan fingerprinted, or
// nothing: the bytes held from the plan whatever the source holds now,
// and a source read again (beyond the bytes a plan holds) only where each
// of its chunks still holds what the plan read.
TEST(CommandsTest, APlannedCopyWritesWhatItsPlanReadOrNothing) {
  // Larger than the bytes a plan holds, over several checked chunks.
  std::string large;
  // The numbered lines make the text differ from place to place, so chunks taken from the wrong
  // position would not pass for the right ones.
  for (int i = 0; large.size() < kHeldBytes + 3 * kCheckedChunk + 5; ++i)
    large += "chunk line " + std::to_string(i) + "\n";
  std::string changed_end = large;
  // The last byte is a line end and the one before it a digit, so this does change the text. The
  // length stays the same, so a check of the size alone would miss it.
  changed_end[changed_end.size() - 2] = '!';
  // Leaves 3 of the held bytes free, too few for the 7 of "small b". B.PRO must therefore be read
  // again at copy time although it is small, while A.PRO is written from the plan.
  const std::string filler(kHeldBytes - 3, 'f');
  struct PlannedCase {
    const char* what;
    Tree sources;      // when the plan reads them
    Tree sources_now;  // changed after the plan, before the copy
    const char* printed;
    Tree copied;  // the targets after the copy
  };
  // Whether the source was held decides the outcome of a change: the held A.PRO is still written
  // "as planned", while a changed source that must be read again is refused. Files copied before
  // the refusal stay and are counted, as in the case that prints 1.
  const PlannedCase cases[] = {
      {"a held source changed after the plan",
       {{"waa/armor/A.PRO", "as planned"}},
       {{"waa/armor/A.PRO", "changed since"}},
       "1 File(s) copied\n",
       {{"data/proto/items/A.PRO", "as planned"}}},
      {"a source beyond the held bytes, as planned",
       {{"waa/armor/A.PRO", large}},
       {},
       "1 File(s) copied\n",
       {{"data/proto/items/A.PRO", large}}},
      {"a source beyond the held bytes changed in its last chunk",
       {{"waa/armor/A.PRO", large}},
       {{"waa/armor/A.PRO", changed_end}},
       "Cannot copy waa/armor/A.PRO: it changed while the copy was being "
       "made\n0 File(s) copied\n",
       {}},
      {"a source beyond the held bytes cut shorter",
       {{"waa/armor/A.PRO", large}},
       {{"waa/armor/A.PRO", large.substr(0, kCheckedChunk + 1)}},
       "Cannot copy waa/armor/A.PRO: it changed while the copy was being "
       "made\n0 File(s) copied\n",
       {}},
      {"a small source past the held bytes changed",
       {{"waa/armor/A.PRO", filler}, {"waa/armor/B.PRO", "small b"}},
       {{"waa/armor/B.PRO", "other b"}},
       "Cannot copy waa/armor/B.PRO: it changed while the copy was being "
       "made\n1 File(s) copied\n",
       {{"data/proto/items/A.PRO", filler}}},
      {"a small source past the held bytes, as planned",
       {{"waa/armor/A.PRO", filler}, {"waa/armor/B.PRO", "small b"}},
       {},
       "2 File(s) copied\n",
       {{"data/proto/items/A.PRO", filler},
        {"data/proto/items/B.PRO", "small b"}}},
  };
  for (const PlannedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    lay_out(plus(c.sources, {{"data/proto/items", kFolder}}));
    CopyPlan plan;
    ASSERT_TRUE(plan_copy(kArmorCopy, plan, nullptr, true));
    // The change has to fall between plan_copy and the run below; made earlier, the plan would
    // simply read the new contents.
    for (const auto& [name, contents] : c.sources_now)
      write_file(name, contents);
    CommandResult result;
    EXPECT_EQ(c.printed, captured_output([&] {
                result = run_command_line(kArmorCopy, &plan);
              }));
    // Later layers win: first the sources as planned, then their changes, then the targets
    // written.
    Tree after = plus(plus(c.sources, c.sources_now), c.copied);
    // The destination folder was laid out empty. If nothing is copied it still is, and snapshot
    // lists it; with a file in it, it has no entry of its own.
    if (c.copied.empty())
      after["data/proto/items"] = kFolder;
    EXPECT_EQ(in_short(after), in_short(snapshot()));
    // What the layer tells the record is the fingerprint of what it wrote.
    std::map<std::string, std::uint64_t> told(result.copied.begin(),
                                              result.copied.end());
    // Keyed by bare file name, as result.copied is: data/proto/items/A.PRO becomes "A.PRO".
    // Comparing whole maps catches a file reported but not written as well as one written but not
    // reported.
    std::map<std::string, std::uint64_t> written;
    for (const auto& [path, contents] : c.copied)
      written[fs::path(path).filename().string()] = fingerprint_bytes(contents);
    EXPECT_EQ(written, told);
  }
}

// A target the record shows to be the installer's own file, where nothing
// was before, is replaced by a new file made in its place: with its
// source's read-only mark and the old file's owner, and a link found there
// instead is replaced, never written through.
TEST(CommandsTest, APlannedCopyOverTheInstallersOwnFileKeepsWhatAReplaceKeeps) {
  // `before` holds either a plain old file or a link at the same target, and both must end as a
  // plain file with the new contents.
  struct OwnCase {
    const char* what;
    Tree before;
    bool read_only_source;
    Tree after;
  };
  const OwnCase cases[] = {
      {"the installer's file",
       {{"waa/armor/A.PRO", "new a"}, {"data/proto/items/A.PRO", "old a"}},
       false,
       {{"waa/armor/A.PRO", "new a"}, {"data/proto/items/A.PRO", "new a"}}},
      {"the installer's file, the source read-only",
       {{"waa/armor/A.PRO", "new a"}, {"data/proto/items/A.PRO", "old a"}},
       true,
       {{"waa/armor/A.PRO", "new a"}, {"data/proto/items/A.PRO", "new a"}}},
      {"a link put there since",
       {{"waa/armor/A.PRO", "new a"},
        {"data/proto/items/A.PRO", "-> ../../elsewhere.txt"},
        {"elsewhere.txt", "someone's file"}},
       false,
       {{"waa/armor/A.PRO", "new a"},
        {"data/proto/items/A.PRO", "new a"},
        {"elsewhere.txt", "someone's file"}}},
  };
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    lay_out(c.before);
    if (c.read_only_source)
      fs::permissions("waa/armor/A.PRO", fs::perms(0444));
    // The old file is the player's (nobody's here), as the installer run by
    // the player made it.
    ASSERT_EQ(0, lchown("data/proto/items/A.PRO", 65534, 65534));
    CopyPlan plan;
    ASSERT_TRUE(plan_copy(kArmorCopy, plan, nullptr, true));
    // Sets the mark for each name in the plan, so it has to come after plan_copy has filled
    // `names`, whose size it takes.
    plan.installers_own.assign(plan.names.size(), 1);
    EXPECT_EQ("1 File(s) copied\n",
              captured_output([&] { run_command_line(kArmorCopy, &plan); }));
    EXPECT_EQ(c.after, snapshot());
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a link that was left in place and report
    // a regular file.
    ASSERT_EQ(0, lstat("data/proto/items/A.PRO", &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(c.read_only_source ? 0444u : 0644u, info.st_mode & 07777);
    // A new file belongs to whoever creates it, so the old owner and group appear here just when
    // the layer carries them over.
    EXPECT_EQ(65534u, info.st_uid);
    EXPECT_EQ(65534u, info.st_gid);
  }
}

// On POSIX systems removing a file depends on the folder's permissions, not the file's, so the
// system would allow this one. The refusal must come from the layer looking at the read-only bit.
TEST(CommandsTest, DelLeavesAReadOnlyFile) {
  ScratchDir game;
  game.enter();
  lay_out({{"TEMP", "temp"}});
  fs::permissions("TEMP", fs::perms(0444));
  EXPECT_EQ("Access is denied - TEMP\n", run("DEL TEMP"));
  EXPECT_EQ("temp", read_file("TEMP"));
}

TEST(CommandsTest, PauseTakesOneKeyAndReturnsAtTheEndOfInput) {
  EXPECT_EQ("Press any key to continue . . . \n",
            captured_output([] { run_command("pause"); }));
  // Receives what the command leaves unread: of the input "xy" pause takes the "x", and the next
  // read must start at the "y".
  std::string rest;
  EXPECT_EQ("Press any key to continue . . . \n", captured_output("xy\n", [&] {
              run_command("pause");
              std::getline(std::cin, rest);
            }));
  EXPECT_EQ("y", rest);
}

TEST(CommandsTest, ClsWritesNothingWhenOutputIsNoTerminal) {
  // Standard output itself is what decides, whatever runs the tests.
  int saved = dup(STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  // Both checks come before standard output is redirected, so a failed one leaves the test with
  // its output where it was.
  ASSERT_GE(saved, 0);
  ASSERT_GE(null, 0);
  dup2(null, STDOUT_FILENO);
  std::string printed = run("cls") + run("CLS");
  // Put back before the comparison, so that a failure message does not go to /dev/null.
  dup2(saved, STDOUT_FILENO);
  close(null);
  close(saved);
  EXPECT_EQ("", printed);
}

}  // namespace
