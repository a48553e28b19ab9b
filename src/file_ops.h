#ifndef TOLM_FILE_OPS_H_
#define TOLM_FILE_OPS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_read.h"

// The few file operations whose system calls differ between Windows and
// elsewhere. Paths are the ones game_path() gives, relative to the game
// folder (the current folder).
//
// Natively nothing is ever written, made, renamed or removed outside the
// game folder: a path that leads out of it (through a link, a "..", or
// being absolute) is refused, and so is every link below TOLMBack, its own
// name included; a link on the way that stays inside is fine. Only reads of
// contents (and looks at a file's mode or time) follow links wherever they
// lead outside TOLMBack, since the archive's folders may be kept elsewhere.

// Creates `file` as a new empty file. False when anything of that name is
// already there or the file cannot be created; nothing existing is touched.
bool create_new_file(const std::filesystem::path& file);

// True when `file` exists and is marked read-only, or we may not write it.
bool is_read_only(const std::filesystem::path& file);

// True when the system's XCOPY may leave `file` out of a copy without "/H":
// on Windows a hidden or system file (Windows' XCOPY skips them, Wine's
// copies them). Never elsewhere: the built-in XCOPY copies every file, dot
// files included, as Wine's does.
bool copy_may_skip(const std::filesystem::path& file);

// Puts the file's written content on the disk. False when that fails.
bool sync_file(const std::filesystem::path& file);

// Puts `replacement` in the place of `file` in one step, so that `file` is
// either the old one or the replacement, never a mix. The replacement first
// gets the old file's permissions, when there is an old file.
bool replace_file(const std::filesystem::path& replacement,
                  const std::filesystem::path& file);

// Deletes a file, also one marked read-only. False when it stays.
bool remove_file(const std::filesystem::path& file);
// Calls `each` with 0 to `count` - 1, some calls at the same time as
// others where the system allows (natively; one after another on
// Windows): `each` may only read and change what belongs to its own number,
// through the functions of this file layer that touch nothing else.
void at_once(std::size_t count, const std::function<void(std::size_t)>& each);

// Removes each of `files` (none a folder), as remove_file() does; for each,
// whether it was removed. Some may be removed at the same time as others.
std::vector<char> remove_files(const std::vector<std::filesystem::path>& files);

// Reads `size` bytes at `offset` of `file` through a handle of its own.
// False when they cannot all be read.
bool read_at(const std::filesystem::path& file,
             std::uint64_t offset,
             char* data,
             std::size_t size);

// How a write_at went.
enum class WriteAt {
  whole,       // every byte written
  not_opened,  // the file did not open for writing: nothing written
  failed,      // the write failed or was cut short, maybe part-way
};

// Writes `size` bytes at `offset` of the existing `file` in one write,
// through a handle of its own; nothing is cut off or added.
WriteAt write_at(const std::filesystem::path& file,
                 std::uint64_t offset,
                 const char* data,
                 std::size_t size);

// The file that `file` stands for: `file` itself, or for a symbolic link
// the file at the end of its links, which need not exist (a dangling link).
// Empty when the links go round in a loop. Where the links lead out of the
// game folder (a ddraw.ini shared by several games), the path is absolute,
// and natively the file layer may then reach that one folder.
std::filesystem::path file_behind_links(const std::filesystem::path& file);

// True when `file` is a symbolic link to nothing.
bool is_dangling_link(const std::filesystem::path& file);

// Copies `from` to `to` whole, `to` made anew (a leftover of that name is
// replaced), every write checked; then `to` gets `from`'s attributes (its
// read-only bit) and modification time. On failure `to` is removed and
// `error` says why.
// With `print`, also the fingerprint of the bytes copied.
bool copy_file_exact(const std::filesystem::path& from,
                     const std::filesystem::path& to,
                     std::error_code& error,
                     std::uint64_t* print = nullptr);

// Copies `from` to `to`, where nothing may be yet, as copy_file_exact does,
// under its own name: nothing else is in the way to be kept whole. A copy
// that fails is removed again; one killed half-way stays as far as it got,
// as Windows' XCOPY leaves it, and the undo record counts it as the
// installer's.
bool copy_file_new(const std::filesystem::path& from,
                   const std::filesystem::path& to,
                   std::error_code& error,
                   std::uint64_t* print = nullptr);

