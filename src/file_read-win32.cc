/*
 * Reads files on Windows by two routes. read_at and read_whole_file work on system handles that
 * they close themselves, while open_to_read gives out a C runtime descriptor, which belongs with
 * read_some and close_read and not with ReadFile or CloseHandle.
 */
#include "file_read.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include "beneath-win32.h"

namespace fs = std::filesystem;

bool read_at(const fs::path& file,
             std::uint64_t offset,
             char* data,
             std::size_t size) {
  // Others may read and write the file meanwhile, but not delete or rename it, as
  // FILE_SHARE_DELETE is left out.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  while (size > 0) {
    OVERLAPPED place = at_offset(offset);
    DWORD read = 0;
    // With an offset given, a read at the end of the file fails rather than succeeding with 0
    // bytes; either way the loop stops, and a size still above 0 makes the result false.
    if (!ReadFile(handle, data, static_cast<DWORD>(size), &read, &place) ||
        read == 0)
      break;
    data += read;
    size -= read;
    offset += read;
  }
  CloseHandle(handle);
  return size == 0;
}

bool read_whole_file(const fs::path& file, std::string& bytes) {
  bytes.clear();
  HANDLE look = open_entry(file, kLookAccess);
  if (look == INVALID_HANDLE_VALUE)
    return false;
  // Looked at before it is opened for reading, which would wait at a FIFO.
  HANDLE in =
      is_own_file(look, file)
          ? ReOpenFile(look, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       FILE_FLAG_SEQUENTIAL_SCAN)
          : INVALID_HANDLE_VALUE;
  CloseHandle(look);
  if (in == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size{};
  // The size only reserves room. The loop below finds the real end, so a file that grew since is
  // still read whole.
  if (GetFileSizeEx(in, &size) && size.QuadPart > 0)
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> chunk(kCopyChunk);
  bool read_to_end = false;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, chunk.data(), kCopyChunk, &read, nullptr))
      break;
    // Success with 0 bytes is the end of the file; a failed ReadFile leaves read_to_end false, and
    // what was gathered is dropped.
    if (read == 0) {
      read_to_end = true;
      break;
    }
    bytes.append(chunk.data(), read);
  }
  CloseHandle(in);
  if (!read_to_end)
    bytes.clear();
  return read_to_end;
}

// A file read through the C runtime's descriptors; a link at its end is
// taken as the link only where the standard library sees one.
int open_to_read(const fs::path& file,
                 ReadOpen& how,
                 std::string* link_text,
                 std::uint64_t* size,
                 FileFacts* /*facts*/) {
  // The system's XCOPY copies the attributes and times itself.
  if (size != nullptr)
    *size = kUnknownSize;
  std::error_code ec;
  // symlink_status looks at the link itself, status at what it points to.
  fs::file_status status = link_text != nullptr ? fs::symlink_status(file, ec)
                                                : fs::status(file, ec);
  if (link_text != nullptr && fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(file, ec);
    how = ec ? ReadOpen::failed : ReadOpen::link;
    if (!ec)
      *link_text = target.string();
    return -1;
  }
  if (status.type() == fs::file_type::not_found) {
    how = ReadOpen::absent;
    return -1;
  }
  // When the look itself failed, the status counts neither as not_found nor as existing, so
  // control goes on to _wopen, whose result then decides between opened and failed.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    how = ReadOpen::not_a_file;
    return -1;
  }
  // Without _O_BINARY the runtime would turn CR LF into LF and take a Ctrl+Z as the end.
  int handle = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
  how = handle < 0 ? ReadOpen::failed : ReadOpen::opened;
  return handle;
}

long long read_some(int handle, char* data, std::size_t size) {
  // _read returns an int, so a request is capped at 1 GiB, which fits. Asked for 3 GiB, this gives
  // at most 1 GiB, and the caller has to ask again for the rest.
  unsigned int most =
      size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
  return _read(handle, data, most);
}

void close_read(int handle) {
  _close(handle);
}
