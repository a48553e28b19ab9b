#ifndef TOLM_TESTS_DIALOGUE_TEXTS_H_
#define TOLM_TESTS_DIALOGUE_TEXTS_H_

#include <string>
#include <vector>

// The installer's questions and fixed lines, written by hand for the
// transcripts of the dialogue tests, each exactly as the installer writes
// it:
// - a question (a constant ending in Q, and the menu) includes the line
//   break written after the answer, so it ends in a blank line, as in
//   kArmorQ = "...armor protection? (Y/N)\n\n"; a question whose answer
//   never came ends without it (unanswered);
// - "Done!" and the invalid-answer line include their blank line;
// - a said line includes its line break only.
// Lines that only one test file expects stay in that file.
//
// Inline, so that the tests' own namespace-scope texts built from these are
// made after them.

// The installer's version as the banner shows it: the one place the tests
// write it (tests/terminal_test.sh reads it from here).
inline constexpr char kExpectedVersion[] = "2.1c";

// The banner, as every pass shows it.
inline const std::string kBanner =
    "  _______________\n"
    " /               \\\n"
    "<     T O L M     >\n"
    "<    INSTALLER    >\n" +
    ("<      v" + std::string(kExpectedVersion) + "      >\n") +
    "<   -----------   >\n"
    "<    by the crew  >\n"
    " \\_______________/\n"
    "\n";

inline const std::string kMenu =
    "Do you want to install everything (a),\n"
    "choose what parts to install (s),\n"
    "or exit (e)?\n\n";

// The category questions.
inline const std::string kAmmoQ =
    "Do you want to change the ammo stats? (Y/N)\n\n";
inline const std::string kArmorQ =
    "Do you want to change the armor protection? (Y/N)\n\n";
inline const std::string kBigGunsQ =
    "Do you want to change the big guns? (Y/N)\n\n";
inline const std::string kEnergyQ =
    "Do you want to change the energy weapons? (Y/N)\n\n";
inline const std::string kGrenadesQ =
    "Do you want to change the grenades? (Y/N)\n\n";
inline const std::string kMeleeQ =
    "Do you want to change the melee weapons? (Y/N)\n\n";
inline const std::string kPistolsQ =
    "Do you want to change the pistols? (Y/N)\n\n";
inline const std::string kRiflesQ =
    "Do you want to change the rifles? (Y/N)\n\n";
inline const std::string kShotgunsQ =
    "Do you want to change the shotguns and boomsticks and sawed-offs, oh "
    "my? (Y/N)\n\n";
inline const std::string kSmgsQ =
    "Do you want to change the sub-machineguns? (Y/N)\n\n";
// One category of the mod: its question, and the folders of the archive
// that its answers copy from (two where a variant question picks one).
struct Category {
  std::string question;
  std::vector<std::string> folders;
};

// Every category, in the order asked. The tests' answer scripts and
// transcripts of a pass through the categories (see dialogue_scripts.h) and
// the large sample game's category folders are built from this list, so a
// new category is one entry here. One entry a line, so that a new one is
// one line here and moves no other.
// clang-format off
inline const std::vector<Category> kCategories = {
    {kAmmoQ, {"waa/ammo/rare", "waa/ammo/normal"}},
    {kArmorQ, {"waa/armor"}},
    {kBigGunsQ, {"waa/bigguns"}},
    {kEnergyQ, {"waa/energy/normal", "waa/energy/ewa"}},
    {kGrenadesQ, {"waa/grenades"}},
    {kMeleeQ, {"waa/lowtech"}},
    {kPistolsQ, {"waa/pistols"}},
    {kRiflesQ, {"waa/rifles"}},
    {kShotgunsQ, {"waa/shotguns"}},
    {kSmgsQ, {"waa/smgs"}},
};
// clang-format on

// The category questions alone, in the order asked.
inline const std::vector<std::string> kCategoryQuestions = [] {
  std::vector<std::string> questions;
  for (const Category& category : kCategories)
    questions.push_back(category.question);
  return questions;
}();

