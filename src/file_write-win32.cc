#include "file_write.h"

#include <windows.h>

#include "beneath-win32.h"
#include "file_remove-win32.h"

namespace fs = std::filesystem;

WriteAt write_at(const fs::path& file,
                 std::uint64_t offset,
                 const char* data,
                 std::size_t size) {
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return WriteAt::not_opened;
  OVERLAPPED place = at_offset(offset);
  DWORD written = 0;
  bool whole =
      WriteFile(handle, data, static_cast<DWORD>(size), &written, &place) &&
      written == size;
  bool closed = CloseHandle(handle) != 0;
  return whole && closed ? WriteAt::whole : WriteAt::failed;
}

bool append_file(const fs::path& file, std::string_view text) {
  constexpr DWORD kAppend = FILE_APPEND_DATA | SYNCHRONIZE;
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE look = open_entry(file, kLookAccess);
  if (look != INVALID_HANDLE_VALUE) {
    // Looked at before it is opened for writing, which would wait at a FIFO.
    if (is_own_file(look, file))
      out = ReOpenFile(look, kAppend, FILE_SHARE_READ, 0);
    CloseHandle(look);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND &&
             is_game_folder_part(file.parent_path())) {
    // A new file: made where nothing is, not even a link to nothing, which
    // an open that may create would follow.
    out = CreateFileW(file.c_str(), kAppend | kLookAccess, FILE_SHARE_READ,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE && !is_own_file(out, file)) {
      // Made somewhere else after all (the folder was swapped meanwhile).
      delete_opened(out);
      CloseHandle(out);
      return false;
    }
  }
  if (out == INVALID_HANDLE_VALUE)
    return false;
  bool whole = append_all(out, text);
  return CloseHandle(out) != 0 && whole;
}
