#ifndef TOLM_FILE_COPY_H_
#define TOLM_FILE_COPY_H_

#include <cstdint>
#include <filesystem>
#include <system_error>

// Copies of whole files, and the copies that keep a file as it was.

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

// Keeps the file as it is now at `saved` (which must not exist): as a second
// name of the same file where the system allows that, since every writer
// that calls for it replaces the file whole and so leaves the kept one as it
// was; else as a whole copy (copy_file_exact). A link at `file` is followed
// (natively a second name is made only of a file inside the game folder;
// one outside is copied). Only a regular file is kept.
bool keep_as(const std::filesystem::path& file,
             const std::filesystem::path& saved,
             std::error_code& error);

// Keeps a symbolic link as it is at `saved` (which must not exist): a link
// pointing where it points.
bool keep_link_as(const std::filesystem::path& link,
                  const std::filesystem::path& saved);

#endif  // TOLM_FILE_COPY_H_
