// Files told apart by what they are.
#include "engine/file_matcher.h"

#include "base/mbcs.h"

using mbcs::SameLetters;

namespace {

// Where the drive or share of a full path (UTF-8) ends: behind "C:" in
// "C:\x" and in "\\?\C:\x", behind the share in "\\server\share\x" and in
// "\\?\UNC\server\share\x"; 0 for a path from the root alone ("\x", as the
// POSIX stand-in names files); -1 for none of these (a device, a volume by
// its name).
int RootEnd(const char* path) {
  int at = 0;
  if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
    at = 4;
    if (std::strncmp(path + at, "UNC\\", 4) != 0) return path[at] != '\0' && path[at + 1] == ':' ? at + 2 : -1;
    at += 2;  // the server follows "UNC\" as it follows the "\\" of "\\server"
  } else if (path[0] != '\0' && path[1] == ':') {
    return 2;
  } else if (path[0] == '\\' && path[1] != '\\') {
    return 0;
  } else if (path[0] != '\\') {
    return -1;
  }
  const char* server = path + at + 2;
  const char* share = std::strchr(server, '\\');
  if (share == nullptr || share == server) return -1;
  const char* end = std::strchr(share + 1, '\\');
  return end == nullptr || end == share + 1 ? -1 : static_cast<int>(end - path);
}

bool SameId(const os::FileId& a, const os::FileId& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

}  // namespace

void CFileMatcher::Set(const os::Path& file, bool folders) {
  known_ = os::Current().GetRealPath(file, &real_, &shortName_);
  if (!known_) return;
  haveId_ = os::Current().GetFileId(file, &id_);
  CString full;
  if (!folders || !os::Current().GetFullPathName(file, os::kCodePageUtf8, &full)) return;
  const char* text = full;
  const int root = RootEnd(text);
  for (int end = full.GetLength(); root >= 0 && folderCount_ < kMaxFolders;) {
    while (end > 0 && text[end - 1] != '\\') --end;
    if (--end < root || end <= 0) break;
    // "C:" is the drive's root here (the table adds its backslash).
    Folder& f = folders_[folderCount_++];
    f.known = os::Current().GetFileId(os::Path(CString(text, end), ""), &f.id);
  }
}

bool CFileMatcher::Names(const os::Path& path, bool anyName) const {
  if (!known_) return false;
  CString full;
  const bool resolved = os::Current().GetFullPathName(path, os::kCodePageUtf8, &full);
  if (!anyName && !(haveId_ && id_.links > 1) && !(resolved && IsItsName(LastPart(full)))) return false;
  os::FileId other;
  if (haveId_ && os::Current().GetFileId(path, &other)) return SameId(other, id_);
  // Not there (yet), or not to be looked at: its name in its folder,
  // however the folder is reached.
  if (resolved && folderCount_ > 0 && folders_[0].known && IsItsName(LastPart(full))) {
    const int end = static_cast<int>(LastPart(full) - full.GetString()) - 1;
    if (end > 0 && os::Current().GetFileId(os::Path(CString(full.GetString(), end), ""), &other) &&
        SameId(other, folders_[0].id))
      return true;
  }
  CString real;
  return os::Current().GetRealPath(path, &real, nullptr) && SameLetters(real, real_);
}

bool CFileMatcher::IsInside(const os::Path& folder) const {
  if (!known_) return false;
  os::FileId id;
  if (folderCount_ > 0 && os::Current().GetFileId(folder, &id)) {
    for (int i = 0; i < folderCount_; ++i) {
      if (folders_[i].known && SameId(folders_[i].id, id)) return true;
    }
  }
  CString real;
  if (!os::Current().GetRealPath(folder, &real, nullptr)) return false;
  const size_t n = static_cast<size_t>(real.GetLength());
  return static_cast<size_t>(real_.GetLength()) > n && SameLetters(real_, real, n) && real_.GetAt(real.GetLength()) == '\\';
}

bool CFileMatcher::IsItsName(const char* last) const {
  return SameLetters(last, LastPart(real_)) || (!shortName_.IsEmpty() && SameLetters(last, shortName_));
}
