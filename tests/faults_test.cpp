// Faults: every file-system and shell call of a whole run failing in turn,
// and real failures of the file system (files in use by another process,
// read-only files, folders named as files).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/text_file_reader.h"
#include "engine/uninstall.h"
#include "tests/support/run_fixture.h"

#ifdef _WIN32
#include "tests/support/holder.h"
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using runfixture::Join;
using runfixture::Product;
using runfixture::Watch;


// ---- Failing one call of the table ------------------------------------------
//
// Every call of the table that can fail is wrapped: each call of the run is
// numbered, and the one whose number is `failAt` fails in the given way.
// Through the table, access denied, a sharing violation and a folder where a
// file was expected look alike (the call fails and its target is still
// there): that is kRefused. kGone is "not found": the target is no longer
// there (someone else removed it just before) and the call fails.
// CloseHandle and CoUninitialize report nothing, and allocations fail in
// Run.OutOfMemoryAtEveryAllocation, so they are not wrapped. A spelling or
// an identity that cannot be looked up leaves the run to the name rule and
// to the path as Windows resolves it.

enum Kind { kRefused, kGone };
const char* const kKindNames[] = {"refused (denied, in use, a folder)", "gone (not found)"};

struct Point {
  std::string call;
  std::string target;
};

struct Injection {
  os::Calls inner;  // the fixture's table, which the wrappers call on
  std::vector<Point> seen;
  // Every change the run makes (deletions, removals, attributes, moves,
  // removals at restart asked for), with the number of allocations the run had made
  // when it came.
  std::vector<std::pair<std::string, long>> changes;
  size_t failAt = 0;  // 1-based; 0: nothing fails
  Kind kind = kRefused;
  std::string failedCall, failedTarget;
  int failedOccurrence = 0;  // the failed call is the n-th of its kind on its target
} g_inj;

// Numbers the call; true when this is the one to fail.
bool Hit(const char* call, const std::string& target) {
  g_inj.seen.push_back({call, target});
  for (const char* change : {"DeleteFileA", "RemoveDirectoryA", "SetFileAttributesA", "DeleteAtRestart", "MoveFileA",
                             "DeleteReadOnly", "MakePrivateFolder"}) {
    if (std::strcmp(call, change) == 0)
      g_inj.changes.push_back({std::string(call) + " " + target, Product::watch().allocations});
  }
  if (g_inj.seen.size() != g_inj.failAt) return false;
  g_inj.failedCall = call;
  g_inj.failedTarget = target;
  g_inj.failedOccurrence = 0;
  for (const Point& s : g_inj.seen) g_inj.failedOccurrence += s.call == call && s.target == target ? 1 : 0;
  return true;
}

// Removes what a "not found" failure finds missing.
void Vanish(const char* path) { testfs::RemoveTree(path); }

