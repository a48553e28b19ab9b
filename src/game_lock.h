#ifndef TOLM_GAME_LOCK_H_
#define TOLM_GAME_LOCK_H_

#include <filesystem>
#include <string>
#include <string_view>

// One installer per game folder at a time, install and uninstall alike: a
// lock on a file that the system drops with the process, so a lock left by a
// killed run never blocks the next one.

enum class LockResult {
  taken,   // this process holds the lock now
  busy,    // another process holds it
  failed,  // the lock file cannot be made or opened
  // The lock file or its folder went while it was being taken (the run
  // before removed them): to be taken again, its folder made anew.
  gone,
};

// Takes the lock on `lock_file`, creating the file when missing. The process
// holds it until release_game_lock(), remove_game_lock() or its end.
LockResult take_game_lock(const std::filesystem::path& lock_file);

// Lets go of the lock.
void release_game_lock();

// True while this process holds the lock. A file of the folder's lock
// must then not be opened by name again: on POSIX closing that second
// handle would let go of the lock.
bool game_lock_held();

// Lets go of the lock and removes its file, unless another installer has
// come to it meanwhile: no one can then take a lock on a file that is gone.
void remove_game_lock(const std::filesystem::path& lock_file);

// A short note kept in the held lock file (the undo record's length), and
// read back from it; empty when there is none. False when it cannot be
// written.
bool write_lock_note(std::string_view note);
std::string read_lock_note();

#endif  // TOLM_GAME_LOCK_H_