// The temporary file beside `target` into which a copy writes before it
// replaces the target: "<name>.tolm-part" in the target's folder.
std::filesystem::path copy_temp_path(const std::filesystem::path& target);
// Puts the written content of all the files on the disk, in as few steps as
// the system allows (elsewhere than on Windows one sync of their file
// system). False when that fails.
bool sync_files(const std::vector<std::filesystem::path>& files);

// Puts what a command line wrote into the files `names` of `folder` on the
// disk: elsewhere than on Windows one sync of the folder's file system
// (all that was written, made, renamed or removed there, whatever `names`
// holds), on Windows each file flushed (a name that holds no file is
// passed over). False when that fails.
bool sync_written(const std::filesystem::path& folder,
                  const std::vector<std::string>& names);

// Puts a folder's entries (files made, renamed or removed in it) on the
// disk, where the system needs that asked for.
bool sync_folder(const std::filesystem::path& folder);

// Moves `from` onto `to` in one step, replacing a file there, also one
// marked read-only; `from` keeps its own attributes and time. A file that
// cannot be moved there (another file system) is copied over and then
// removed.
bool move_file_over(const std::filesystem::path& from,
                    const std::filesystem::path& to);

// Moves the entry `from` itself (a file, a folder with everything in it, or
// a link as a link) to `to`, where nothing may be yet, on the same drive;
// never what a link points at, and never into a folder outside the game
// folder (inside TOLMBack through no link at all). Under Wine a Unix link
// cannot be moved as itself: it stays. False when `from` stays.
bool move_entry(const std::filesystem::path& from,
                const std::filesystem::path& to);

// Keeps the file as it is now at `saved` (which must not exist): as a second
// name of the same file where the system allows that, since every writer
// that calls for it replaces the file whole and so leaves the kept one as it
// was; else as a whole copy (copy_file_exact). A link at `file` is followed
// (natively a second name is made only of a file inside the game folder;
// one outside is copied). Only a regular file is kept.
bool keep_as(const std::filesystem::path& file,
             const std::filesystem::path& saved,
             std::error_code& error);

// A file's modification time in nanoseconds since 1970, and setting it, in
// the full resolution the system keeps (on Windows 100 ns).
bool file_time(const std::filesystem::path& file, std::int64_t& time_ns);
bool set_file_time(const std::filesystem::path& file, std::int64_t time_ns);

// Keeps a symbolic link as it is at `saved` (which must not exist): a link
// pointing where it points.
bool keep_link_as(const std::filesystem::path& link,
                  const std::filesystem::path& saved);

// What is at a path, looked at without following a link at its end.
enum class EntryKind {
  absent,   // nothing of that name
  file,     // a regular file
  folder,   // a folder
  link,     // a symbolic link (on Windows any reparse point), followed not
  other,    // a FIFO, socket or device: never opened for reading or writing
  unknown,  // the look failed (natively also: a link on the way that may
            // not be followed): no evidence of anything
};
EntryKind entry_kind(const std::filesystem::path& path);

// True when `path`, whose every component exists, lies below the game
// folder (the current folder) also with every link on its way followed;
// inside TOLMBack only with no link on its way at all.
bool is_below_game_folder(const std::filesystem::path& path);

// True when a write into the existing entry at `path` would change
// something outside the game folder: its final place, every link
// followed, lies outside, or it is a file with a second name (a hard
// link), which may lie anywhere; also for what cannot be looked at, and
// for a device or pipe. False when nothing is there.
bool leads_out_of_game_folder(const std::filesystem::path& path);

// Reads the regular file `file` whole. False when it is anything else (a
// link too: it is not followed) or a read fails; `bytes` then holds
// nothing to go by.
bool read_whole_file(const std::filesystem::path& file, std::string& bytes);

// Appends `text` to the regular file `file`, made when missing, never
// through a link. False when it is anything else or the write was not
// whole; how much of `text` then reached the file is not known.
bool append_file(const std::filesystem::path& file, std::string_view text);