os::Handle FCreateFile(const os::Path& path) {
  if (!Hit("CreateFileA", runfixture::Shown(path))) return g_inj.inner.CreateFileA(path);
  if (g_inj.kind == kGone) Vanish(runfixture::Shown(path).c_str());
  return nullptr;
}
uint32_t FGetFileSize(os::Handle h) {
  return Hit("GetFileSize", "") ? os::kInvalidFileSize : g_inj.inner.GetFileSize(h);
}
bool FReadFile(os::Handle h, void* buffer, uint32_t size, uint32_t* read) {
  return Hit("ReadFile", "") ? false : g_inj.inner.ReadFile(h, buffer, size, read);
}
// Refused: the folder is unknown (the look-up failed, or the program's path
// was cut short).
bool FFolderPath(int which, CString* utf8) {
  return Hit("GetFolderPath", std::to_string(which)) ? false : g_inj.inner.GetFolderPath(which, utf8);
}
uint32_t FSetCurrentDirectory(const os::Path& path) {
  return Hit("SetCurrentDirectoryA", runfixture::Shown(path)) ? os::kErrorAccessDenied
                                                              : g_inj.inner.SetCurrentDirectoryA(path);
}
uint32_t FLaunch(const os::Path& file, const char* parameters, os::Handle* process) {
  if (!Hit("ShellExecuteExA", runfixture::Shown(file))) return g_inj.inner.ShellExecuteExA(file, parameters, process);
  *process = nullptr;
  return os::kErrorFileNotFound;
}
bool FWait(os::Handle process, uint32_t ms) {
  // Refused: it timed out; the companion is then left to run on.
  return Hit("WaitForProcess", "") ? false : g_inj.inner.WaitForProcess(process, ms);
}
// A call on a path that fails: access denied, or its target vanishes and it
// is not found.
uint32_t Failed(const os::Path& path) {
  if (g_inj.kind == kRefused) return os::kErrorAccessDenied;
  Vanish(runfixture::Shown(path).c_str());
  return os::kErrorFileNotFound;
}
uint32_t FDelete(const os::Path& path) {
  return Hit("DeleteFileA", runfixture::Shown(path)) ? Failed(path) : g_inj.inner.DeleteFileA(path);
}
uint32_t FRemoveDirectory(const os::Path& path) {
  if (!Hit("RemoveDirectoryA", runfixture::Shown(path))) return g_inj.inner.RemoveDirectoryA(path);
  if (g_inj.kind == kRefused) return os::kErrorAccessDenied;
  g_inj.inner.RemoveDirectoryA(path);  // goes if empty, reports failure
  return os::kErrorFileNotFound;
}
os::Kind FPathKind(const os::Path& path) {
  if (!Hit("GetPathKind", runfixture::Shown(path))) return g_inj.inner.GetPathKind(path);
  // Only "not found" is a failure of this look-up that the run can act on
  // truthfully: it is made true.
  Vanish(runfixture::Shown(path).c_str());
  return os::kAbsent;
}
// Refused: the file cannot be opened to be looked at (denied, in use);
// gone: it vanished.
int FDeleteReadOnly(const os::Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  if (!Hit("DeleteReadOnly", runfixture::Shown(path))) return g_inj.inner.DeleteReadOnly(path, clear, attributes, error);
  *attributes = 0;
  *error = Failed(path);
  return os::kNotLookedAt;
}
uint32_t FSetAttributes(const os::Path& path, uint32_t attributes) {
  return Hit("SetFileAttributesA", runfixture::Shown(path)) ? Failed(path)
                                                            : g_inj.inner.SetFileAttributesA(path, attributes);
}
// Refused: no administrator, or a path Windows will not take.
uint32_t FDeleteAtRestart(const os::Path& path) {
  return Hit("DeleteAtRestart", runfixture::Shown(path)) ? os::kErrorAccessDenied : g_inj.inner.DeleteAtRestart(path);
}
// Refused: a sharing violation (a file held without delete sharing). Gone:
// the file vanished just before.
uint32_t FMove(const os::Path& from, const os::Path& to) {
  if (!Hit("MoveFileA", runfixture::Shown(from))) return g_inj.inner.MoveFileA(from, to);
  if (g_inj.kind == kRefused) return os::kErrorSharingViolation;
  Vanish(runfixture::Shown(from).c_str());
  return os::kErrorFileNotFound;
}
// Refused: the folder cannot be listed.
int FHoldsOnly(const os::Path& folder, const os::PathList& files, os::CEntryJudge* others) {
  return Hit("HoldsOnly", runfixture::Shown(folder)) ? os::kHoldsOther : g_inj.inner.HoldsOnly(folder, files, others);
}
bool FComInit() { return Hit("CoInitialize", "") ? false : g_inj.inner.CoInitialize(); }
// Refused: the spelling or the identity cannot be looked up.
bool FRealPath(const os::Path& path, CString* utf8, CString* shortName) {
  return Hit("GetRealPath", runfixture::Shown(path)) ? false : g_inj.inner.GetRealPath(path, utf8, shortName);
}
bool FFileId(const os::Path& path, os::FileId* id) {
  return Hit("GetFileId", runfixture::Shown(path)) ? false : g_inj.inner.GetFileId(path, id);
}
// Refused: the running programs cannot be listed.
uint32_t FListProcesses(os::ProcessList* out) {
  return Hit("ListProcesses", "") ? os::kErrorAccessDenied : g_inj.inner.ListProcesses(out);
}
// Refused: the link cannot be read; gone: it vanished.
bool FShortcutTarget(const os::Path& link, CString* utf8) {
  if (!Hit("GetShortcutTarget", runfixture::Shown(link))) return g_inj.inner.GetShortcutTarget(link, utf8);
  if (g_inj.kind == kGone) Vanish(runfixture::Shown(link).c_str());
  return false;
}

// Refused: the folder cannot be made (denied, no such parent).
uint32_t FMakePrivateFolder(const os::Path& folder) {
  return Hit("MakePrivateFolder", runfixture::Shown(folder)) ? os::kErrorAccessDenied
                                                             : g_inj.inner.MakePrivateFolder(folder);
}
// Refused: the system's generator cannot be had.
uint32_t FRandomBytes(void* out, uint32_t size) {
  return Hit("RandomBytes", "") ? os::kErrorNotSupported : g_inj.inner.RandomBytes(out, size);
}

// The kinds of failure each call has. FullPathName only words the
// report and is not wrapped.
std::vector<Kind> KindsOf(const std::string& call) {
  if (call == "CreateFileA" || call == "DeleteFileA" || call == "RemoveDirectoryA" || call == "DeleteReadOnly" ||
      call == "SetFileAttributesA" || call == "GetShortcutTarget")
    return {kRefused, kGone};
  if (call == "GetPathKind" || call == "ShellExecuteExA") return {kGone};
  if (call == "MoveFileA") return {kRefused, kGone};
  return {kRefused};
}

