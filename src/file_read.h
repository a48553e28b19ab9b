#ifndef TOLM_FILE_READ_H_
#define TOLM_FILE_READ_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>

// Reading files through the file layer: a handle to read from (also for
// the fingerprints, which need nothing else of the layer), reads at an
// offset, whole reads, and whether a file opens for reading.

// How open_to_read() went.
enum class ReadOpen {
  opened,      // a regular file, open for reading
  absent,      // nothing of that name
  link,        // a symbolic link, not followed (only when asked so)
  not_a_file,  // a folder, FIFO, socket or device: not opened for reading
  failed,      // no look was possible (no permission, an error of the
               // disk, a link that may not be followed): what it is, unknown
};

// Opens the regular file `file` to read its contents, through links as a
// read goes (never below TOLMBack); with `link_text`, a symbolic link at
// its end is not followed, and `link_text` says where it points. Something
// other than a regular file is never opened for reading. With `size`, the
// file's size as it was opened (kUnknownSize where the system does not
// tell), so that a reader can stop there rather than read once more to find
// the end. With `facts`, also what a copy of the file gives the new one
// (its permission bits and times), where the system keeps them. The handle
// for read_some() and close_read(), or -1 with `how` saying why.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
struct FileFacts {
  std::uint32_t mode = 0;  // the permission bits
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
};
int open_to_read(const std::filesystem::path& file,
                 ReadOpen& how,
                 std::string* link_text = nullptr,
                 std::uint64_t* size = nullptr,
                 FileFacts* facts = nullptr);
// Reads up to `size` bytes: how many, 0 at the end, -1 at an error.
long long read_some(int handle, char* data, std::size_t size);

// Reads up to `size` bytes into `data`, as many reads as that takes: how
// many (fewer only at the file's end), or -1 when a read failed.
long long read_up_to(int handle, char* data, std::size_t size);
void close_read(int handle);

// Reads `size` bytes at `offset` of `file` through a handle of its own.
// False when they cannot all be read.
bool read_at(const std::filesystem::path& file,
             std::uint64_t offset,
             char* data,
             std::size_t size);

// Reads the regular file `file` whole. False when it is anything else (a
// link too: it is not followed) or a read fails; `bytes` then holds
// nothing to go by.
bool read_whole_file(const std::filesystem::path& file, std::string& bytes);

// Whether `file` is a regular file that opens for reading (through links,
// as a read goes): yes, no, or that could not be told.
enum class Readable { yes, no, unknown };

Readable readable_file(const std::filesystem::path& file);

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

#endif  // TOLM_FILE_READ_H_