inline const std::string kAmmoVariantQ =
    "Do you want ammo to be scarce or available as normal? (S/N)\n\n";
inline const std::string kCritterVariantQ =
    "Are you using Dravek's RP/UP (r), ZEB77's Megamod (m) or neither(n)? "
    "(R/M/N)\n\n";
inline const std::string kAnimationsQ =
    "When you installed the RP, did you also install the custom animations\n"
    "for the Wakizashi and Sniper Rifle? (Y/N)\n\n";
inline const std::string kAttackCostQ =
    "Would you like to modify Fallout2.exe to lower the\n"
    "unarmed special attack AP costs? (Y/N)\n"
    "This will add a couple of lines to ddraw.ini if you are using sfall.\n"
    "Your original Fallout2.exe will be stored as TOLMBack.exe.\n\n";
inline const std::string kSoundsQ =
    "Would you like the original Fallout sounds for the big pistols? "
    "(Y/N)\n\n";
inline const std::string kFinalQ =
    "Installation's done! Would you like to quit and delete the source files "
    "(q)\n"
    "or restart the installation in case you missed something? (r)\n\n";

inline const std::string kDone = "Done!\n\n";
inline const std::string kOops = "Oops! Enter one of the prompted letters.\n\n";
inline const std::string kFarewell =
    "All right! Now go have some fun with your new weapons!\n";
// When the input ends before an answer.
inline const std::string kNoAnswer =
    "No answer could be read, so the installer stops here.\n";

// Lines said by the steps.
inline const std::string kEverythingLine = "Rock 'n Roll!!!\n";
inline const std::string kCrittersLine =
    "Let's give the NPCs armor to match yours...\n";
inline const std::string kDravekCrittersLine =
    "Updating Dravek's critters...\n";
inline const std::string kMegamodCrittersLine =
    "Updating the Megamod critters...\n";
inline const std::string kAnimationsLine = "Gotta love those animations...\n";
inline const std::string kNinjaLine = "Time to be a Ninja!\n";
inline const std::string kBackupMadeLine =
    "Fallout2.exe copied to TOLMBack.exe...\n";
inline const std::string kBackupExistsLine =
    "Backup already exists! Did not make new backup.\n";
inline const std::string kHackedLine = "Fallout2.exe successfully hacked...\n";
inline const std::string kDravekCrcLine =
    "DDRAW.INI modded for Dravek's executable CRC...\n";
inline const std::string kMegamodCrcLine =
    "DDRAW.INI modded for the Megamod's executable CRC...\n";
inline const std::string kSoundsLine = "BAM! POW! BOOM!\n";

// The install's lines for a command line that did not do its work, each in
// the place of "Done!" (or of the blank line after the install-everything
// copy), with a blank line after the last; `source` is the copy's source
// folder or file as the line names it ("waa\\all"). The failure lines of
// removals, and the line of the archive kept, come after the screen is
// cleared at the end, before the farewell line.
inline std::string copy_not_started(const std::string& source) {
  return "The copy of " + source +
         " could not be started, so it was not made.\n";
}
inline std::string copy_not_complete(const std::string& source, int n) {
  return "The copy of " + source + " is not complete: " + std::to_string(n) +
         " file(s) were not copied.\n";
}
inline std::string folder_not_made(const std::string& folder,
                                   const std::string& source) {
  return "The folder " + folder + " cannot be made, so the copy of " + source +
         " was not made.\n";
}
inline std::string folder_not_removed(const std::string& folder) {
  return "The folder " + folder + " could not be removed.\n";
}
inline std::string file_not_deleted(const std::string& file) {
  return "The file " + file + " could not be deleted.\n";
}
inline const std::string kSourcesKeptLine =
    "Some files were not copied, so the source files were kept for another "
    "try.\n";
// A scripted install that keeps the archive says this in the place of the
// final question.
inline const std::string kArchiveKeptLine =
    "The archive's folders waa, critters and sounds were kept, as chosen.\n";
// The backup's copy of the executable did not come out whole.
inline const std::string kBackupNotCopiedLine =
    "Fallout2.exe could not be copied to TOLMBack.exe, so it was not "
    "modified.\n\n";