void Wrap(size_t failAt, Kind kind) {
  g_inj.inner = os::Current();
  g_inj.seen.clear();
  g_inj.changes.clear();
  g_inj.failAt = failAt;
  g_inj.kind = kind;
  g_inj.failedCall.clear();
  g_inj.failedTarget.clear();
  os::Calls& c = os::Current();
  c.CreateFileA = FCreateFile;
  c.GetFileSize = FGetFileSize;
  c.ReadFile = FReadFile;
  c.GetFolderPath = FFolderPath;
  c.SetCurrentDirectoryA = FSetCurrentDirectory;
  c.ShellExecuteExA = FLaunch;
  c.WaitForProcess = FWait;
  c.DeleteFileA = FDelete;
  c.RemoveDirectoryA = FRemoveDirectory;
  c.GetPathKind = FPathKind;
  c.DeleteReadOnly = FDeleteReadOnly;
  c.SetFileAttributesA = FSetAttributes;
  c.DeleteAtRestart = FDeleteAtRestart;
  c.HoldsOnly = FHoldsOnly;
  c.MoveFileA = FMove;
  c.CoInitialize = FComInit;
  c.GetRealPath = FRealPath;
  c.GetFileId = FFileId;
  c.ListProcesses = FListProcesses;
  c.GetShortcutTarget = FShortcutTarget;
  c.MakePrivateFolder = FMakePrivateFolder;
  c.RandomBytes = FRandomBytes;
}

// The product every failure is tried on: listed files in sub-folders and at
// the top, a GBK name, a folder named as a file (never deletable), a listed
// file that is missing, a read-only one, one in use (refused by the
// fixture, as by another process) beside another in "help", the spared
// uninstaller, empty "script", shortcuts, the uninstaller's in use; all
// users' shortcuts to the product, and a program of the product running
// (nobody is asked: the run goes on).
const char* const kListed[] = {"data\\a.txt", "help\\b.chm", "c.txt",  "locked", "\xCE\xC4\xB1\xBE.txt",
                               "missing.txt", "ro.txt",      "help\\held.chm"};

void Populate(Product& p) {
  p.Folder().Add("data\\a.txt");
  p.Folder().Add("help\\b.chm");
  p.Folder().Add("help\\held.chm");
  p.Folder().AddFolder("script");
  p.Folder().Add("c.txt");
  p.Folder().AddFolder("locked");
  p.Folder().Add("\xCE\xC4\xB1\xBE.txt");
  p.Folder().Add("ro.txt");
  testfs::SetReadOnly(p / "ro.txt", true);
  p.Folder().Add("uninstall.exe");
  p.AddShortcuts();
  p.AddCompanion();
  Product::watch().refused = {"help\\held.chm",
                              p.Programs() + "\\" + runfixture::kMenuFolder + "\\" + runfixture::kMenuUninstallLink};
  p.AddCommonShortcuts(p / "c.txt");
#ifdef _WIN32
  Product::watch().processes = {{4242, runfixture::Utf8(p / "c.txt")}};
#else
  Product::watch().processes = {{4242, p / "c.txt"}};
#endif
  std::string log;
  for (const char* f : kListed) log += std::string("[FILE] \\") + f + "\r\n";
  log += "[FILE] \\uninstall.exe\r\n";
  p.AddLog(log);
}

// What becomes of an item of the product.
enum Fate {
  kFateGone,
  kFateScheduled,        // moved aside, and that name goes at the restart
  kFateScheduledByName,  // goes at the restart by its own name (it could not be moved)
  kFateLeft,             // left for the person, under its own name
  kFateKept,             // there, not listed
};

// The name a file is moved aside to (the first free one).
std::string Aside(const std::string& path) { return path + kAsideSuffix + "1"; }

// The product's run with its call number failAt failing as `kind`: what is
// left and what goes at the restart, the calls it made, the table given
// back. False when the run did not complete.
bool RunFailing(Product& p, size_t failAt, Kind kind, std::vector<Point>* calls, std::vector<std::string>* left,
                std::vector<std::string>* scheduled) {
  Wrap(failAt, kind);
  try {
    *left = p.Run(scheduled);
  } catch (...) {
    return false;
  }
  *calls = g_inj.seen;
  os::Current() = g_inj.inner;
  return true;
}

