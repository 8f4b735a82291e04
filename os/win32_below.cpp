// Items reached from a folder held open, never through a link (see
// win32_below.h).
#include "os/win32_below.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>

// The listing of a folder by its handle (ntdll exports it; winternl.h does
// not declare it).
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID apc, PVOID context,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG size,
                                               FILE_INFORMATION_CLASS what, BOOLEAN one, PUNICODE_STRING mask,
                                               BOOLEAN restart);

namespace os {
namespace win32 {
namespace {

// The NT calls' information classes and flags this file uses (winternl.h
// names only some of them).
const FILE_INFORMATION_CLASS kFileBasic = static_cast<FILE_INFORMATION_CLASS>(4);
const FILE_INFORMATION_CLASS kFileRename = static_cast<FILE_INFORMATION_CLASS>(10);
const FILE_INFORMATION_CLASS kFileDisposition = static_cast<FILE_INFORMATION_CLASS>(13);
const FILE_INFORMATION_CLASS kFileAll = static_cast<FILE_INFORMATION_CLASS>(18);
const FILE_INFORMATION_CLASS kFileIdBothDirectory = static_cast<FILE_INFORMATION_CLASS>(37);
const NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);
const NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
const NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
const NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
const NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

// Deep enough for any path of kWideMax units (a folder and its backslash
// take two at least).
const int kMaxDepth = static_cast<int>(kWideMax / 2) + 1;

// FILE_ALL_INFORMATION with room for the name.
struct CAllInfo {
  FILE_ALL_INFORMATION all;
  WCHAR room[kWideMax];
};

// What an open handle is and where it lies: its attributes and names, and
// its path on its volume ("\dir\name"), past every link on the way. One
// question to the file system: Windows answers with the path the item was
// reached by, Wine with the one the file really has (a Unix symbolic link
// followed, which Wine 8 does for files even when asked not to, and which it
// shows as no reparse point on the handle).
NTSTATUS Query(HANDLE h, CAllInfo* info, DWORD* nameLength) {
  IO_STATUS_BLOCK io;
  NTSTATUS status = ::NtQueryInformationFile(h, &io, info, sizeof *info, kFileAll);
  if (status == kStatusBufferOverflow) return status;  // a name past kWideMax: no path this layer builds
  if (!NT_SUCCESS(status)) return status;
  *nameLength = info->all.NameInformation.FileNameLength / sizeof(WCHAR);
  if (*nameLength >= kWideMax) return kStatusBufferOverflow;
  return status;
}

uint32_t ErrorOf(NTSTATUS status) { return static_cast<uint32_t>(::RtlNtStatusToDosError(status)); }

// The last part of a full path (behind its last backslash).
const wchar_t* LeafOf(const wchar_t* path) {
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  return slash != nullptr ? slash + 1 : path;
}

// Whether the folder `above` (held) lists `name` (n units) as no link and
// with the file id `id`, asked of that folder by its handle. Wine makes the
// path it reports for a folder from the name after it has opened it: a name
// that a link and a real folder swap under it may then read as the real
// folder's while the handle holds what the link led to (a log was made so
// in the folder a swapped link led to). The listing goes by the handle of
// the folder above, not by any name, and says what the name is now. A
// handle of its own for it: Windows keeps the name a listing handle was
// first asked about for good.
bool Lists(HANDLE above, const wchar_t* name, size_t n, LONGLONG id) {
  // (The name was opened already: it is no pattern, since no file may have
  // wildcards in its name, and a name too long for `found` fails the query.)
  UNICODE_STRING self = {0, 0, nullptr};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &self, 0, above, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE listing = nullptr;
  if (!NT_SUCCESS(::NtCreateFile(&listing, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0))) {
    return false;
  }
  struct {
    FILE_ID_BOTH_DIR_INFO entry;
    WCHAR room[MAX_PATH];
  } found;
  UNICODE_STRING mask = {static_cast<USHORT>(n * sizeof(WCHAR)), static_cast<USHORT>(n * sizeof(WCHAR)),
                         const_cast<PWSTR>(name)};
  const NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, &found, sizeof found,
                                               kFileIdBothDirectory, TRUE, &mask, TRUE);
  ::CloseHandle(listing);
  return NT_SUCCESS(status) && (found.entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         found.entry.FileId.QuadPart == id;
}

// Whether an open item (its file id `id`) is the one its name names in the
// folder `parent` it was reached from: where it lies (its path on the
// volume, whereLength units) is that folder (its real path `folder`), a
// backslash, and its name as the name was spelt (in any letter case); or,
// spelt otherwise (a short name for its long one), what the folder lists
// under that spelling is this very item. So no link was followed at its
// name: not even one to another item of the same folder.
bool IsNamed(HANDLE parent, LONGLONG id, const wchar_t* where, DWORD whereLength, const wchar_t* folder,
             size_t folderLength, const wchar_t* name, size_t n) {
  // The root of a volume is "\"; a folder below it "\dir".
  const size_t prefix = folderLength == 1 && folder[0] == L'\\' ? 0 : folderLength;
  if (whereLength <= prefix + 1 || where[prefix] != L'\\') return false;
  if (prefix > 0 && ::CompareStringOrdinal(where, static_cast<int>(prefix), folder, static_cast<int>(prefix), TRUE) != CSTR_EQUAL)
    return false;
  const wchar_t* real = where + prefix + 1;
  const int realLength = static_cast<int>(whereLength - prefix - 1);
  for (int i = 0; i < realLength; ++i) {
    if (real[i] == L'\\') return false;
  }
  return ::CompareStringOrdinal(real, realLength, name, static_cast<int>(n), TRUE) == CSTR_EQUAL ||
         Lists(parent, name, n, id);
}

// Opens the item `name` (n units) from the folder `parent` (held, its real
// path `folder`, folderLength units), itself and never what a link there
// leads to, and checks that it is what its name names there (IsNamed).
// kOk, the handle in *h
// and what it is in *info (its real path included); kErrorLinkOnTheWay when
// it is a link or lies elsewhere (nothing is left open then, and what was
// made for the look is deleted again); else the Windows error.
uint32_t OpenFrom(HANDLE parent, const wchar_t* name, size_t n, ACCESS_MASK access, ULONG disposition, ULONG options,
                  const wchar_t* folder, size_t folderLength, HANDLE* h, CAllInfo* info, DWORD* where, bool* created) {
  UNICODE_STRING leaf = {static_cast<USHORT>(n * sizeof(WCHAR)), static_cast<USHORT>(n * sizeof(WCHAR)),
                         const_cast<PWSTR>(name)};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &leaf, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io;
  *h = nullptr;
  NTSTATUS status = ::NtCreateFile(h, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
  if (!NT_SUCCESS(status)) {
    // A folder where a file is meant is refused as Windows refuses the
    // deletion of a folder by DeleteFile: access denied; a file where a
    // folder is meant as RemoveDirectory refuses it.
    if (status == kStatusFileIsADirectory) return kErrorAccessDenied;
    if (status == kStatusNotADirectory) return kErrorDirectory;
    return status == kStatusObjectNameNotFound ? kErrorFileNotFound
           : status == kStatusObjectPathNotFound ? kErrorPathNotFound
                                                 : ErrorOf(status);
  }
  *created = io.Information == FILE_CREATED;
  status = Query(*h, info, where);
  if (NT_SUCCESS(status) && (info->all.BasicInformation.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      IsNamed(parent, info->all.InternalInformation.IndexNumber.QuadPart, info->all.NameInformation.FileName, *where,
              folder, folderLength, name, n)) {
    return kOk;
  }
  if (*created) DeleteOpen(*h);
  ::CloseHandle(*h);
  *h = nullptr;
  return NT_SUCCESS(status) ? kErrorLinkOnTheWay : ErrorOf(status);
}

// A folder held, one level of a chain: its handle, where its name ends in
// the chain's spelt path, and where its real path ends in the chain's real
// path.
struct Level {
  HANDLE h;
  size_t spelt;
  size_t real;
};

// Folders held from an anchor down, as the last walk left them.
// No constructor: the chains are statics, zero from the start (nothing
// held), and need no code to begin.
class CHeldChain {
 public:

  // Holds the folders of `full` (a plain full path) from its anchor (the
  // first anchorLength units: "C:\" or "C:\dir", or "\\server\share\") down
  // to the folder its last part lies in: kOk and that folder's handle in
  // *parent, the leaf's start in *leaf.
  uint32_t Reach(const wchar_t* full, size_t anchorLength, HANDLE* parent, size_t* leaf);

  void Release(int from = 0) {
    for (int i = depth_ - 1; i >= from; --i) ::CloseHandle(levels_[i].h);
    if (from < depth_) depth_ = from;
  }

  // Lets go of the level that `full` (n units) names, and of those below.
  void LetGo(const wchar_t* full, size_t n) {
    for (int i = 0; i < depth_; ++i) {
      if (levels_[i].spelt == n &&
          ::CompareStringOrdinal(spelt_, static_cast<int>(n), full, static_cast<int>(n), TRUE) == CSTR_EQUAL) {
        Release(i);
        return;
      }
    }
  }

  // The real path of the folder last reached, and its length.
  const wchar_t* Real() const { return real_; }
  size_t RealLength() const { return depth_ > 0 ? levels_[depth_ - 1].real : 0; }

 private:
  uint32_t OpenAnchor(const wchar_t* full, size_t anchorLength);
  uint32_t OpenLevel(const wchar_t* name, size_t length, size_t speltEnd);

  wchar_t spelt_[kWideMax];
  wchar_t real_[kWideMax];
  Level levels_[kMaxDepth];
  int depth_;
};

// The anchor is opened by its path, links and all: it is trusted as it is
// named (the product folder, a shell folder, a drive's or a share's root).
uint32_t CHeldChain::OpenAnchor(const wchar_t* full, size_t anchorLength) {
  Release();
  wchar_t anchor[kWideMax];
  std::wmemcpy(anchor, full, anchorLength);
  anchor[anchorLength] = L'\0';
  CWidePath wide;
  if (uint32_t error = wide.SetWide(anchor)) return error;
  HANDLE h = ::CreateFileW(wide.ForCall(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? kErrorPathNotFound : error;
  }
  CAllInfo info;
  DWORD length = 0;
  const NTSTATUS status = Query(h, &info, &length);
  if (!NT_SUCCESS(status) || (info.all.BasicInformation.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(h);
    return NT_SUCCESS(status) ? kErrorPathNotFound : ErrorOf(status);
  }
  std::wmemcpy(real_, info.all.NameInformation.FileName, length);
  real_[length] = L'\0';
  std::wmemcpy(spelt_, anchor, anchorLength + 1);
  levels_[0] = {h, anchorLength, length};
  depth_ = 1;
  return kOk;
}

// Opens the folder `name` from the last one held: itself, never what a
// link there leads to, and only when it lies right in that folder.
uint32_t CHeldChain::OpenLevel(const wchar_t* name, size_t length, size_t speltEnd) {
  const Level& above = levels_[depth_ - 1];
  HANDLE h = nullptr;
  CAllInfo info;
  DWORD where = 0;
  bool created = false;
  const uint32_t error = OpenFrom(above.h, name, length, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_OPEN,
                                  FILE_DIRECTORY_FILE, real_, above.real, &h, &info, &where, &created);
  // A folder on the way that is missing, or is a file, is a path not found,
  // as Windows says it for a whole path.
  if (error == kErrorFileNotFound || error == kErrorDirectory) return kErrorPathNotFound;
  if (error != kOk) return error;
  if (!Lists(above.h, name, length, info.all.InternalInformation.IndexNumber.QuadPart)) {
    ::CloseHandle(h);
    return kErrorLinkOnTheWay;
  }
  std::wmemcpy(real_, info.all.NameInformation.FileName, where);
  real_[where] = L'\0';
  levels_[depth_++] = {h, speltEnd, where};
  return kOk;
}

uint32_t CHeldChain::Reach(const wchar_t* full, size_t anchorLength, HANDLE* parent, size_t* leaf) {
  const wchar_t* last = LeafOf(full);
  *leaf = static_cast<size_t>(last - full);
  if (*leaf <= anchorLength) *leaf = anchorLength + (full[anchorLength] == L'\\' ? 1 : 0);
  // The same anchor as before (in any letter case) keeps what is held.
  if (depth_ == 0 || levels_[0].spelt != anchorLength ||
      ::CompareStringOrdinal(spelt_, static_cast<int>(anchorLength), full, static_cast<int>(anchorLength), TRUE) !=
          CSTR_EQUAL) {
    if (uint32_t error = OpenAnchor(full, anchorLength)) return error;
  }
  // Each folder below: kept while the chain spells it alike, opened afresh
  // from the first that differs.
  size_t at = anchorLength;
  if (full[at] == L'\\') ++at;
  int level = 1;
  while (at < *leaf) {
    size_t end = at;
    while (full[end] != L'\\') ++end;
    const bool kept = level < depth_ && levels_[level].spelt == end &&
                      ::CompareStringOrdinal(spelt_ + at, static_cast<int>(end - at), full + at,
                                             static_cast<int>(end - at), TRUE) == CSTR_EQUAL;
    if (!kept) {
      Release(level);
      if (level >= kMaxDepth) return kErrorFilenameTooLong;
      // The separator too: the walk before ended its name there.
      std::wmemcpy(spelt_ + at - 1, full + at - 1, end - at + 1);
      spelt_[end] = L'\0';
      if (uint32_t error = OpenLevel(full + at, end - at, end)) {
        spelt_[levels_[depth_ - 1].spelt] = L'\0';
        return error;
      }
    }
    at = end + 1;
    ++level;
  }
  Release(level);
  *parent = levels_[depth_ - 1].h;
  return kOk;
}

CHeldChain g_chains[2];

// The length of `folder` (a plain full path) when the full path lies below
// it, else 0.
size_t Below(const wchar_t* full, const wchar_t* folder) {
  const size_t n = std::wcslen(folder);
  if (n > 0 && std::wcslen(full) > n + 1 && full[n] == L'\\' &&
      ::CompareStringOrdinal(full, static_cast<int>(n), folder, static_cast<int>(n), TRUE) == CSTR_EQUAL) {
    return n;
  }
  return 0;
}

// A full path made plain, without a trailing backslash ("C:\" keeps its).
void Plain(wchar_t* path) {
  MakePlain(path);
  const size_t n = std::wcslen(path);
  if (n > 3 && path[n - 1] == L'\\') path[n - 1] = L'\0';
}

// Where the anchor of a full path ends in it. The folder a path was given
// in, when it lies below it. A path given alone (a folder's, or a UTF-8
// entry of install.log: no name follows it) or a bare one: the current
// folder (the product folder while the run deletes), when it lies below
// it; a folder given alone that does not lies in the one above it (a shell
// folder's own, the product folder itself). Else the drive or share: a
// file named alone outside the current folder is reached from the root,
// as a bare name is, never from the folder its own path names, which may
// be a link. 0 when there is no root (a device, a volume by its name).
size_t AnchorOf(const Path& path, ItemKind kind, const wchar_t* full) {
  wchar_t folder[kWideMax];
  const bool alone = path.folder != nullptr && path.name[0] == '\0';
  if (path.folder != nullptr && !alone) {
    CWidePath given;
    if (given.Set(Path(path.folder, "")) == kOk) {
      std::wcscpy(folder, given.Shown());
      Plain(folder);
      if (size_t n = Below(full, folder)) return n;
    }
    return RootLength(full);
  }
  const DWORD n = ::GetCurrentDirectoryW(kWideMax, folder);
  if (n > 0 && n < kWideMax) {
    Plain(folder);
    if (size_t at = Below(full, folder)) return at;
  }
  const size_t root = RootLength(full);
  if (alone && kind == kItemFolder) {
    const size_t above = static_cast<size_t>(LeafOf(full) - full);
    if (above > root + 1) return above - 1;
  }
  return root;
}

// The path made full and plain (no trailing backslash), and where its
// anchor ends in it: kOk, or why it names nothing below an anchor.
uint32_t Resolve(const Path& path, ItemKind kind, bool fromRoot, wchar_t* full, size_t* length, size_t* anchor) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  if (wide.IsDevice()) return kErrorInvalidName;
  std::wcscpy(full, wide.Shown());
  Plain(full);
  const size_t n = std::wcslen(full);
  *anchor = fromRoot ? RootLength(full) : AnchorOf(path, kind, full);
  *length = n;
  // Nothing is reached below a drive, a share or a volume named alone.
  return *anchor == 0 || *anchor >= n ? kErrorInvalidName : kOk;
}

}  // namespace

uint32_t ReachFolderOf(const Path& path, Chain chain, HANDLE* folder, wchar_t* leaf) {
  wchar_t full[kWideMax];
  size_t n = 0, anchor = 0, at = 0;
  if (uint32_t error = Resolve(path, kItemEither, false, full, &n, &anchor)) return error;
  if (uint32_t error = g_chains[chain].Reach(full, anchor, folder, &at)) return error;
  std::wcscpy(leaf, full + at);
  return kOk;
}

uint32_t OpenItem(const Path& path, ItemKind kind, ACCESS_MASK access, ULONG disposition, Chain chain, HANDLE* item,
                  CItemInfo* info, bool* made, bool fromRoot) {
  *item = nullptr;
  if (made != nullptr) *made = false;
  wchar_t full[kWideMax];
  size_t n = 0, anchor = 0;
  if (uint32_t error = Resolve(path, kind, fromRoot, full, &n, &anchor)) return error;
  // A folder is let go of first, and what is held below it: a handle held
  // on it would keep it from going until it is closed.
  if (kind == kItemFolder) {
    for (CHeldChain& held : g_chains) held.LetGo(full, n);
  }
  CHeldChain& held = g_chains[chain];
  HANDLE parent = nullptr;
  size_t leaf = 0;
  if (uint32_t error = held.Reach(full, anchor, &parent, &leaf)) return error;

  ULONG options = kind == kItemFile ? FILE_NON_DIRECTORY_FILE : kind == kItemFolder ? FILE_DIRECTORY_FILE : 0;
  HANDLE h = nullptr;
  CAllInfo all;
  DWORD where = 0;
  bool created = false;
  if (uint32_t error = OpenFrom(parent, full + leaf, n - leaf, access, disposition, options, held.Real(),
                                held.RealLength(), &h, &all, &where, &created)) {
    return error;
  }
  info->attributes = all.all.BasicInformation.FileAttributes;
  info->links = all.all.StandardInformation.NumberOfLinks;
  if (made != nullptr) *made = created;
  *item = h;
  return kOk;
}

void ReleaseHeld() {
  g_chains[kChainSource].Release();
  g_chains[kChainTarget].Release();
}

uint32_t DeleteOpen(HANDLE item) {
  FILE_DISPOSITION_INFORMATION gone = {TRUE};
  IO_STATUS_BLOCK io;
  const NTSTATUS status = ::NtSetInformationFile(item, &io, &gone, sizeof gone, kFileDisposition);
  return NT_SUCCESS(status) ? kOk : ErrorOf(status);
}

uint32_t RenameOpen(HANDLE item, HANDLE folder, const wchar_t* leaf) {
  const size_t n = std::wcslen(leaf);
  if (n == 0 || n >= kWideMax) return kErrorInvalidName;
  alignas(FILE_RENAME_INFORMATION) char buffer[sizeof(FILE_RENAME_INFORMATION) + kWideMax * sizeof(WCHAR)];
  FILE_RENAME_INFORMATION* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer);
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(n * sizeof(WCHAR));
  std::wmemcpy(rename->FileName, leaf, n);
  IO_STATUS_BLOCK io;
  const NTSTATUS status = ::NtSetInformationFile(item, &io, rename, sizeof buffer, kFileRename);
  return NT_SUCCESS(status) ? kOk : ErrorOf(status);
}

uint32_t SetOpenAttributes(HANDLE item, DWORD attributes) {
  FILE_BASIC_INFORMATION basic = {};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  IO_STATUS_BLOCK io;
  const NTSTATUS status = ::NtSetInformationFile(item, &io, &basic, sizeof basic, kFileBasic);
  return NT_SUCCESS(status) ? kOk : ErrorOf(status);
}

}  // namespace win32
}  // namespace os
