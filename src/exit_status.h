#ifndef TOLM_EXIT_STATUS_H_
#define TOLM_EXIT_STATUS_H_

// The exit statuses of the scripted install, the preview and the status.
// The dialogue and the uninstall end with 0 whatever happened.
inline constexpr int kExitDone = 0;
// A choice or option was wrong or missing; nothing was changed.
inline constexpr int kExitBadChoices = 2;
// The installer does not start here: no Fallout2.exe, or another installer
// is at work in the folder. Nothing was changed.
inline constexpr int kExitNotStarted = 3;
// A step failed (a copy, the backup, the patch, the entry); what was done
// is recorded and can be undone.
inline constexpr int kExitStepFailed = 4;

// TOLM status: the undo record cannot be read, is damaged or was written
// by a newer installer, so what is installed cannot be told (the other
// lines say what can be seen without it).
inline constexpr int kExitRecordUnusable = 5;

#endif  // TOLM_EXIT_STATUS_H_