// Runs the uninstall with call `failAt` failing; "" when every check held,
// else what broke.
std::string RunWithFailure(size_t failAt, Kind kind, std::vector<Point>* calls) {
  Product p;
  Populate(p);
  const std::string menu = p.Programs() + "\\" + runfixture::kMenuFolder;
  const std::string desktopLink = p.Desktop() + "\\" + runfixture::kDesktopLink;
  const std::string menuLink = menu + "\\" + runfixture::kDesktopLink;
  const std::string uninstallLink = menu + "\\" + runfixture::kMenuUninstallLink;
  const std::string commonMenu = p.CommonPrograms() + "\\" + runfixture::kMenuFolder;
  const std::string commonLinks[] = {p.CommonDesktop() + "\\" + runfixture::kDesktopLink,
                                     commonMenu + "\\" + runfixture::kDesktopLink,
                                     commonMenu + "\\" + runfixture::kMenuUninstallLink};
  std::string productFolder = p.Folder().Path();
  productFolder.pop_back();

  std::string problems;
  auto expect = [&problems](bool ok, const std::string& what) {
    if (!ok) problems += what + "; ";
  };

  std::vector<std::string> left, scheduled;
  if (!RunFailing(p, failAt, kind, calls, &left, &scheduled)) return "the run did not complete";
  const std::string call = g_inj.failedCall, target = g_inj.failedTarget;
  const int occurrence = g_inj.failedOccurrence;

  expect(Product::watch().openHandles == 0, std::to_string(Product::watch().openHandles) + " handles open");
  expect(Product::watch().liveBlocks == 0, std::to_string(Product::watch().liveBlocks) + " blocks live");
  expect(Product::watch().comInits == Product::watch().comUninits, "COM not paired");

  const std::string programFolder = std::to_string(os::kProgramFolder);
  const bool folderLost = call == "GetFolderPath" && target == programFolder;
  // The product folder not made current; another folder's (the one the run
  // starts in, which never goes) changes nothing.
  const bool folderUnknown = folderLost || (call == "SetCurrentDirectoryA" && target == productFolder);
  const bool logUnloaded = call == "CreateFileA" || call == "GetFileSize" || call == "ReadFile";
  const bool noDesktop = call == "GetFolderPath" && target == std::to_string(os::kCsidlDesktopDirectory);
  const bool noPrograms = call == "GetFolderPath" && target == std::to_string(os::kCsidlPrograms);

  // Whether the failed call was `c` on this item.
  auto failed = [&](const char* c, const std::string& shown) {
    return call == c && !target.empty() && (shown == target || shown == p / target);
  };
  // Whether the item vanished with the failure of a call on it.
  auto vanished = [&](const std::string& shown) {
    return kind == kGone && call != "RemoveDirectoryA" && (failed(call.c_str(), shown));
  };
  // A file the run deletes, or a shortcut: gone, or moved aside and
  // scheduled when its deletion is refused, or left when what follows a
  // refusal fails.
  auto fileFate = [&](const std::string& shown, bool refusedNow, bool readOnly) {
    if (vanished(shown)) return kFateGone;
    const bool refused = refusedNow || (failed("DeleteFileA", shown) && occurrence == 1);
    if (!refused) return kFateGone;
    // Not to be looked at again: left as it is (or gone with it).
    if (failed("DeleteReadOnly", shown)) return kind == kGone ? kFateGone : kFateLeft;
    // Read-only, and its only name: the attribute cleared and the file
    // deleted on the handle that looked at it.
    if (readOnly) return kFateGone;
    // Its aside name is handed to the restart before the file is moved
    // there: refused, nothing is moved, and it is left.
    if (failed("DeleteAtRestart", Aside(shown))) return kFateLeft;
    if (failed("MoveFileA", shown)) {
      if (kind == kGone) return kFateGone;  // gone meanwhile: nothing to schedule
      return failed("DeleteAtRestart", shown) ? kFateLeft : kFateScheduledByName;
    }
    return kFateScheduled;
  };
  // One of the product's folders, given what becomes of what it holds: it
  // goes at the restart when all it holds goes then, or is left when Windows
  // will not take it.
  auto folderFate = [&](const std::string& shown, const std::vector<Fate>& inside) {
    bool empty = true, onlyScheduled = true;
    for (Fate f : inside) {
      if (f != kFateGone) empty = false;
      if (f != kFateGone && f != kFateScheduled && f != kFateScheduledByName) onlyScheduled = false;
    }
    if (failed("RemoveDirectoryA", shown)) {
      if (kind == kGone) return empty ? kFateGone : kFateKept;
    } else if (empty) {
      return kFateGone;
    }
    // An empty folder that would not go (another program holds it) goes at
    // the restart, as one that only scheduled files hold.
    if (!onlyScheduled || failed("HoldsOnly", shown)) return kFateKept;
    return failed("DeleteAtRestart", shown) ? kFateLeft : kFateScheduled;
  };

  std::vector<std::string> expectedLeft, expectedScheduled, foldersLeft;
  auto expectFate = [&](const std::string& shown, Fate fate) {
    const bool aside = fate == kFateScheduled;
    if (fate == kFateLeft) expectedLeft.push_back(shown);
    if (fate == kFateScheduled) expectedScheduled.push_back(Aside(shown));
    if (fate == kFateScheduledByName) expectedScheduled.push_back(shown);
    const bool there = testfs::Exists(shown), asideThere = testfs::Exists(Aside(shown));
    expect(there == (fate != kFateGone && !aside) && asideThere == aside,
           shown + (there ? " there" : " gone") + (asideThere ? ", moved aside" : "") + " (fate " + std::to_string(fate) + ")");
  };
  // A folder: listed at the end when left.
  auto expectFolder = [&](const std::string& shown, Fate fate) {
    if (fate == kFateScheduled) expectedScheduled.push_back(shown);
    if (fate == kFateLeft) foldersLeft.push_back(shown);
    expect(testfs::Exists(shown) == (fate != kFateGone), shown + (testfs::Exists(shown) ? " still there" : " gone"));
  };

  if (folderUnknown || logUnloaded) {
    // No listed file is touched; the log stands for them all, if it is
    // there, and so do the product's folders when the run could not use it.
    for (const char* f : kListed) {
      if (std::strcmp(f, "missing.txt") != 0) expect(testfs::Exists(p / f), std::string(f) + " was touched");
    }
    expect(testfs::Exists(p / "data") && testfs::Exists(p / "help"), "a product sub-folder went");
    if (folderLost) {
      expectedLeft.push_back("install.log");
    } else {
      if (testfs::Exists(p / "install.log")) expectedLeft.push_back(p / "install.log");
      if (folderUnknown) {
        for (const char* f : {"data", "help", "script"}) expectedLeft.push_back(p / f);
      }
    }
    for (const std::string& a : Product::watch().attempts)
      expect(a.find("lnk") != std::string::npos, "a relative deletion without the product folder: " + a);
  } else {
    std::vector<Fate> fates;
    for (const char* f : kListed) {
      const std::string shown = p / f;
      Fate fate = kFateGone;
      if (std::strcmp(f, "missing.txt") == 0) {
        fate = kFateGone;
      } else if (std::strcmp(f, "locked") == 0) {
        fate = vanished(shown) ? kFateGone : kFateKept;
      } else {
        const bool readOnly = std::strcmp(f, "ro.txt") == 0;
        fate = fileFate(shown, readOnly || std::strcmp(f, "help\\held.chm") == 0, readOnly);
      }
      fates.push_back(fate);
      expectFate(shown, fate);
    }
    // Read-only where it is left: cleared only on the handle that deletes it.
    expect(testfs::IsReadOnly(p / "ro.txt") == (fates[6] == kFateLeft), "ro.txt's attribute");
    // Emptied folders go; those that only scheduled files hold are
    // scheduled after them, in this order.
    expectFolder(p / "data", folderFate(p / "data", {fates[0]}));
    expectFolder(p / "help", folderFate(p / "help", {fates[1], fates[7]}));
    expectFolder(p / "script", folderFate(p / "script", {}));
  }

  // The shortcuts: untouched when their folder is unknown; otherwise as
  // files the run deletes, the uninstaller's in use.
  if (!noDesktop) {
    expectFate(desktopLink, fileFate(desktopLink, false, false));
  } else {
    expect(testfs::Exists(desktopLink), "desktop shortcut deleted without its folder");
  }
  if (!noPrograms) {
    Fate product = fileFate(menuLink, false, false), uninstall = fileFate(uninstallLink, true, false);
    expectFate(menuLink, product);
    expectFate(uninstallLink, uninstall);
    expectFolder(menu, folderFate(menu, {product, uninstall}));
  } else {
    expect(testfs::Exists(menuLink) && testfs::Exists(uninstallLink), "Start-menu shortcuts deleted without their folder");
  }

  // All users' shortcuts: as the others, once the run knows them to point
  // into the product folder. One whose target cannot be read (also without
  // COM), or whose product folder is unknown (the spelling of it could not
  // be had), stays and is listed; one that vanished is gone.
  const bool productUnknown = folderUnknown || (call == "GetRealPath" && target == productFolder);
#ifdef _WIN32
  // The shell's reader of links needs COM.
  const bool noCom = call == "CoInitialize";
#else
  const bool noCom = false;
#endif
  const bool noCommonDesktop = call == "GetFolderPath" && target == std::to_string(os::kCsidlCommonDesktopDirectory);
  const bool noCommonPrograms = call == "GetFolderPath" && target == std::to_string(os::kCsidlCommonPrograms);
  std::vector<Fate> commonFates;
  for (const std::string& link : commonLinks) {
    Fate fate = fileFate(link, false, false);
    if (link == commonLinks[0] ? noCommonDesktop : noCommonPrograms) {
      fate = kFateKept;
    } else if (vanished(link) || failed("GetPathKind", link)) {
      fate = kFateGone;
    } else if (productUnknown || noCom || failed("GetShortcutTarget", link)) {
      fate = kFateLeft;
    }
    commonFates.push_back(fate);
    expectFate(link, fate);
  }
  {
    Fate folder = noCommonPrograms                  ? kFateKept
                  : failed("GetPathKind", commonMenu) ? kFateGone
                                                      : folderFate(commonMenu, {commonFates[1], commonFates[2]});
    if (folder == kFateScheduled) expectedScheduled.push_back(commonMenu);
    expect(testfs::Exists(commonMenu) == (folder != kFateGone), "all users' Start-menu folder");
  }

  expectedLeft.insert(expectedLeft.end(), foldersLeft.begin(), foldersLeft.end());
  expect(Join(expectedLeft) == Join(left), "left behind " + Join(left) + ", expected " + Join(expectedLeft));

  // The log not read whole: it is there and could not be opened, or its
  // size or bytes could not be read. One that was gone is missing, as before.
  int notWhole = kLogWhole;
  if (call == "CreateFileA" && kind == kRefused) notWhole = kLogNotOpened;
  if (call == "GetFileSize" || call == "ReadFile") notWhole = kLogNotRead;
  expect(Product::watch().logNotWhole == notWhole,
         "log not whole: " + std::to_string(Product::watch().logNotWhole) + ", expected " + std::to_string(notWhole));
  expect(Join(expectedScheduled) == Join(scheduled),
         "scheduled " + Join(scheduled) + ", expected " + Join(expectedScheduled));
  return problems;
}

