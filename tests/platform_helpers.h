#ifndef TOLM_TESTS_PLATFORM_HELPERS_H_
#define TOLM_TESTS_PLATFORM_HELPERS_H_

#include <filesystem>
#include <functional>
#include <string>

// What the tests' set-up does differently on Windows and elsewhere:
// platform_helpers-win32.cc and platform_helpers-posix.cc, one picked by
// the build, so that one test serves both builds.

// Elsewhere than on Windows: the unprivileged user and group that the
// permission tests run as, and give files to.
inline constexpr int kNobody = 65534;

// A new empty folder below the system's temporary folder. Elsewhere than
// on Windows every user may enter and write it, so that a run as nobody
// can work in it.
std::filesystem::path make_scratch_folder();

// Marks `file` read-only as a player would: the read-only attribute on
// Windows, no write permission for anyone elsewhere.
void mark_read_only(const std::filesystem::path& file);

// Takes every right to read `file` away and runs `reads` as a player
// without them: elsewhere than on Windows, with no permission bits on
// `file` and as the user nobody (only root may, with its saved user id to
// come back to); false, with nothing run, where that cannot be done.
bool read_without_right_to(const std::filesystem::path& file,
                           const std::function<void()>& reads);

// Gives `file` marks that a new file would not have and that a rewrite in
// its place must keep: the hidden and not-indexed attributes on Windows;
// elsewhere the permission bits 0640 and, when the tests may give files
// away, the owner nobody.
void give_keepable_marks(const std::filesystem::path& file);

// The marks of `file` that a rewrite keeps, as a text to compare.
std::string keepable_marks(const std::filesystem::path& file);

// What a copy command of `files` files adds to the output that the tests
// catch in-process (captured_output): the built-in command layer's count
// line, or nothing on Windows, whose command processor writes to the
// console itself.
std::string caught_copy_line(int files);

// Whether the game folder's file system takes two names that differ in the
// letter case of letters beyond ASCII ("ä", "Ä") for one: on Windows it
// does; elsewhere only ASCII letters fold, as fold_case does.
bool names_fold_beyond_ascii();

// Makes in `folder` an entry that is neither a file nor a folder and that
// the installer must never open for reading or writing, and gives its
// path: a FIFO elsewhere than on Windows; on Windows the device name NUL,
// which every folder seems to hold.
std::filesystem::path make_other_kind_entry(
    const std::filesystem::path& folder);

// A new empty folder on another file system than the scratch folders, so
// that a move from one to the other must copy: below /dev/shm when that
// is another file system (under Wine through its drive Z:); an empty path
// when there is none. The caller removes it.
std::filesystem::path make_other_volume_folder();

#endif  // TOLM_TESTS_PLATFORM_HELPERS_H_
