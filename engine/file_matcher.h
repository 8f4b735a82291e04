// Files told apart by what they are, not by how a path spells them: two
// paths may name one file in another letter case, by its short name, by
// another way to its folder (a link, a junction, another drive letter, a
// network spelling of a local folder) or by another of its names (a hard
// link). Only Windows can say which file a path reaches (os::FileId).
#pragma once

#include <cstring>

#include "base/cstring.h"
#include "os/os.h"

// The last part of a full path: behind its last backslash (UTF-8, in which
// no character holds the byte of a backslash).
inline const char* LastPart(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

// One file (or a path where none is yet), and whether another path names
// it however it is spelt: in another letter case, by its short name, by
// another way to its folder, or by another of its names (a hard link).
// Only Windows can say, and asking it costs calls: so a path is asked about
// only when its last part is the file's name or its short name in any
// letter case, or when the file has other names.
class CFileMatcher {
 public:
  CFileMatcher() : known_(false), haveId_(false), id_(), folderCount_(0) {}
  CFileMatcher(const CFileMatcher&) = delete;
  CFileMatcher& operator=(const CFileMatcher&) = delete;

  // The file; a path that cannot be resolved matches nothing. With folders,
  // the identities of the folders it lies in are taken too (nearest first),
  // so that a path to it, or to a folder it lies in, is found by what it
  // reaches and not by its spelling: through a link or a junction, another
  // drive letter or a network spelling of a local folder, also while the
  // file is not there yet.
  void Set(const os::Path& file, bool folders = false);

  // With anyName, whatever the path's last part is.
  bool Names(const os::Path& path, bool anyName = false) const;

  // Whether the path could be resolved.
  bool IsKnown() const { return known_; }

  // Whether the file lies below the folder, at any depth: the folder is one
  // of those it lies in, or (where that cannot be told) its spelling begins
  // the file's.
  bool IsInside(const os::Path& folder) const;

 private:
  bool IsItsName(const char* last) const;

  // The folders looked at above a file: enough for any real depth; one
  // deeper is found by its spelling.
  static const int kMaxFolders = 32;
  struct Folder {
    bool known;
    os::FileId id;
  };

  bool known_;
  CString real_;       // UTF-8, as the file system spells it
  CString shortName_;  // of its last part; empty when it has none of its own
  bool haveId_;        // it exists and could be looked at
  os::FileId id_;
  Folder folders_[kMaxFolders];
  int folderCount_;
};