// ---- The uninstaller leaving, each call failing in turn ---------------------
//
// A small clean product whose uninstaller is the running program's file (as
// the run sees it): every call of the run fails in turn, the leaving's own
// among them (the current folder, the folder made for the uninstaller, the
// moves, the removals at restart, the product folder's removal and look).

// The uninstaller's file, wherever the run left it, and what else breaks.
std::string LeaveWithFailure(size_t failAt, Kind kind, std::vector<Point>* calls) {
  // "nolvex文本": the POSIX stand-in would take the second byte 0x5C of the
  // usual test name for a separator, as it takes every backslash.
  Product p("nolvex\xCE\xC4\xB1\xBE");
  p.Folder().Add("a.txt");
  p.Folder().Add("Uninstall.exe");
  p.AddLog("[FILE] \\a.txt\r\n[FILE] \\Uninstall.exe\r\n[FILE] \\install.log\r\n");
#ifdef _WIN32
  Product::watch().programFile = runfixture::Utf8(p / "Uninstall.exe");
#else
  Product::watch().programFile = p / "Uninstall.exe";
#endif
  std::string product = p.Folder().Path();
  product.pop_back();
  const std::string own = p / "Uninstall.exe", aside = own + kAsideSuffix + "1";

  std::string problems;
  auto expect = [&problems](bool ok, const std::string& what) {
    if (!ok) problems += what + "; ";
  };
  std::vector<std::string> left, scheduled;
  if (!RunFailing(p, failAt, kind, calls, &left, &scheduled)) return "the run did not complete";
  const std::string call = g_inj.failedCall;
  const Watch& w = Product::watch();
  expect(w.openHandles == 0 && w.liveBlocks == 0 && w.comInits == w.comUninits, "handles, blocks or COM");

  // Where the file is now: in the product folder (by its name or aside), or
  // in the one folder made for it.
  const std::string moved = w.privateFolders.empty() ? "" : w.privateFolders[0] + "\\Uninstall.exe";
  const bool here = testfs::Exists(own), isAside = testfs::Exists(aside), out = !moved.empty() && testfs::Exists(moved);
  expect((here ? 1 : 0) + (isAside ? 1 : 0) + (out ? 1 : 0) <= 1, "the uninstaller in two places");
  expect(w.privateFolders.size() <= 1, "more than one folder made");
  for (const std::string& s : scheduled) {
    expect(s.find("Uninstall.exe") == std::string::npos && s.find(kPrivateFolderPrefix) == std::string::npos,
           "counted for the restart: " + s);
  }
  const bool clean = left.empty() && w.logNotWhole == kLogWhole;
  switch (w.program) {
    case kProgramStays:
      expect(here, "stays, yet moved");
      expect(!clean || call == "CreateFileA" || call == "GetFolderPath" || call == "GetRealPath" || call == "GetFileId" ||
                 call == "SetCurrentDirectoryA",
             "stays after a clean run");
      expect(w.privateFolders.empty() && w.productFolder == kProductFolderKept, "stays, yet the leaving began");
      break;
    case kProgramMovedOut:
      expect(out && clean, "moved out: not in its own folder, or after a run that was not clean");
      break;
    case kProgramGoesInPlace:
      // Unless it vanished as it was to be moved: nothing is left of it then.
      if (kind == kGone && call == "MoveFileA" && !here && !isAside) break;
      expect(isAside || here, "goes in place: not in the product folder");
      expect(w.productFolder == kProductFolderAtRestart || w.productFolder == kProductFolderHolds, "in place, folder fate");
      break;
    case kProgramNotScheduled:
      expect(here || isAside || out, "not scheduled: gone");
      break;
  }
  // A folder made for it and not used is removed again (unless that fails).
  if (!w.privateFolders.empty() && !out)
    expect(!testfs::Exists(w.privateFolders[0]) || call == "RemoveDirectoryA", "an unused folder of its own stays");
  expect(testfs::Exists(product) == (w.productFolder != kProductFolderRemoved), "the product folder's fate");
  if (w.productFolder == kProductFolderRemoved) expect(!here && !isAside, "the product folder removed with the uninstaller in it");
  if (failAt == 0) {
    expect(w.program == kProgramMovedOut && w.productFolder == kProductFolderRemoved && left.empty() && scheduled.empty(),
           "a run without failure: fate " + std::to_string(w.program) + ", folder " + std::to_string(w.productFolder));
  }
  return problems;
}