// An entry of a folder as a listing gives it: its name, whole (a name
// holding a backslash is one name, where a Windows path would take it for
// several), and whether it is a regular file, a link followed as a read
// follows it; `unknown` when that could not be told (but for a link to
// nothing, which is no file).
struct ListedEntry {
  std::string name;
  bool file = false;
  bool unknown = false;
};
// Lists the entries of `folder` (through links, as a read goes) into
// `entries`, in the order listed. False when the listing was not whole: the
// folder could not be opened (other than for not being there: a missing
// folder lists as whole and empty), or a read of its entries failed.
bool list_entries_of(const std::filesystem::path& folder,
                     std::vector<ListedEntry>& entries);

// Makes `folder` and every missing folder above it, never through a link
// that leads out of the game folder. True when `folder` is a folder then.
bool make_folders(const std::filesystem::path& folder);

// Removes an empty folder. False when a folder stays there; true also when
// there was none.
bool remove_empty_folder(const std::filesystem::path& folder);

// Removes a file, or a folder with everything below it (read-only files
// included). A link is removed as a link: nothing it points at is touched,
// and no folder whose real place is outside the game folder is entered.
// True when nothing is left.
bool remove_tree(const std::filesystem::path& top);

// How many names (hard links) the regular file `file` has, a link at its
// end followed as a read follows it. False when that cannot be told, or
// it is no regular file.
bool count_file_names(const std::filesystem::path& file, std::uint64_t& names);

// Makes `file` a file of its own before it is written in place: when it
// has a second name (a hard link, which may lie anywhere), natively a copy
// of it with its permission bits and modification time is put in its
// place in one step, so that the file behind the other names stays as it
// is (the Windows build, whose copy could not keep all of that, makes
// none). True when `file` then has one name; false, `file` unchanged, when
// that cannot be told or done.
bool make_file_its_own(const std::filesystem::path& file);

// How write_new_file() went.
enum class NewFile {
  written,     // made, written whole and put on the disk
  in_the_way,  // something of that name is there (a link too): untouched
  not_made,    // the file could not be made: nothing is there
  failed,      // made, but a write or the sync failed: it stays, part-way
};

// Makes `file` where nothing of that name may be, never through a link at
// its name, and writes `bytes` into it through the handle that made it,
// then puts them on the disk. A file that is made is only ever written by
// this one open, so nothing else can slip in between its making and its
// write.
NewFile write_new_file(const std::filesystem::path& file,
                       std::string_view bytes);

// The same, for bytes that `write` hands to `put` piece by piece, each
// written at once (`put` says false when a write failed); `write` says
// false when it could not give them all.
using PutBytes = std::function<bool(std::string_view piece)>;
NewFile write_new_file(const std::filesystem::path& file,
                       const std::function<bool(const PutBytes& put)>& write);

// Whether `file` is a regular file that opens for reading (through links,
// as a read goes): yes, no, or that could not be told.
enum class Readable { yes, no, unknown };
Readable readable_file(const std::filesystem::path& file);

// What is at a path with a link at its end followed as a read follows it
// (never below TOLMBack): `absent` also for a link to nothing, never `link`.
EntryKind kind_through_links(const std::filesystem::path& path);

// Where the symbolic link `link` points, the link looked at itself (also
// below TOLMBack); false when it is no link or could not be read.
bool link_text_of(const std::filesystem::path& link, std::string& text);

// The size of the regular file `file` (through links, as a read goes);
// false when it is no regular file or that could not be told.
bool file_size_of(const std::filesystem::path& file, std::uint64_t& size);

// Reads the regular file `file` whole, through links as a read goes (never
// below TOLMBack). False when it is no regular file or a read fails; what
// a failure left in `bytes` is nothing to go by.
bool read_contents(const std::filesystem::path& file, std::string& bytes);

// Reads the regular file `file` as read_contents() does, but hands it to
// `read` as a stream, read chunk by chunk as `read` goes, for a file too
// big to be held whole. False when it does not open, a read fails, or
// `read` says false.
bool read_contents_stream(const std::filesystem::path& file,
                          const std::function<bool(std::istream& in)>& read);

// Hands the regular file `file` (through links, as a read goes), which
// lies anywhere but in the game folder, to `read` as a stream, for a file
// read line by line rather than held whole (a Wine prefix's registry); false
// when it is no regular file, does not open, or `read` says false.
bool read_stream_of(const std::filesystem::path& file,
                    const std::function<bool(std::istream& in)>& read);

#endif  // TOLM_FILE_OPS_H_
