// Paths for the wide calls of the Win32 backend, inside os/ only: code page
// 936 and UTF-8 text converted exactly or not at all, and a path made full,
// and long where it must be, once (os_win32.cpp says why).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "base/cstring.h"
#include "os/os.h"

namespace os {
namespace win32 {

// Longest path this layer builds, in UTF-16 units. The program's paths are
// bounded well below it: a log line of at most 1023 bytes inside a folder
// of at most MAX_PATH characters.
constexpr DWORD kWideMax = 4096;

// "\\?\" and "\\?\UNC\": the long forms of a drive path and a network path.
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
// "\\.\": what GetFullPathName makes of a device name (con, nul, com1 ...).
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

inline bool StartsWith(const wchar_t* s, const wchar_t* prefix) { return std::wcsncmp(s, prefix, std::wcslen(prefix)) == 0; }

// Text in code page `cp` to UTF-16, exactly: bytes that are not well-formed
// text of the code page (a lone lead byte, a pair the code page does not
// define) are refused instead of being dropped or turned into "?". Returns
// the length without the NUL; 0 and *error when refused.
DWORD ToWide(UINT cp, const char* text, wchar_t* out, DWORD size, uint32_t* error);

// UTF-16 to code page `cp` into a CString. With exact, false when a
// character has no form there; otherwise such a character becomes "?".
bool FromWide(const wchar_t* text, UINT cp, bool exact, CString* out);

// Where the walk through a full path's folders begins: behind "C:\", or
// behind the share of "\\server\share\"; 0 for a path with neither (a
// device, a volume by its name), which is not walked.
size_t RootLength(const wchar_t* path);

// The plain form of a drive or network path written in the long or the
// device form: "\\?\C:\x" and "\\.\C:\x" are "C:\x", "\\?\UNC\s\x" is "\\s\x".
void MakePlain(wchar_t* path);

// One path, made ready for the wide calls.
class CWidePath {
 public:
  CWidePath() : call_(full_) { full_[0] = L'\0'; }
  CWidePath(const CWidePath&) = delete;
  CWidePath& operator=(const CWidePath&) = delete;

  // Converts and resolves; kOk, or why the path names nothing.
  uint32_t Set(const Path& path) {
    wchar_t joined[kWideMax];
    uint32_t error = kOk;
    if (path.folder != nullptr) {
      DWORD length = ToWide(CP_UTF8, path.folder, joined, kWideMax, &error);
      if (error != kOk) return error;
      if (length == 0) return kErrorPathNotFound;
      // A folder at a drive's root comes as "C:" (no trailing backslash):
      // alone, "C:" would be the drive's current folder, not its root.
      if (path.name[0] != '\0' || joined[length - 1] == L':') {
        if (length + 2 >= kWideMax) return kErrorFilenameTooLong;
        if (joined[length - 1] != L'\\') joined[length++] = L'\\';
        ToWide(936, path.name, joined + length, kWideMax - length, &error);
      }
    } else {
      if (path.name[0] == '\0') return kErrorPathNotFound;
      ToWide(936, path.name, joined, kWideMax, &error);
    }
    if (error != kOk) return error;
    // Windows takes "/" as "\". Wine would take a path that starts with "/"
    // as one of the Linux file system (its drive Z:): made alike here.
    for (wchar_t* p = joined; *p != L'\0'; ++p) {
      if (*p == L'/') *p = L'\\';
    }
    return SetWide(joined);
  }

  // Resolves a UTF-16 path: kOk, or why it names nothing.
  uint32_t SetWide(const wchar_t* path) {
    call_ = full_;
    // The full path: ".", ".." and a drive-relative form resolved against
    // the current folder, as the call itself would resolve them.
    DWORD n = ::GetFullPathNameW(path, kWideMax, full_, nullptr);
    if (n == 0) return kErrorInvalidName;
    if (n >= kWideMax) return kErrorFilenameTooLong;
    // From MAX_PATH on, only the long form reaches the file.
    if (n < MAX_PATH || IsDevice() || StartsWith(full_, kLongPrefix)) return kOk;
    // \\server\share\... becomes \\?\UNC\server\share\..., and \\.\C:\...
    // becomes \\?\C:\...: the same file, without the limit.
    const bool device = StartsWith(full_, kDevicePrefix);
    const bool unc = !device && full_[0] == L'\\' && full_[1] == L'\\';
    const wchar_t* prefix = unc ? kLongUncPrefix : kLongPrefix;
    const wchar_t* rest = device ? full_ + 4 : unc ? full_ + 2 : full_;
    if (std::wcslen(prefix) + std::wcslen(rest) >= kWideMax) return kErrorFilenameTooLong;
    std::wcscpy(long_, prefix);
    std::wcscat(long_, rest);
    call_ = long_;
    return kOk;
  }

  // For the calls: the long form where needed.
  const wchar_t* ForCall() const { return call_; }
  // For people: the full path.
  const wchar_t* Shown() const { return full_; }
  // A device (con, nul, com1, a volume): "\\.\NAME" or "\\?\NAME" with
  // nothing below it. "\\.\C:\logs\q.txt" is a file's path, written in the
  // device form.
  bool IsDevice() const {
    return (StartsWith(full_, kDevicePrefix) || StartsWith(full_, kLongPrefix)) && std::wcschr(full_ + 4, L'\\') == nullptr;
  }

 private:
  wchar_t full_[kWideMax];
  wchar_t long_[kWideMax];
  const wchar_t* call_;
};

}  // namespace win32
}  // namespace os