TEST(Faults, TheUninstallerLeavingWithEveryCallFailingInTurn) {
  std::vector<Point> calls;
  ASSERT_EQ("", LeaveWithFailure(0, kRefused, &calls)) << "without any failure";
  std::string list;
  for (const Point& c : calls) list += c.call + " ";
  for (const char* needed : {"MakePrivateFolder", "MoveFileA", "DeleteAtRestart", "RemoveDirectoryA", "SetCurrentDirectoryA"})
    EXPECT_NE(std::string::npos, list.find(needed)) << needed << " not among " << list;
  for (size_t at = 1; at <= calls.size(); ++at) {
    for (Kind kind : KindsOf(calls[at - 1].call)) {
      std::vector<Point> seen;
      EXPECT_EQ("", LeaveWithFailure(at, kind, &seen))
          << "call " << at << ": " << calls[at - 1].call << "(" << calls[at - 1].target << ") " << kKindNames[kind];
    }
  }
}

// Runs the reader's Open with call `failAt` of it failing: its code.
int OpenWithFailure(size_t failAt, Kind kind) {
  Product p;
  p.AddLog("[FILE] \\a.txt\r\n");
  Wrap(failAt, kind);
  CTextFileReader reader;
  int code = reader.Open((p / "install.log").c_str());
  os::Current() = g_inj.inner;
  char line[64];
  if (reader.FindLine("[FILE]", line, sizeof line) != 1 && code != 0) code = -1;
  return code;
}

