#include "file_ops.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fingerprint.h"

namespace fs = std::filesystem;

// Bytes read and written at a time by a copy.
static constexpr DWORD kCopyChunk = 1 << 17;

// The attributes a replaced file carries over to its replacement.
static constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attributes a copy carries over from its source, as XCOPY /K does.
static constexpr DWORD kCopiedAttributes =
    kKeptAttributes | FILE_ATTRIBUTE_READONLY;

bool create_new_file(const fs::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  return CloseHandle(handle) != 0;
}

bool is_read_only(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool copy_may_skip(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Flushes a file through a handle open for writing, which a read-only file
// gets only once it is made writable for the moment.
static bool flush_file(const fs::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool synced = FlushFileBuffers(handle) != 0;
  return CloseHandle(handle) != 0 && synced;
}

bool sync_file(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only)
    SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  bool synced = flush_file(file);
  if (read_only)
    SetFileAttributesW(file.c_str(), attributes);
  return synced;
}

bool replace_file(const fs::path& replacement, const fs::path& file) {
  DWORD old_attributes = GetFileAttributesW(file.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    DWORD attributes = old_attributes & kKeptAttributes;
    if (SetFileAttributesW(
            replacement.c_str(),
            attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) == 0)
      return false;
  }
  return MoveFileExW(replacement.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const fs::path& file) {
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(file.c_str()) != 0;
}

static std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()),
                         std::system_category());
}

// Copies what `in` holds from its start into `out`; false, the last error
// set, when a read or a write failed or wrote less than it was given.
static bool copy_contents(HANDLE in, HANDLE out) {
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, chunk.data(), kCopyChunk, &read, nullptr))
      return false;
    if (read == 0)
      return true;
    DWORD written = 0;
    if (!WriteFile(out, chunk.data(), read, &written, nullptr))
      return false;
    if (written != read) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
}

// An OVERLAPPED that places a read or write at `offset`.
static OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

bool read_at(const fs::path& file,
             std::uint64_t offset,
             char* data,
             std::size_t size) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  while (size > 0) {
    OVERLAPPED place = at_offset(offset);
    DWORD read = 0;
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

// The final path of what `path` names, links and junctions followed, as
// "C:\..." (or "\\?\UNC\..." for a share); empty when it does not open.
static std::wstring final_path(const fs::path& path) {
  HANDLE handle = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {};
  std::wstring name(MAX_PATH, L'\0');
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = GetFinalPathNameByHandleW(
      handle, name.data(), static_cast<DWORD>(name.size()), flags);
  if (length >= name.size()) {
    name.resize(length);
    length = GetFinalPathNameByHandleW(handle, name.data(),
                                       static_cast<DWORD>(name.size()), flags);
  }
  CloseHandle(handle);
  if (length == 0 || length >= name.size())
    return {};
  name.resize(length);
  if (name.size() > 6 && name.compare(0, 4, L"\\\\?\\") == 0 && name[5] == L':')
    name.erase(0, 4);
  return name;
}

static bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

fs::path file_behind_links(const fs::path& file) {
  std::wstring end = final_path(file);
  if (end.empty())
    return file;
  // The file in its own folder under its own name is no link, even when
  // the folder is reached through one.
  fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::wstring own = final_path(folder);
  if (!own.empty() && own.back() != L'\\')
    own += L'\\';
  if (!own.empty() && same_name(own + file.filename().wstring(), end))
    return file;
  return fs::path(end);
}

bool is_dangling_link(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         final_path(file).empty();
}

bool copy_file_exact(const fs::path& from,
                     const fs::path& to,
                     std::error_code& error,
                     std::uint64_t* print) {
  error.clear();
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    error = last_error();
    return false;
  }
  // (A folder does not open as a file.)
  BY_HANDLE_FILE_INFORMATION source{};
  if (!GetFileInformationByHandle(in, &source)) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  // A leftover file of an earlier copy goes; a folder in the way stays, and
  // the new file cannot be made.
  DWORD leftover = GetFileAttributesW(to.c_str());
  if (leftover != INVALID_FILE_ATTRIBUTES &&
      (leftover & FILE_ATTRIBUTE_DIRECTORY) == 0)
    remove_file(to);
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  bool copied = copy_contents(in, out) &&
                SetFileTime(out, nullptr, &source.ftLastAccessTime,
                            &source.ftLastWriteTime);
  if (!copied)
    error = last_error();
  if (!CloseHandle(out) && copied) {
    error = last_error();
    copied = false;
  }
  CloseHandle(in);
  if (copied) {
    DWORD attributes = source.dwFileAttributes & kCopiedAttributes;
    if (!SetFileAttributesW(
            to.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL)) {
      error = last_error();
      copied = false;
    }
  }
  if (copied && print != nullptr && !fingerprint_file(to, *print)) {
    error = last_error();
    copied = false;
  }
  if (!copied)
    remove_file(to);
  return copied;
}

