#ifndef TOLM_GAME_LOCK_H_
#define TOLM_GAME_LOCK_H_

#include <filesystem>

// One installer per game folder at a time, install and uninstall alike: a
// lock on a file that the system drops with the process, so a lock left by a
// killed run never blocks the next one.

enum class LockResult {
  taken,   // this process holds the lock now
  busy,    // another process holds it
  failed,  // the lock file cannot be made or opened
};

// Takes the lock on `lock_file`, creating the file when missing. The process
// holds it until release_game_lock() or its end.
LockResult take_game_lock(const std::filesystem::path& lock_file);

// Lets go of the lock, so that its file can be removed.
void release_game_lock();

#endif  // TOLM_GAME_LOCK_H_