TEST(Faults, EveryCallOfARunFailingInTurn) {
  // A run with nothing failing gives the calls, in order.
  std::vector<Point> calls;
  ASSERT_EQ("", RunWithFailure(0, kRefused, &calls)) << "without any failure";
  ASSERT_GT(calls.size(), 10u);

  size_t points = 0, runs = 0;
  for (size_t at = 1; at <= calls.size(); ++at) {
    for (Kind kind : KindsOf(calls[at - 1].call)) {
      std::vector<Point> seen;
      std::string problems = RunWithFailure(at, kind, &seen);
      EXPECT_EQ("", problems) << "call " << at << ": " << calls[at - 1].call << "(" << calls[at - 1].target << ") "
                              << kKindNames[kind];
      ++runs;
    }
    ++points;
  }
  std::printf("call-failure points exercised: %zu calls of a run, %zu failing runs\n", points, runs);
  std::string list;
  for (const Point& c : calls) list += c.call + " ";
  std::printf("calls: %s\n", list.c_str());
}

// Out of memory at each allocation in turn, seen from the file system: the
// run stops right there (no allocation after the failing one) and has made
// exactly the deletions and removals that a run without failure makes
// before that allocation, no more and no fewer.
// The changes, with the per-test product and shortcut folders named alike.
std::vector<std::pair<std::string, long>> Changes(const Product& p) {
  std::vector<std::pair<std::string, long>> out = g_inj.changes;
  const std::string product = p / "";
  const std::pair<const std::string*, const char*> folders[] = {{&p.CommonDesktop(), "<all users' desktop>"},
                                                                {&p.CommonPrograms(), "<all users' programs>"},
                                                                {&p.Desktop(), "<desktop>"},
                                                                {&p.Programs(), "<programs>"},
                                                                {&product, "<product>\\"}};
  for (auto& c : out) {
    for (const auto& folder : folders) {
      size_t at = c.first.find(*folder.first);
      if (at != std::string::npos) c.first.replace(at, folder.first->size(), folder.second);
    }
  }
  return out;
}

TEST(Faults, OutOfMemoryStopsTheRunAtItsPoint) {
  std::vector<std::pair<std::string, long>> clean;
  long total = 0;
  {
    Product p;
    Populate(p);
    Wrap(0, kRefused);
    p.Run();
    clean = Changes(p);
    total = Product::watch().allocations;
    os::Current() = g_inj.inner;
  }
  ASSERT_GT(total, 5);
  for (long fail = 1; fail <= total; ++fail) {
    Product p;
    Populate(p);
    Wrap(0, kRefused);
    Product::watch().failAllocation = fail;
    bool threw = false;
    try {
      p.Run();
    } catch (const CMemoryException&) {
      threw = true;
    }
    os::Current() = g_inj.inner;
    ASSERT_TRUE(threw) << "allocation " << fail << " of " << total;
    EXPECT_EQ(fail, Product::watch().allocations) << "allocations went on after the failure";
    std::string made, expected;
    for (const auto& c : Changes(p)) made += "[" + c.first + "]";
    for (const auto& c : clean) {
      if (c.second < fail) expected += "[" + c.first + "]";
    }
    EXPECT_EQ(expected, made) << "allocation " << fail;
    EXPECT_EQ(0, Product::watch().liveBlocks) << "allocation " << fail;
    EXPECT_EQ(0, Product::watch().openHandles) << "allocation " << fail;
  }
  std::printf("allocation points exercised: %ld\n", total);
}

TEST(Faults, LogLoadFailuresGiveTheReaderCodes) {
  struct Case {
    const char* label;
    size_t failAt;  // CreateFileA, GetFileSize, ReadFile: calls 1, 2, 3 of Open
    Kind kind;
    int code;
  } cases[] = {
      {"open: not found", 1, kGone, CTextFileReader::kCannotOpen},
      {"open: denied or in use", 1, kRefused, CTextFileReader::kCannotOpen},
      {"size", 2, kRefused, CTextFileReader::kCannotSize},
      {"read", 3, kRefused, CTextFileReader::kCannotRead},
      {"nothing fails", 0, kRefused, CTextFileReader::kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, OpenWithFailure(c.failAt, c.kind)) << c.label;
    EXPECT_EQ(0, Product::watch().openHandles) << c.label;
    EXPECT_EQ(0, Product::watch().liveBlocks) << c.label;
  }
}