bool sync_files(const std::vector<fs::path>& files) {
  bool synced = true;
  for (const fs::path& file : files)
    synced = sync_file(file) && synced;
  return synced;
}

bool sync_folder(const fs::path& /*folder*/) {
  // The file system keeps its folders' entries itself.
  return true;
}

bool move_file_over(const fs::path& from, const fs::path& to) {
  DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool keep_as(const fs::path& file,
             const fs::path& saved,
             std::error_code& error) {
  remove_file(saved);
  if (CreateHardLinkW(saved.c_str(), file.c_str(), nullptr))
    return true;
  return copy_file_exact(file, saved, error);
}

bool copy_file_new(const fs::path& from,
                   const fs::path& to,
                   std::error_code& error,
                   std::uint64_t* print) {
  // Made here, so nothing of anyone else's is in the way.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  return copy_file_exact(from, to, error, print);
}

EntryKind entry_kind(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  switch (status.type()) {
    case fs::file_type::not_found:
      return EntryKind::absent;
    case fs::file_type::regular:
      return EntryKind::file;
    case fs::file_type::directory:
      return EntryKind::folder;
    case fs::file_type::symlink:
      return EntryKind::link;
    case fs::file_type::none:
    case fs::file_type::unknown:
      return EntryKind::unknown;
    default:
      return EntryKind::other;
  }
}

bool is_below_game_folder(const fs::path& /*path*/) {
  return true;
}

bool read_whole_file(const fs::path& file, std::string& bytes) {
  bytes.clear();
  if (entry_kind(file) != EntryKind::file)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open())
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool append_file(const fs::path& file, std::string_view text) {
  EntryKind kind = entry_kind(file);
  if (kind != EntryKind::file && kind != EntryKind::absent)
    return false;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out.is_open())
    return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

bool make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(fs::symlink_status(folder, ec));
}

bool remove_empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::remove(folder, ec);
}

bool remove_tree(const fs::path& top) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(top, ec);
  if (!fs::exists(status))
    return true;
  if (!fs::is_directory(status))
    return remove_file(top);
  bool removed = true;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& entry : entries)
    removed = remove_tree(entry) && removed;
  return fs::remove(top, ec) && removed;
}

// (Windows side: plain first form)
// A file's modification time through the standard library, as before.
bool file_time(const fs::path& file, std::int64_t& time_ns) {
  std::error_code ec;
  fs::file_time_type at = fs::last_write_time(file, ec);
  if (ec)
    return false;
  auto since = std::chrono::file_clock::to_sys(at).time_since_epoch();
  time_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return true;
}

// (Windows side: plain first form)
bool set_file_time(const fs::path& file, std::int64_t time_ns) {
  std::chrono::sys_time<std::chrono::nanoseconds> at{
      std::chrono::nanoseconds(time_ns)};
  std::error_code ec;
  fs::last_write_time(
      file,
      std::chrono::file_clock::from_sys(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(
              at)),
      ec);
  return !ec;
}

// (Windows side: plain first form)
bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::error_code ec;
  fs::remove(saved, ec);
  fs::copy_symlink(link, saved, ec);
  return !ec;
}

// (Windows side: plain first form)
// A file read through the C runtime's descriptors; a link at its end is
// taken as the link only where the standard library sees one.
int open_to_read(const fs::path& file,
                 ReadOpen& how,
                 std::string* link_text,
                 std::uint64_t* size) {
  if (size != nullptr)
    *size = kUnknownSize;
  std::error_code ec;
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
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    how = ReadOpen::not_a_file;
    return -1;
  }
  int handle = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
  how = handle < 0 ? ReadOpen::failed : ReadOpen::opened;
  return handle;
}

// (Windows side: plain first form)
long long read_some(int handle, char* data, std::size_t size) {
  unsigned int most =
      size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
  return _read(handle, data, most);
}

// (Windows side: plain first form)
void close_read(int handle) {
  _close(handle);
}
