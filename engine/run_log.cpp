// The run log.
#include "engine/run_log.h"

#include <cstring>

#include "engine/text_file_reader.h"
#include "base/unicode.h"

namespace {

// A line's words and numbers in a fixed buffer, cut at its end. It allocates
// nothing, so that a line can still say that memory ran out.
class CLineText {
 public:
  CLineText() : length_(0) { text_[0] = '\0'; }
  CLineText(const CLineText&) = delete;
  CLineText& operator=(const CLineText&) = delete;

  CLineText& operator<<(const char* s) {
    while (*s != '\0' && length_ + 1 < sizeof text_) text_[length_++] = *s++;
    text_[length_] = '\0';
    return *this;
  }
  // Appends n bytes when they fit with `reserve` bytes to spare.
  bool Append(const char* bytes, size_t n, size_t reserve) {
    if (length_ + n + reserve + 1 > sizeof text_) return false;
    std::memcpy(text_ + length_, bytes, n);
    length_ += n;
    text_[length_] = '\0';
    return true;
  }
  void Clear() {
    length_ = 0;
    text_[0] = '\0';
  }
  // A number in decimal, with leading zeros up to `width` digits.
  CLineText& Number(unsigned value, int width = 1) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 || n < width);
    char out[12];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return *this << out;
  }
  const char* Get() const { return text_; }
  size_t Length() const { return length_; }

 private:
  char text_[512];
  size_t length_;
};

// Short names of the errors a run meets; others go by their number.
struct ErrorName {
  uint32_t code;
  const char* name;
};
const ErrorName kErrorNames[] = {
    {os::kErrorFileNotFound, "file not found"},
    {os::kErrorPathNotFound, "path not found"},
    {os::kErrorAccessDenied, "access denied"},
    {os::kErrorNotSameDevice, "another volume"},
    {os::kErrorSharingViolation, "in use by another process"},
    {os::kErrorInvalidName, "invalid name"},
    {os::kErrorFileExists, "already exists"},
    {os::kErrorDirNotEmpty, "folder not empty"},
    {os::kErrorAlreadyExists, "already exists"},
    {os::kErrorFilenameTooLong, "path too long"},
    {os::kErrorNoUnicodeTranslation, "not code page 936 text"},
    {os::kErrorLinkOnTheWay, "a link on the way; nothing behind it is touched"},
    {os::kErrorDirectory, "not a folder"},
};

// A path that Windows cannot resolve (its name is no text of the code
// page): its bytes, those outside ASCII as \xNN.
CString Escaped(const os::Path& path) {
  CString out(path.folder != nullptr ? path.folder : "");
  if (path.folder != nullptr && path.name[0] != '\0') out += "\\";
  const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path.name); *p != 0; ++p) {
    char piece[5] = {static_cast<char>(*p), '\0'};
    if (*p < 0x20 || *p >= 0x7F) {
      const char hex[5] = {'\\', 'x', kHex[*p >> 4], kHex[*p & 0xF], '\0'};
      std::memcpy(piece, hex, sizeof hex);
    }
    out += piece;
  }
  return out;
}

const char* ShellFolderName(uint32_t csidl) {
  switch (csidl) {
    case os::kCsidlDesktopDirectory: return "desktop";
    case os::kCsidlCommonDesktopDirectory: return "all users' desktop";
    case os::kCsidlCommonPrograms: return "all users' Start-menu Programs";
  }
  return "Start-menu Programs";
}

// "what (error 5: access denied)".
void WithError(CLineText& out, const char* what, uint32_t error) {
  out << what << " (error ";
  out.Number(error);
  for (const ErrorName& e : kErrorNames) {
    if (e.code == error) out << ": " << e.name;
  }
  out << ")";
}

