// Items reached from a folder held open, one folder at a time, never
// through a link (Win32 backend, inside os/ only).
//
// The program runs as an administrator; whatever an ordinary user may write
// (a data folder the product opened to its users, the user's profile,
// C:\Users\Public) can hold a junction, a symbolic link or a mount point,
// and can swap one in while the run works. So a path is not handed to
// Windows whole. Its anchor, a folder trusted as it is named (see
// AnchorLength), is opened; then each folder below it is opened from the
// one above it (NtCreateFile relative to that folder's handle), itself and
// not what a link there leads to, and checked to be a folder lying where it
// was named; the item last, likewise. Every step starts from a handle held,
// not from a path, so a folder swapped for a link after it was checked
// changes nothing: what is deleted, moved or changed is what was checked.
//
// The folders held are kept from one call to the next (the run deletes its
// entries folder by folder), and let go of before a folder among them is
// removed. They share reading, writing and deletion: holding them keeps
// nobody from anything, and is not what makes the walk safe.
#pragma once

#include <windows.h>

#include <cstdint>

#include "os/os.h"
#include "os/win32_wide.h"

namespace os {
namespace win32 {

// What an item is, as the handle found it.
struct CItemInfo {
  DWORD attributes;
  DWORD links;
};

// What the item must be.
enum ItemKind { kItemFile, kItemFolder, kItemEither };

// Which of two held chains a walk uses: a move walks to its source and to
// the folder of its target at once.
enum Chain { kChainSource = 0, kChainTarget = 1 };

// Opens the item that `path` names, reached from its anchor without
// following a link: a folder on the way, or the item itself, that is a link
// (or that does not lie where it was named) gives kErrorLinkOnTheWay and
// nothing is opened. The anchor is the folder the path was given in, or,
// for a path given alone or bare, the current folder, when the path lies
// below it; else a folder given alone lies in the one above it; else, and
// always with fromRoot, the path's drive or share. access: what is asked of the item; disposition: FILE_OPEN, or
// FILE_OPEN_IF to make a file that is missing (*made says whether it was
// made; one made that fails the check is deleted again). kOk with the
// handle in *item (closed by the caller) and what it is in *info; else the
// Windows error. A folder held from an earlier call is let go of first,
// with what is held below it: a handle on it or on what it holds would keep
// it from going.
uint32_t OpenItem(const Path& path, ItemKind kind, ACCESS_MASK access, ULONG disposition, Chain chain, HANDLE* item,
                  CItemInfo* info, bool* made = nullptr, bool fromRoot = false);

// Holds the folder that `path` lies in, in `chain`, reached as OpenItem
// reaches it: kOk with its handle in *folder and the path's last part in
// `leaf` (room for kWideMax units).
uint32_t ReachFolderOf(const Path& path, Chain chain, HANDLE* folder, wchar_t* leaf);


// Lets go of every folder held, so that any of them can be removed.
void ReleaseHeld();

// Deletes the open item (FileDispositionInformation): kOk or the Windows
// error; a folder that is not empty gives kErrorDirNotEmpty.
uint32_t DeleteOpen(HANDLE item);

// Gives the open item the name `leaf` (UTF-16) in the folder `folder`,
// never in place of anything there: kOk or the Windows error
// (kErrorAlreadyExists when the name is taken).
uint32_t RenameOpen(HANDLE item, HANDLE folder, const wchar_t* leaf);

// Sets the open item's attributes: kOk or the Windows error.
uint32_t SetOpenAttributes(HANDLE item, DWORD attributes);

}  // namespace win32
}  // namespace os
