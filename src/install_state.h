#ifndef TOLM_INSTALL_STATE_H_
#define TOLM_INSTALL_STATE_H_

// What has been installed or answered so far. One record for the whole
// process; every field starts false and, except restart_requested, is only
// ever set, so a later pass still knows what an earlier one did.
struct InstallState {
  bool armor_changed = false;
  bool rifles_changed = false;
  bool melee_changed = false;
  bool uses_rp = false;
  bool uses_neither = false;
  bool restart_requested = false;
  // A copy of this run was not made in full: refused by the undo record,
  // never started, or with a target missing afterwards. The final "q" then
  // keeps the archive's files, so that the install can be made again.
  bool copy_not_made = false;
};

// The process-wide record.
InstallState& install_state();

#endif  // TOLM_INSTALL_STATE_H_
