#ifndef TOLM_EXIT_STATUS_H_
#define TOLM_EXIT_STATUS_H_

// The exit statuses of the commands a launcher runs: the scripted install,
// the preview, the status and the uninstall. The dialogue ends with 0
// whatever happened.
inline constexpr int kExitDone = 0;
// A choice or option was wrong or missing; nothing was changed.
inline constexpr int kExitBadChoices = 2;
// The installer does not start here: no Fallout2.exe, the mod's files not
// extracted, or another installer is at work in the folder. Nothing was
// changed.
inline constexpr int kExitNotStarted = 3;
// A step failed (a copy, the backup, the patch, the entry); what was done
// is recorded and can be undone. For the uninstall: something was left as
// it is, and keeps its original in TOLMBack (or the answer was "n").
inline constexpr int kExitStepFailed = 4;
// The undo record cannot be read, is damaged or was written by a newer
// installer, so what is installed cannot be told; nothing was changed.
inline constexpr int kExitRecordUnusable = 5;
// The game folder or TOLMBack cannot be changed here (read-only, or the
// folder's lock cannot be made); nothing was changed, or, for a change the
// uninstall set out to make and could not, the rest was done and what was
// not is kept in TOLMBack.
inline constexpr int kExitCannotChange = 6;
// The uninstall asked its question and no answer came; nothing was changed.
inline constexpr int kExitNoAnswer = 7;
// What the command had to say could not all be written (a full disk, a
// closed pipe): whatever it did, its report is not whole.
inline constexpr int kExitOutputFailed = 8;

#endif  // TOLM_EXIT_STATUS_H_