// One piece of a line's text at p: a UTF-8 character as it is, or, as
// "\xNN" in `escape`, a control character (CR and LF among them, also those
// of Unicode's that end a line: U+0085, U+2028, U+2029) or a byte that
// begins no UTF-8 character. So nothing a line records adds a line, and
// the log stays UTF-8 whatever it is given. Returns the bytes taken from p.
size_t Piece(const char* p, const char** bytes, size_t* n, char escape[5]) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  size_t left = 1;
  while (left < 4 && u[left] != 0) ++left;
  int length = unicode::Utf8Length(u, left);
  const bool breaks = (length == 2 && u[0] == 0xC2 && u[1] == 0x85) ||
                      (length == 3 && u[0] == 0xE2 && u[1] == 0x80 && (u[2] == 0xA8 || u[2] == 0xA9));
  if (length == 0 || u[0] < 0x20 || u[0] == 0x7F || breaks) {
    const char kHex[] = "0123456789ABCDEF";
    escape[0] = '\\';
    escape[1] = 'x';
    escape[2] = kHex[u[0] >> 4];
    escape[3] = kHex[u[0] & 0xF];
    escape[4] = '\0';
    *bytes = escape;
    *n = 4;
    return 1;
  }
  *bytes = p;
  *n = static_cast<size_t>(length);
  return *n;
}

}  // namespace

const char* LogNotWholeWords(int why) {
  switch (why) {
    case kLogNotOpened: return "it could not be opened";
    case kLogFolder: return "a folder stands in its place";
    case kLogNotRead: return "it could not be read whole";
    case kLogNul: return "a NUL byte before its end";
    case kLogNotText: return "an entry is not text in its encoding";
    case kLogLineTooLong: return "an entry is longer than 1023 bytes";
  }
  return "read to its end";
}

bool CRunLog::Open(const char* utf8Path) {
  failed_ = false;
  refused_ = false;
  file_.Reset(os::Current().OpenForAppend(os::Path(utf8Path, ""), &refused_));
  return file_.IsOpen();
}

// A line is written in one piece, whole or not at all (the table's
// WriteFile takes back what a full volume cut off): no part of a line is
// glued to the next. Lines that could not be written are counted; once
// writing works again, the log says how many are missing before it goes on.
void CRunLog::Write(const char* bytes, size_t size) {
  if (!file_.IsOpen() || size == 0) return;
  if (missing_ > 0) {
    char note[96];
    CLineText words;
    words << "log lines missing: ";
    words.Number(static_cast<unsigned>(missing_)) << " (they could not be written)";
    const size_t n = Stamped(words.Get(), note, sizeof note);
    if (!os::Current().WriteFile(file_.Get(), note, static_cast<uint32_t>(n))) {
      ++missing_;
      failed_ = true;
      return;
    }
    missing_ = 0;
  }
  if (!os::Current().WriteFile(file_.Get(), bytes, static_cast<uint32_t>(size))) {
    ++missing_;
    failed_ = true;
  }
}

void CRunLog::Result(const char* what, int exitCode) {
  CLineText line;
  line << "result: " << what << "; exit code ";
  line.Number(static_cast<unsigned>(exitCode));
  Line(line.Get());
}

// The line's time: "2026-12-12 15:04:05.120 ".
void TimeStamp(CLineText& line) {
  os::LocalTime t;
  os::Current().GetLocalTime(&t);
  line.Number(static_cast<unsigned>(t.year), 4) << "-";
  line.Number(static_cast<unsigned>(t.month), 2) << "-";
  line.Number(static_cast<unsigned>(t.day), 2) << " ";
  line.Number(static_cast<unsigned>(t.hour), 2) << ":";
  line.Number(static_cast<unsigned>(t.minute), 2) << ":";
  line.Number(static_cast<unsigned>(t.second), 2) << ".";
  line.Number(static_cast<unsigned>(t.millisecond), 3) << " ";
}

size_t CRunLog::Stamped(const char* text, char* out, size_t size) {
  CLineText line;
  TimeStamp(line);
  line << text << "\r\n";
  const size_t n = line.Length() < size ? line.Length() : size;
  std::memcpy(out, line.Get(), n);
  return n;
}

void CRunLog::Line(const char* text) {
  // The whole line in one buffer, for one write: time, text and line end.
  // Only a line longer than the buffer (paths of thousands of characters,
  // twice) goes in pieces of its size. A static buffer: it allocates
  // nothing, and one thread writes.
  static char whole[kLineBytes];
  size_t length = 0;
  {
    CLineText stamp;
    TimeStamp(stamp);
    std::memcpy(whole, stamp.Get(), stamp.Length());
    length = stamp.Length();
  }
  for (const char* p = text; *p != '\0';) {
    const char* bytes = nullptr;
    size_t n = 0;
    char escape[5];
    size_t taken = Piece(p, &bytes, &n, escape);
    if (length + n + 2 > sizeof whole) {
      Write(whole, length);
      length = 0;
    }
    std::memcpy(whole + length, bytes, n);
    length += n;
    p += taken;
  }
  whole[length++] = '\r';
  whole[length++] = '\n';
  Write(whole, length);
}

