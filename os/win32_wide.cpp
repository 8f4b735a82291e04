// Paths for the wide calls of the Win32 backend (win32_wide.h).
#include "os/win32_wide.h"

#include <cstring>

namespace os {
namespace win32 {

DWORD ToWide(UINT cp, const char* text, wchar_t* out, DWORD size, uint32_t* error) {
  if (text[0] == '\0') {
    out[0] = L'\0';
    return 0;
  }
  int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(size));
  if (n > 0) return static_cast<DWORD>(n - 1);
  *error = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kErrorFilenameTooLong : kErrorNoUnicodeTranslation;
  return 0;
}

bool FromWide(const wchar_t* text, UINT cp, bool exact, CString* out) {
  // UTF-8 takes no flag but WC_ERR_INVALID_CHARS (a lone surrogate); code
  // page 936 must not map "ñ" to "n" by best fit, which would name another
  // file.
  DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  char bytes[kWideMax * 3];  // UTF-8 needs at most three bytes a unit
  int n = ::WideCharToMultiByte(cp, flags, text, -1, bytes, sizeof bytes, nullptr, cp == CP_UTF8 ? nullptr : &lossy);
  if (n <= 0 || (exact && lossy)) return false;
  *out = CString(bytes, n - 1);
  return true;
}

size_t RootLength(const wchar_t* path) {
  if (path[0] != L'\0' && path[1] == L':' && path[2] == L'\\') return 3;
  if (path[0] != L'\\' || path[1] != L'\\') return 0;
  const wchar_t* server = path + 2;
  const wchar_t* share = std::wcschr(server, L'\\');
  if (share == nullptr || share == server) return 0;
  const wchar_t* end = std::wcschr(share + 1, L'\\');
  if (end == nullptr || end == share + 1) return 0;
  return static_cast<size_t>(end + 1 - path);
}

void MakePlain(wchar_t* path) {
  if (!StartsWith(path, kLongPrefix) && !StartsWith(path, kDevicePrefix)) return;
  wchar_t* rest = path + 4;
  if (StartsWith(path, kLongUncPrefix)) {
    std::memmove(path + 2, path + 8, (std::wcslen(path + 8) + 1) * sizeof(wchar_t));
  } else if (rest[0] != L'\0' && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'\0')) {
    std::memmove(path, rest, (std::wcslen(rest) + 1) * sizeof(wchar_t));
  }
}

}  // namespace win32
}  // namespace os
