// The run log.
#include "engine/run_log.h"

#include <cstdio>
#include <cstring>

namespace {

// Short names of the errors a run meets; others go by their number.
struct ErrorName {
  uint32_t code;
  const char* name;
};
const ErrorName kErrorNames[] = {
    {os::kErrorFileNotFound, "file not found"},
    {os::kErrorPathNotFound, "path not found"},
    {os::kErrorAccessDenied, "access denied"},
    {os::kErrorSharingViolation, "in use by another process"},
    {os::kErrorInvalidName, "invalid name"},
    {os::kErrorDirNotEmpty, "folder not empty"},
    {os::kErrorFilenameTooLong, "path too long"},
    {os::kErrorNoUnicodeTranslation, "not code page 936 text"},
};

// A path that Windows cannot resolve (its name is no text of the code
// page): its bytes, those outside ASCII as \xNN.
CString Escaped(const os::Path& path) {
  CString out(path.folder != nullptr ? path.folder : "");
  if (path.folder != nullptr && path.name[0] != '\0') out += "\\";
  char hex[5];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path.name); *p != 0; ++p) {
    if (*p >= 0x20 && *p < 0x7F) {
      char one[2] = {static_cast<char>(*p), '\0'};
      out += one;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    }
  }
  return out;
}

const char* ShellFolderName(uint32_t csidl) {
  return csidl == static_cast<uint32_t>(os::kCsidlDesktopDirectory) ? "desktop" : "Start-menu Programs";
}

}  // namespace

void FormatError(uint32_t error, char* out, size_t size) {
  for (const ErrorName& e : kErrorNames) {
    if (e.code == error) {
      std::snprintf(out, size, "error %u: %s", static_cast<unsigned>(error), e.name);
      return;
    }
  }
  std::snprintf(out, size, "error %u", static_cast<unsigned>(error));
}

bool CRunLog::Open(const char* utf8Path) {
  file_.Close();
  failed_ = false;
  file_.Reset(os::Current().OpenForAppend(os::Path(utf8Path, "")));
  return file_.IsOpen();
}

void CRunLog::Write(const char* bytes, size_t size) {
  if (!file_.IsOpen() || size == 0) return;
  if (!os::Current().WriteFile(file_.Get(), bytes, static_cast<uint32_t>(size))) failed_ = true;
}

void CRunLog::Line(const char* text) {
  os::LocalTime t;
  os::Current().GetLocalTime(&t);
  // Time, text and line end in one write where they fit, so that lines of
  // two programs appending to one file do not mix.
  char line[512];
  int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s\r\n", t.year, t.month, t.day, t.hour,
                        t.minute, t.second, t.millisecond, text);
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    Write(line, static_cast<size_t>(n));
    return;
  }
  Write(line, 24);  // the time and its space
  Write(text, std::strlen(text));
  Write("\r\n", 2);
}

void CRunLog::Line(const char* what, const os::Path& path) {
  CString shown;
  if (!os::Current().GetFullPathName(path, os::kCodePageUtf8, &shown)) shown = Escaped(path);
  CString line(what);
  line += ": ";
  line += shown;
  Line(line);
}

void CRunLog::OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail) {
  char error[64];
  FormatError(detail, error, sizeof error);
  char what[160];
  const char* text = nullptr;
  switch (event) {
    case kRunProgramFolder: text = "folder"; break;
    case kRunProgramFolderUnknown:
      std::snprintf(what, sizeof what, "folder not usable (%s); nothing in it is touched", error);
      text = what;
      break;
    case kRunCompanionStarted: text = "companion started with unreg"; break;
    case kRunCompanionNotStarted:
      std::snprintf(what, sizeof what, "companion not started (%s)", error);
      text = what;
      break;
    case kRunCompanionEnded: text = "companion ended"; break;
    case kRunCompanionStillRunning:
      std::snprintf(what, sizeof what, "companion still running after %u s; going on", kCompanionWaitMs / 1000);
      text = what;
      break;
    case kRunLogLoaded: text = "install.log read"; break;
    case kRunLogMissing: text = "install.log missing; no file is deleted"; break;
    case kRunLogUnreadable:
      std::snprintf(what, sizeof what, "install.log unreadable (%s); no file is deleted",
                    detail == 1 ? "cannot be opened" : detail == 2 ? "size unknown" : "read failed");
      text = what;
      break;
    case kRunDeleted: text = "deleted"; break;
    case kRunAlreadyAbsent: text = "already absent"; break;
    case kRunSpared: text = "spared (the uninstaller)"; break;
    case kRunSkipped:
      std::snprintf(what, sizeof what, "skipped (%s)",
                    detail == kSkipLineTooLong ? "line longer than 1023 bytes"
                    : detail == kSkipNoName    ? "names nothing"
                                               : "not code page 936 text; names no file");
      text = what;
      break;
    case kRunFailed:
      std::snprintf(what, sizeof what, "failed (%s)", error);
      text = what;
      break;
    case kRunFolderRemoved: text = "folder removed"; break;
    case kRunFolderAbsent: text = "folder absent"; break;
    case kRunFolderLeft:
      std::snprintf(what, sizeof what, "folder left (%s)", error);
      text = what;
      break;
    case kRunShortcutDeleted: text = "shortcut deleted"; break;
    case kRunShortcutAbsent: text = "shortcut absent"; break;
    case kRunShortcutFailed:
      std::snprintf(what, sizeof what, "shortcut failed (%s)", error);
      text = what;
      break;
    case kRunShortcutsSkipped:
      std::snprintf(what, sizeof what, "shortcuts skipped (%s folder unknown)", ShellFolderName(detail));
      text = what;
      break;
    case kRunLeftBehind: text = "left behind"; break;
  }
  if (text == nullptr) return;
  if (path != nullptr) {
    Line(text, *path);
  } else {
    Line(text);
  }
}
