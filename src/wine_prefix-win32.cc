#include <windows.h>

#include <filesystem>
#include <string>

#include "console.h"
#include "wine_prefix.h"

// The ddraw value below `key` of the current user's registry; empty when
// there is none.
static std::string registry_ddraw(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened) !=
      ERROR_SUCCESS)
    return {};
  wchar_t value[64] = L"";
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  LONG read = RegQueryValueExW(opened, L"ddraw", nullptr, &type,
                               reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  std::string text;
  for (const wchar_t* c = value; *c != L'\0'; ++c)
    text += *c < 0x80 ? static_cast<char>(*c) : '?';
  return text;
}

void say_wine_check(const std::filesystem::path& /*game*/) {
  // On Windows itself the game loads the ddraw.dll beside it anyway.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr)
    return;
  say("Wine prefix: the one this installer runs in.");
  DdrawOverride found;
  found.global = registry_ddraw(L"Software\\Wine\\DllOverrides");
  found.for_game = registry_ddraw(
      L"Software\\Wine\\AppDefaults\\Fallout2.exe\\DllOverrides");
  say_override_verdict(found,
                       "wine reg add \"HKCU\\Software\\Wine\\DllOverrides\" "
                       "/v ddraw /d native,builtin /f",
                       false);
}
