#ifndef TOLM_UNDO_REASON_H_
#define TOLM_UNDO_REASON_H_

#include <optional>
#include <string_view>

// Why the uninstall leaves a file, folder or Fallout2.exe as it is, and
// where the status counts a file of the record left for it: one row each in
// kReasons. A new reason is one row there (and the code that decides it).

// What a file of the record holds now, as the status counts it.
enum class FileClass {
  as_installed,      // exactly what the installer wrote
  back_to_original,  // written, and since then its original again
  not_copied,        // never written whole: it holds its original still
  changed_since,     // neither
  cut_short,         // the beginning of a copy a killed run cut short
  original_missing,  // the installer's, but its original is not in TOLMBack
  original_changed,  // the installer's, but its original there was changed
  cannot_read,       // it (or its original) could not be read
  damaged_line,      // only damaged lines of the record name it
};

enum class Reason {
  none,  // nothing is left
  changed_since,
  replaced_since,
  read_only,
  original_missing,
  original_damaged,
  line_damaged,
  cut_unproven,
  link_out,
  cannot_read,
  temp_unproven,
  not_ours,
  cannot_change,
};

struct ReasonRow {
  Reason reason;
  // The words of "Left as it is: PATH (WHY).", of the summary and of the
  // uninstall's JSON `why`.
  std::string_view text;
  // The status's class of a file left for it; none: it is counted by what
  // it holds (a read-only ddraw.ini may hold the installer's lines all the
  // same, a file that could not be changed holds what it held).
  std::optional<FileClass> file_class;
  // A change that failed where it may work elsewhere: the uninstall's exit
  // status is then kExitCannotChange.
  bool cannot_change = false;
};

// In the order of Reason.
inline constexpr ReasonRow kReasons[] = {
    {Reason::none, "", std::nullopt},
    {Reason::changed_since, "changed since the install",
     FileClass::changed_since},
    {Reason::replaced_since, "replaced since the install",
     FileClass::changed_since},
    {Reason::read_only, "read-only", std::nullopt},
    {Reason::original_missing, "its original is missing from TOLMBack",
     FileClass::original_missing},
    {Reason::original_damaged,
     "its original in TOLMBack is not as it was saved",
     FileClass::original_changed},
    {Reason::line_damaged, "its line in the record is damaged",
     FileClass::damaged_line},
    {Reason::cut_unproven,
     "its copy was cut short and the archive's file is gone",
     FileClass::changed_since},
    {Reason::link_out, "it is a link out of the game folder",
     FileClass::changed_since},
    {Reason::cannot_read, "it cannot be read", FileClass::cannot_read},
    {Reason::temp_unproven, "it may not be the installer's",
     FileClass::changed_since},
    {Reason::not_ours, "holds files that are not the installer's",
     FileClass::changed_since},
    {Reason::cannot_change, "cannot be changed here", std::nullopt, true},
};

const ReasonRow& reason_row(Reason reason);
inline std::string_view reason_text(Reason reason) {
  return reason_row(reason).text;
}

#endif  // TOLM_UNDO_REASON_H_