// The exit statuses of a scripted install, the preview and the status, as
// docs/launchers.md lists them.
inline constexpr int kAllDone = 0;
inline constexpr int kBadChoices = 2;
inline constexpr int kNotStarted = 3;
inline constexpr int kStepFailed = 4;
// The record in TOLMBack cannot be gone by: nothing was changed.
inline constexpr int kRecordUnusable = 5;
// Its output could not all be written.
inline constexpr int kOutputFailed = 8;

// The uninstall's lines. A count line takes its number.
inline const std::string kUndoStartLine =
    "Let's put the game back the way it was...\n";
inline std::string originals_to_put_back(int n) {
  return std::to_string(n) + " file(s) get their original back.\n";
}
inline std::string added_to_remove(int n) {
  return std::to_string(n) + " file(s) the installer added are removed.\n";
}
inline const std::string kExeToPutBackLine =
    "Fallout2.exe gets its original bytes back.\n";
inline const std::string kExeMissingLine =
    "Fallout2.exe is not here, so it is left out.\n";
inline const std::string kIniToPutBackLine =
    "ddraw.ini gets its original back.\n";
inline const std::string kIniToFilterLine =
    "ddraw.ini loses the installer's lines.\n";
inline std::string changed_to_leave(int n) {
  return std::to_string(n) +
         " file(s) changed since the install stay as they are.\n";
}
// Files left for a reason other than a change since the install, each
// reason counted as itself.
inline std::string left_to_leave(int n, const std::string& why) {
  return std::to_string(n) + " file(s) stay as they are (" + why + ").\n";
}
inline const std::string kAlreadyAsItWasLine =
    "Everything is already as it was.\n";
inline const std::string kUndoQ =
    "Do you want to undo the installation? (Y/N)\n\n";
inline const std::string kNothingChangedLine = "Nothing was changed.\n\n";
inline std::string originals_put_back(int n) {
  return std::to_string(n) + " original file(s) put back.\n";
}
inline std::string added_removed(int n) {
  return std::to_string(n) + " added file(s) removed.\n";
}
inline std::string added_folders_removed(int n) {
  return std::to_string(n) + " added folder(s) removed.\n";
}
inline const std::string kExePutBackLine =
    "Fallout2.exe has its original bytes back.\n";
inline const std::string kBackupRemovedLine = "TOLMBack.exe removed.\n";
inline const std::string kIniPutBackLine = "ddraw.ini has its original back.\n";
inline const std::string kIniRemovedLine = "ddraw.ini removed.\n";
inline const std::string kIniFilteredLine =
    "The installer's lines were taken out of ddraw.ini.\n";
// `path` in Windows form, relative to the game folder.
inline std::string left_as_it_is(const std::string& path,
                                 const std::string& why) {
  return "Left as it is: " + path + " (" + why + ").\n";
}
inline const std::string kUninstalledLine =
    "TOLM is uninstalled. The game is as it was!\n";
inline const std::string kLeftKeptLine =
    "What was left as it is keeps its original in TOLMBack.\n";
inline const std::string kIniOriginalKeptLine =
    "The original of ddraw.ini stays in TOLMBack.\n";
// The undo record cannot be read as a whole.
inline const std::string kDamagedRecordLine =
    "The record in TOLMBack is damaged, so nothing was changed.\n";
inline const std::string kNothingToUndo =
    "There is nothing of TOLM to undo in this folder.\n\n";
// Another installer holds the game folder.
inline const std::string kLockedOut =
    "Another TOLM installer is running in this folder, so this one stops "
    "here.\n\n";
// The uninstall cannot take the lock of the game folder, though no other
// installer holds it.
inline const std::string kLockFailed =
    "TOLMBack cannot be locked here, so nothing was changed.\n\n";

// `question` as shown when no answer to it could be read: without the line
// break that follows an answer.
inline std::string unanswered(const std::string& question) {
  return question.substr(0, question.size() - 1);
}

#endif  // TOLM_TESTS_DIALOGUE_TEXTS_H_