// A folder where a file is listed: on every platform. Left in place, not
// listed (the run deletes no folder a log names, and a person should not be
// told to), and the rest of the run goes on.
TEST(Faults, FolderNamedAsAFileIsLeftAlone) {
  Product p;
  p.Folder().Add("before.txt");
  p.Folder().Add("dir\\inner.txt");
  p.Folder().AddFolder("empty-dir");
  p.Folder().Add("after.txt");
  p.AddLog("[FILE] \\before.txt\r\n[FILE] \\dir\r\n[FILE] \\empty-dir\r\n[FILE] \\after.txt\r\n");
  EXPECT_EQ("", Join(p.Run()));
  EXPECT_FALSE(testfs::Exists(p / "before.txt"));
  EXPECT_FALSE(testfs::Exists(p / "after.txt"));
  EXPECT_TRUE(testfs::Exists(p / "dir\\inner.txt"));
  EXPECT_TRUE(testfs::IsFolder(p / "empty-dir"));
  EXPECT_EQ(0, Product::watch().openHandles);
}

#ifdef _WIN32
using testsupport::CHolder;

// Files in use by another process, read-only files, folders named as files
// and missing files together: the read-only file goes; the file held
// without delete sharing is scheduled for removal at restart (or, when
// Windows refuses that, left and reported); the folder is left alone;
// everything else goes. Once the other process lets go, a second run
// removes what is left.
TEST(Faults, FilesInUseByAnotherProcessAndReadOnlyFiles) {
  for (bool restartRefused : {false, true}) {
    Product p;
    p.Folder().Add("held.txt");
    p.Folder().Add("held-shared.txt");
    p.Folder().Add("readonly.txt");
    p.Folder().AddFolder("dir");
    p.Folder().Add("free.txt");
    p.AddShortcuts();
    SetFileAttributesA((p / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    p.AddLog(
        "[FILE] \\held.txt\r\n[FILE] \\held-shared.txt\r\n[FILE] \\readonly.txt\r\n[FILE] \\dir\r\n"
        "[FILE] \\missing.txt\r\n[FILE] \\free.txt\r\n");
    CHolder held(p / "held.txt", FILE_SHARE_READ);
    CHolder shared(p / "held-shared.txt", FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(held.Holding());
    ASSERT_TRUE(shared.Holding());

    Product::watch().restartRefused = restartRefused;
    std::vector<std::string> scheduled;
    std::vector<std::string> left = p.Run(&scheduled);

    const std::string heldItem = "[" + (p / "held.txt") + "]";
    EXPECT_EQ(restartRefused ? heldItem : "", Join(left));
    EXPECT_EQ(restartRefused ? "" : heldItem, Join(scheduled));
    EXPECT_TRUE(testfs::Exists(p / "held.txt"));
    EXPECT_FALSE(testfs::Exists(p / "readonly.txt"));
    EXPECT_FALSE(testfs::Exists(p / "free.txt"));
    EXPECT_TRUE(p.ShortcutsGone());
    EXPECT_EQ(0, Product::watch().openHandles);
    EXPECT_TRUE(held.Holding()) << "the other process keeps its file";

    held.Release();
    shared.Release();
    p.AddLog("[FILE] \\held.txt\r\n[FILE] \\held-shared.txt\r\n[FILE] \\readonly.txt\r\n[FILE] \\dir\r\n");
    EXPECT_EQ("", Join(p.Run(&scheduled)));
    EXPECT_EQ("", Join(scheduled));
    EXPECT_FALSE(testfs::Exists(p / "held.txt"));
    EXPECT_FALSE(testfs::Exists(p / "held-shared.txt"));
  }
}

// The log itself in use without read sharing: it cannot be loaded (the
// reader's code 1), is reported, and nothing it lists is deleted; the
// folders and shortcuts still go.
TEST(Faults, LogHeldByAnotherProcess) {
  Product p;
  p.Folder().Add("a.txt");
  p.Folder().AddFolder("script");
  p.AddShortcuts();
  p.AddLog("[FILE] \\a.txt\r\n");
  CHolder holder(p / "install.log", 0);
  ASSERT_TRUE(holder.Holding());
  {
    CTextFileReader reader;
    EXPECT_EQ(CTextFileReader::kCannotOpen, reader.Open((p / "install.log").c_str()));
  }
  EXPECT_EQ("[" + (p / "install.log") + "]", Join(p.Run()));
  EXPECT_TRUE(testfs::Exists(p / "a.txt"));
  EXPECT_FALSE(testfs::Exists(p / "script"));
  EXPECT_TRUE(p.ShortcutsGone());
  EXPECT_EQ(0, Product::watch().openHandles);
}
#endif

}  // namespace