namespace {

CString Resolved(const os::Path& path) {
  CString shown;
  if (!os::Current().FullPathName(path, os::kCodePageUtf8, &shown)) shown = Escaped(path);
  return shown;
}

}  // namespace

void CRunLog::Line(const char* what, const os::Path& path, const os::Path* other) {
  CString line(what);
  line += ": ";
  line += Resolved(path);
  // No name on Windows holds ">", so the arrow parts the two paths.
  if (other != nullptr) {
    line += " -> ";
    line += Resolved(*other);
  }
  Line(line);
}

namespace {

// Each event's words, in the order of RunEvent, each ended by a zero byte:
// one string, so that the table costs the words and nothing else (no
// pointer to each, no relocation of each in the 32-bit file). The events
// in kWithError have the Windows error after their words; those in the
// switch below have more words after them, by their detail.
constexpr char kEventWords[] =
    "folder\0"                                      // kRunProgramFolder
    "folder not usable\0"                           // kRunProgramFolderUnknown
    "companion started with unreg\0"                // kRunCompanionStarted
    "companion not started\0"                       // kRunCompanionNotStarted
    "companion ended\0"                             // kRunCompanionEnded
    "companion still running after \0"              // kRunCompanionStillRunning
    "install.log read\0"                            // kRunLogLoaded
    "install.log missing; no file is deleted\0"     // kRunLogMissing
    "install.log unreadable (\0"                    // kRunLogUnreadable
    "install.log is a folder; no file is deleted\0" // kRunLogFolder
    "install.log not read whole (\0"                // kRunLogNotWhole
    "deleted\0"                                     // kRunDeleted
    "already absent\0"                              // kRunAlreadyAbsent
    "spared (the uninstaller)\0"                    // kRunSpared
    "skipped (\0"                                   // kRunSkipped
    "failed\0"                                      // kRunFailed
    "read-only attribute cleared\0"                 // kRunReadOnlyCleared
    "read-only attribute restored\0"                // kRunReadOnlyRestored
    "read-only attribute kept (the file has another name, or is a link)\0"  // kRunReadOnlyKept
    "moved aside\0"                                 // kRunMovedAside
    "not moved aside\0"                             // kRunNotMovedAside
    "moved back\0"                                  // kRunMovedBack
    "scheduled for removal at restart\0"            // kRunScheduled
    "not scheduled for removal at restart\0"        // kRunNotScheduled
    "folder removed\0"                              // kRunFolderRemoved
    "folder absent\0"                               // kRunFolderAbsent
    "folder left\0"                                 // kRunFolderLeft
    "shortcut deleted\0"                            // kRunShortcutDeleted
    "shortcut absent\0"                             // kRunShortcutAbsent
    "shortcut failed\0"                             // kRunShortcutFailed
    "shortcuts skipped (\0"                         // kRunShortcutsSkipped
    "left behind\0"                                 // kRunLeftBehind
    "running (process \0"                           // kRunProgramRunning
    "running programs not looked for\0"             // kRunProgramsNotListed
    "looking again for running programs\0"          // kRunLookingAgain
    "going on while they run; their files go at the next restart\0"  // kRunGoingOnWhileRunning
    "cancelled while they run; nothing done\0"      // kRunCancelledWhileRunning
    "shortcut kept (it points outside the product folder)\0"  // kRunShortcutNotOurs
    "shortcut kept (where it points is not known)\0"  // kRunShortcutUnknown
    "uninstaller \0"                                // kRunProgramStays
    "current folder\0"                              // kRunCurrentFolder
    "current folder not changed\0"                  // kRunCurrentFolderNotChanged
    "folder made for the uninstaller (administrators and the system only)\0"  // kRunPrivateFolderMade
    "no folder made for the uninstaller\0"          // kRunPrivateFolderNotMade
    "uninstaller moved out of the product folder\0" // kRunProgramMovedOut
    "uninstaller not moved out of the product folder\0"  // kRunProgramNotMovedOut
    "started from the uninstaller's own folder; nothing is done in\0"  // kRunInOwnFolder
    "install.log read as a run that was cut short set it aside\0"  // kRunLogLoadedAside
    "install.log kept, for the uninstaller to be run again\0"  // kRunLogKept
    "scheduled for removal at restart, should the run end here";  // kRunHandedOver

constexpr int kEventCount = kRunHandedOver + 1;
constexpr int CountWords(const char* s, size_t n) {
  int count = 0;
  for (size_t i = 0; i < n; ++i) count += s[i] == '\0';
  return count;
}
// A word list one short or one long would give every later event the
// words of its neighbour.
static_assert(CountWords(kEventWords, sizeof kEventWords) == kEventCount, "one entry of kEventWords for each RunEvent");
static_assert(kEventCount <= 64, "kWithError holds a bit for each RunEvent");

constexpr uint64_t Bit(RunEvent e) { return uint64_t{1} << e; }
constexpr uint64_t kWithError =
    Bit(kRunProgramFolderUnknown) | Bit(kRunCompanionNotStarted) | Bit(kRunFailed) | Bit(kRunNotMovedAside) |
    Bit(kRunNotScheduled) | Bit(kRunFolderLeft) | Bit(kRunShortcutFailed) | Bit(kRunProgramsNotListed) |
    Bit(kRunCurrentFolderNotChanged) | Bit(kRunPrivateFolderNotMade) | Bit(kRunProgramNotMovedOut);

const char* EncodingWords(uint32_t encoding) {
  return encoding == CTextFileReader::kUtf8Marked ? " (UTF-8)"
         : encoding == CTextFileReader::kUtf16Le  ? " (UTF-16 LE)"
         : encoding == CTextFileReader::kUtf16Be  ? " (UTF-16 BE)"
                                                  : "";
}

}  // namespace

