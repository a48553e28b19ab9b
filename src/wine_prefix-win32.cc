#include <windows.h>

#include <filesystem>
#include <string>

#include "file_read.h"
#include "wine_prefix.h"

// The value `name` below `key` of the current user's registry.
static OverrideValue registry_value(const wchar_t* key, const wchar_t* name) {
  OverrideValue found;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened) !=
      ERROR_SUCCESS)
    return found;
  wchar_t value[64] = L"";
  // One wchar_t is held back, so the zeroed buffer stays terminated even when the stored string
  // has no terminator: 126 of 128 bytes are offered. A longer value makes the query fail and
  // counts as not set.
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  LONG read = RegQueryValueExW(opened, name, nullptr, &type,
                               reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return found;
  found.set = true;
  // Anything beyond ASCII becomes '?', which cannot turn a value into "native" or "n".
  for (const wchar_t* c = value; *c != L'\0'; ++c)
    found.value += *c < 0x80 ? static_cast<char>(*c) : '?';
  return found;
}

// A path through one of Wine's path converters in kernel32
// (wine_get_unix_file_name, wine_get_dos_file_name), which hand back a
// copy on the process heap; empty when Wine gives none.
template <typename Out, typename In>
static std::basic_string<Out> wine_path(const char* converter, const In* path) {
  using Convert = Out*(__cdecl*)(const In*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto convert = kernel32 == nullptr
                     ? nullptr
                     : reinterpret_cast<Convert>(reinterpret_cast<void*>(
                           GetProcAddress(kernel32, converter)));
  Out* converted = convert == nullptr ? nullptr : convert(path);
  std::basic_string<Out> result;
  if (converted != nullptr) {
    result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
  }
  return result;
}

static std::string unix_name_of(const std::wstring& path) {
  return wine_path<char>("wine_get_unix_file_name", path.c_str());
}

static std::wstring dos_name_of(const std::string& path) {
  return wine_path<wchar_t>("wine_get_dos_file_name", path.c_str());
}

// The Unix path of the Wine prefix this process runs in: the folder whose
// drive_c (or dosdevices\c:) is its C:\, as Wine's loader names it; else
// WINEPREFIX of the environment. Empty when neither tells.
static std::string own_prefix() {
  std::string path = unix_name_of(L"C:\\");
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  for (const std::string tail : {"/drive_c", "/dosdevices/c:"}) {
    if (path.size() > tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
      return path.substr(0, path.size() - tail.size());
  }
  wchar_t value[4096] = L"";
  DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", value, 4096);
  if (length == 0 || length >= 4096)
    return {};
  std::string env_path;
  int size = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length),
                                 nullptr, 0, nullptr, nullptr);
  env_path.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length),
                      env_path.data(), size, nullptr, nullptr);
  return env_path;
}

std::vector<PrefixCheck> check_prefixes(const std::filesystem::path& game) {
  // On Windows itself the game loads the ddraw.dll beside it anyway.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr)
    return {};
  // A game in another prefix's drive_c runs in that prefix: its user.reg
  // tells, as for the native build.
  PrefixChoice choice =
      choose_prefix(unix_name_of(game.wstring()), own_prefix());
  if (!choice.own) {
    std::wstring user_reg = dos_name_of(choice.path + "/user.reg");
    return {check_wine_prefix(choice.path, std::filesystem::path(user_reg))};
  }
  PrefixCheck check;
  check.kind = "own";
  check.path = choice.path;
  check.registry_read = true;
  const wchar_t* kGlobal = L"Software\\Wine\\DllOverrides";
  const wchar_t* kForGame =
      L"Software\\Wine\\AppDefaults\\Fallout2.exe\\DllOverrides";
  DdrawOverride found;
  found.global = registry_value(kGlobal, L"ddraw");
  found.global_star = registry_value(kGlobal, L"*ddraw");
  found.for_game = registry_value(kForGame, L"ddraw");
  found.for_game_star = registry_value(kForGame, L"*ddraw");
  check.verdict = decide_override(found);
  check.fix = override_fix_line(check.verdict, check.path);
  return {check};
}
