#ifndef TOLM_FILE_WRITE_H_
#define TOLM_FILE_WRITE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// Writes into files that are already there: at an offset, or at the end.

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

// Appends `text` to the regular file `file`, made when missing, never
// through a link. False when it is anything else or the write was not
// whole; how much of `text` then reached the file is not known.
bool append_file(const std::filesystem::path& file, std::string_view text);

#endif  // TOLM_FILE_WRITE_H_