void CRunLog::OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail, const os::Path* other) {
  // (An event past the list, which no caller makes, gets the last words.)
  const char* words = kEventWords;
  for (int i = 0; i < event && i + 1 < kEventCount; ++i) words += std::strlen(words) + 1;
  CLineText what;
  if (kWithError >> event & 1) {
    WithError(what, words, detail);
  } else {
    what << words;
  }
  switch (event) {
    case kRunProgramFolderUnknown: what << "; nothing in it is touched"; break;
    case kRunCompanionStillRunning: what.Number(kCompanionWaitMs / 1000) << " s; going on"; break;
    case kRunLogLoaded:
    case kRunLogLoadedAside: what << EncodingWords(detail); break;
    case kRunLogUnreadable:
      what << (detail == CTextFileReader::kCannotOpen   ? "cannot be opened"
               : detail == CTextFileReader::kCannotSize ? "size unknown, or 4 GiB and more"
                                                        : "read failed")
           << "); no file is deleted";
      break;
    case kRunLogNotWhole: what << LogNotWholeWords(detail) << "); what follows is not seen"; break;
    case kRunSkipped:
      what << (detail == kSkipLineTooLong ? "line longer than 1023 bytes"
               : detail == kSkipNoName    ? "names nothing"
               : detail == kSkipNotText   ? "not code page 936 text; names no file"
                                          : "not Unicode text; names no file")
           << ")";
      break;
    case kRunShortcutsSkipped: what << ShellFolderName(detail) << " folder unknown)"; break;
    case kRunProgramRunning: what.Number(detail) << ")"; break;
    case kRunProgramsNotListed: what << "; going on"; break;
    case kRunProgramStays:
      if (detail == kStaysElsewhere) {
        what << "not moved (it is not in the product folder)";
        break;
      }
      what << "stays ("
           << (detail == kStaysLeftBehind    ? "something is left; run it again once that is dealt with"
               : detail == kStaysLogNotWhole ? "install.log not read whole"
               : detail == kStaysNoLog       ? "no install.log was read; the product's files may still be there"
                                             : "it could not leave the product folder")
           << ")";
      break;
    case kRunPrivateFolderNotMade: what << " in"; break;
    default: break;
  }
  if (path != nullptr) {
    Line(what.Get(), *path, other);
  } else {
    Line(what.Get());
  }
}
