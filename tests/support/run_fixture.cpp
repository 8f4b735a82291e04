// The run fixture: a product folder and watched calls.
#include "tests/support/run_fixture.h"

#include <cstring>

#include "framework/afxtext.h"
#include "base/mbcs.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace runfixture {

// Lower case: entries are lower-cased, and the POSIX stand-in is case-sensitive.
const char kProductLeaf[] = "nolvex\x81\x5C\xB1\xE0\xBC\xAD";  // "nolvex乗编辑"
// The product name forms both the desktop link's name and the menu folder's name, so the shortcut
// helpers and the destructor below all find the same links from this one text.
#define NX_PRODUCT "Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7"
const char kDesktopLink[] = NX_PRODUCT ".lnk";
const char kMenuFolder[] = NX_PRODUCT;
// This link is only ever placed inside the menu folder, beside the product's link, and
// CommonShortcutsThere reports it as [uninstall].
const char kMenuUninstallLink[] = "\xD0\xB6\xD4\xD8.lnk";

namespace {

// Set by each Product constructor and read by FolderPath for os::kProgramFolder. Under Windows it
// is turned into UTF-8 first, since FolderPath hands out UTF-8.
std::string g_folder;  // the product folder as the program's own, without its backslash
// Filled by the constructor only off Windows, and read by FolderPath, a free function with no
// object to reach them through.
std::string g_desktop, g_programs, g_commonDesktop, g_commonPrograms;

// The program's folder is the product folder (its file stays the test
// program's own unless a test names another); the shell folders are the
// Wine user's own, and all users', under Windows and stand-ins on Linux.
bool FolderPath(int which, CString* utf8) {
  // The product folder is answered before the backend is asked, so the run sees the fixture's
  // folder wherever the test program itself lives.
  if (which == os::kProgramFolder) {
    *utf8 = g_folder.c_str();
    return true;
  }
  // An empty programFile leaves this question to the backend, which gives the test program's own
  // file.
  if (which == os::kProgramFile && !Product::watch().programFile.empty()) {
    *utf8 = Product::watch().programFile.c_str();
    return true;
  }
#ifdef _WIN32
  return os::Backend().GetFolderPath(which, utf8);
#else
  // Any folder code not named here falls through to g_programs, so os::kCsidlPrograms gets the
  // user's Programs folder.
  if (which == os::kProgramFile || which == os::kSystemFolder) return os::Backend().GetFolderPath(which, utf8);
  *utf8 = (which == os::kCsidlDesktopDirectory         ? g_desktop
           : which == os::kCsidlCommonDesktopDirectory ? g_commonDesktop
           : which == os::kCsidlCommonPrograms         ? g_commonPrograms
                                                       : g_programs)
              .c_str();
  return true;
#endif
}

// The backend's list, kept to what runs from the tests' own folders, and
// the test's stand-ins. The backend's list is made on the plain heap: how
// many processes the machine runs must not change the run's allocations.
uint32_t WatchedListProcesses(os::ProcessList* out) {
  // Each call is counted, even one the test refuses with listingRefused.
  Watch& w = Product::watch();
  ++w.listings;
  if (w.listingRefused) return os::kErrorAccessDenied;
  std::vector<std::pair<uint32_t, std::string>> found;
  {
    // Inside this block the heap is the default one, so an allocation for the backend's list is
    // neither counted by WatchedAlloc nor made to fail. The kept entries are copied into
    // std::string first, and out is filled only after the block closes.
    CAfxScopedHeap plain;
    AfxHeap() = AfxDefaultHeap();
    os::ProcessList all;
    const uint32_t error = os::Backend().ListProcesses(&all);
    // A backend failure is passed on as it is; out then gets nothing, not even the test's own
    // processes.
    if (error != os::kOk) return error;
#ifdef _WIN32
    const std::string root = Utf8(testfs::TempRoot());
#else
    const std::string root = testfs::TempRoot();
#endif
    for (int i = 0; i < all.GetSize(); ++i) {
      // A process is kept when its path starts with the temporary root, compared over root.size()
      // letters. For a 12-byte root, only the first 12 bytes of each path count.
      if (mbcs::SameLetters(all.GetPath(i), root.c_str(), root.size())) found.push_back({all.GetId(i), all.GetPath(i).GetString()});
    }
  }
  // The test's own processes go after the real ones, so the run meets them last.
  found.insert(found.end(), w.processes.begin(), w.processes.end());
  for (const auto& f : found) out->Add(f.first, f.second.c_str());
  return os::kOk;
}

#ifndef _WIN32
// No shell here: a stand-in link says "target=" and its target
// (testfs::MakeShortcut); anything else is no link.
bool FileShortcutTarget(const os::Path& link, CString* utf8) {
  const std::string text = testfs::ReadFile(Shown(link));
  // A text shorter than seven bytes compares unequal, so an empty file is no link.
  if (text.compare(0, 7, "target=") != 0) return false;
  *utf8 = text.substr(7).c_str();
  return true;
}
#endif

// The run's events about programs running and all users' shortcuts, in words.
class CRecorder : public CRunObserver {
 public:
  void OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail, const os::Path*) override {
    // A null path shows as an empty text, so kRunProgramRunning with detail 5 and no path gives
    // "running 5 ".
    const std::string shown = path != nullptr ? Shown(*path) : "";
    const std::string number = std::to_string(detail);
    std::string words;
    switch (event) {
      case kRunProgramRunning: words = "running " + number + " " + shown; break;
      case kRunProgramsNotListed: words = "not listed " + number; break;
      case kRunLookingAgain: words = "again"; break;
      case kRunGoingOnWhileRunning: words = "go on"; break;
      case kRunCancelledWhileRunning: words = "cancelled"; break;
      case kRunShortcutNotOurs: words = "not ours " + shown; break;
      case kRunShortcutUnknown: words = "unknown " + shown; break;
      // Any other event is dropped, so events holds only these seven kinds.
      default: return;
    }
    Product::watch().events.push_back(words);
  }
};

// Answers as the test says, and keeps what it was shown.
class CPrompt : public CRunPrompt {
 public:
  int OnProductRunning(const os::ProcessList& running) override {
    Watch& w = Product::watch();
    std::string shown;
    for (int i = 0; i < running.GetSize(); ++i) {
      std::string path = running.GetPath(i).GetString();
      // Each entry shows the path after its last backslash, then its id. For example, a path
      // ending in \nxedit.exe with id 42 gives "nxedit.exe(42)". A path with no backslash stays
      // whole, because rfind gives npos and npos + 1 wraps to 0.
      shown += (shown.empty() ? "" : " ") + path.substr(path.rfind('\\') + 1) + "(" + std::to_string(running.GetId(i)) + ")";
    }
    // Counts from 0: it is how many times the prompt was asked before this call.
    const int time = static_cast<int>(w.asked.size());
    w.asked.push_back(shown);
    if (w.onAsked) w.onAsked(time);
    // Once the answers run out, the last one is given again. With answers {1, 2}, the third asking
    // (time 2) gets answers[1]. RunExactly passes this prompt only when answers is not empty, so
    // size() - 1 cannot wrap.
    return w.answers[std::min(static_cast<size_t>(time), w.answers.size() - 1)];
  }
};

uint32_t WatchedDelete(const os::Path& path) {
  std::string shown = Shown(path);
  Product::watch().attempts.push_back(shown);
  // Every attempt is recorded before it is answered. A path in both refused and pending is
  // refused. A pending path reports success with nothing deleted, and is not added to deleted.
  for (const std::string& r : Product::watch().refused) {
    if (r == shown) return os::kErrorAccessDenied;
  }
  for (const std::string& r : Product::watch().pending) {
    if (r == shown) return os::kOk;
  }
  uint32_t error = os::Backend().DeleteFileA(path);
  if (error == os::kOk) Product::watch().deleted.push_back(shown);
  return error;
}

// Under Windows the real call (each test has a Wine prefix of its own); on
// Linux, where nothing restarts, only the record.
uint32_t WatchedDeleteAtRestart(const os::Path& path) {
  // afterRefusalCalls counts calls here, in WatchedMove, WatchedDeleteReadOnly and
  // WatchedSetAttributes, refused ones included.
  ++Product::watch().afterRefusalCalls;
  if (Product::watch().restartRefused) return os::kErrorAccessDenied;
#ifdef _WIN32
  uint32_t error = os::Backend().DeleteAtRestart(path);
#else
  // Off Windows nothing is scheduled in fact; the call only succeeds and is recorded.
  uint32_t error = os::kOk;
#endif
  if (error == os::kOk) Product::watch().scheduled.push_back(Shown(path));
  return error;
}

uint32_t WatchedMove(const os::Path& from, const os::Path& to) {
  ++Product::watch().afterRefusalCalls;
  const std::string shown = Shown(from);
  // An unmovable path answers with a sharing violation, as a file held open does, and the backend
  // is not called.
  for (const std::string& r : Product::watch().unmovable) {
    if (r == shown) return os::kErrorSharingViolation;
  }
  uint32_t error = os::Backend().MoveFileA(from, to);
  if (error == os::kOk) Product::watch().moved.push_back(shown + " -> " + Shown(to));
  return error;
}

uint32_t WatchedMakePrivateFolder(const os::Path& folder) {
  // With privateRefused set, the backend is never called and no folder is made.
  if (Product::watch().privateRefused) return os::kErrorAccessDenied;
  const uint32_t error = os::Backend().MakePrivateFolder(folder);
  if (error == os::kOk) Product::watch().privateFolders.push_back(Shown(folder));
  return error;
}

// A file whose deletion the test refuses is looked at, and never deleted:
// as a running program's own file, its read-only attribute is cleared and
// its deletion refused all the same.
int WatchedDeleteReadOnly(const os::Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  ++Product::watch().afterRefusalCalls;
  const std::string shown = Shown(path);
  for (const std::string& r : Product::watch().refused) {
    if (r != shown) continue;
    // The file is only looked at: clear goes in as false, and whatever error the backend wrote is
    // then replaced by access denied.
    int looked = os::Backend().DeleteReadOnly(path, false, attributes, error);
    *error = os::kErrorAccessDenied;
    // The bit is cleared here only when the backend reports kNotReadOnly, clear was asked and the
    // read attributes carry the read-only bit. The answer is then kReadOnlyCleared or
    // kReadOnlyNotCleared, depending on whether SetFileAttributesA succeeded.
    if (looked == os::kNotReadOnly && clear && (*attributes & os::kAttributeReadOnly) != 0) {
      looked = os::Backend().SetFileAttributesA(path, *attributes & ~os::kAttributeReadOnly) == os::kOk
                   ? os::kReadOnlyCleared
                   : os::kReadOnlyNotCleared;
    }
    return looked;
  }
  const int looked = os::Backend().DeleteReadOnly(path, clear, attributes, error);
  // Only a deletion the backend reports as done goes into deleted.
  if (looked == os::kReadOnlyDeleted) Product::watch().deleted.push_back(shown);
  return looked;
}

uint32_t WatchedSetAttributes(const os::Path& path, uint32_t attributes) {
  ++Product::watch().afterRefusalCalls;
  return os::Backend().SetFileAttributesA(path, attributes);
}

int WatchedHoldsOnly(const os::Path& folder, const os::PathList& files, os::CEntryJudge* others) {
  ++Product::watch().folderLooks;
  return os::Backend().HoldsOnly(folder, files, others);
}

uint32_t WatchedLaunch(const os::Path& file, const char* parameters, os::Handle* process) {
  Product::watch().launched.push_back(Shown(file) + " " + parameters);
  uint32_t error = os::Backend().ShellExecuteExA(file, parameters, process);
  // openHandles rises for each handle got here or in WatchedOpen and falls in WatchedClose, so
  // after a run it is the number of handles still open.
  if (*process != nullptr) ++Product::watch().openHandles;
  return error;
}

bool WatchedWait(os::Handle process, uint32_t ms) {
  ++Product::watch().waits;
  // Only the last wait is kept: its timeout, and whether it saw the process end.
  Product::watch().waitedMs = ms;
  bool ended = os::Backend().WaitForProcess(process, ms);
  Product::watch().companionEnded = ended;
  return ended;
}

os::Handle WatchedOpen(const os::Path& path) {
  os::Handle h = os::Backend().CreateFileA(path);
  if (h != nullptr) ++Product::watch().openHandles;
  return h;
}

void WatchedClose(os::Handle h) {
  --Product::watch().openHandles;
  os::Backend().CloseHandle(h);
}

bool WatchedComInit() {
  bool ok = os::Backend().CoInitialize();
  if (ok) ++Product::watch().comInits;
  // Recorded whether or not COM started: how many launches came before this point of the run.
  Product::watch().launchesAtComInit = static_cast<long>(Product::watch().launched.size());
  return ok;
}

void WatchedComUninit() {
  ++Product::watch().comUninits;
  os::Backend().CoUninitialize();
}

void* WatchedAlloc(size_t size) {
  Watch& w = Product::watch();
  // Counts from 1: with failAllocation 3, the third allocation returns null. A failed allocation
  // does not add to liveBlocks.
  if (++w.allocations == w.failAllocation) return nullptr;
  void* p = AfxDefaultHeap().Alloc(size);
  if (p != nullptr) ++w.liveBlocks;
  return p;
}

void WatchedFree(void* p) {
  // liveBlocks is successful allocations minus frees, so after a run it counts blocks still held.
  --Product::watch().liveBlocks;
  AfxDefaultHeap().Free(p);
}

std::string Trimmed(const std::string& folder) {
  // Only one trailing backslash is dropped: "C:\x\" becomes "C:\x".
  return mbcs::EndsInBackslash(folder.c_str()) ? folder.substr(0, folder.size() - 1) : folder;
}

#ifdef _WIN32
// UTF-8 in code page 936; kept as it is where code page 936 cannot write it.
std::string Ansi(const char* utf8) {
  std::wstring wide = testfs::Wide(utf8, CP_UTF8);
  // Sized at two bytes per UTF-16 unit, plus one for the terminator.
  std::string ansi(wide.size() * 2 + 1, '\0');
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &ansi[0], static_cast<int>(ansi.size()),
                              nullptr, &lossy);
  // n includes the terminator, hence n - 1. A failed conversion gives 0 and an empty text.
  ansi.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  // lossy is set when some character has no form in code page 936, and then the UTF-8 text is
  // returned unchanged.
  return lossy ? utf8 : ansi;
}
#endif

}  // namespace

std::string Shown(const os::Path& path) {
  // A path with no folder shows as its name alone, with no conversion.
  if (path.folder == nullptr) return path.name;
  std::string folder = path.folder;
#ifdef _WIN32
  // The folders come as UTF-8; tests compare code page 936 paths.
  folder = Ansi(path.folder);
#endif
  // An empty name shows the folder alone, with no trailing backslash.
  return folder + (path.name[0] != '\0' ? "\\" : "") + path.name;
}

#ifdef _WIN32
std::string Utf8(const std::string& ansi) { return testfs::Narrow(testfs::Wide(ansi), CP_UTF8); }

std::string ShellFolder(int csidl) {
  CString path;
  // A folder the backend cannot give becomes an empty text.
  return os::Backend().GetFolderPath(csidl, &path) ? Ansi(path) : std::string();
}

#endif

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  // Brackets keep empty items visible: {"a", ""} gives "[a][]".
  for (const std::string& i : items) out += "[" + i + "]";
  return out;
}

Watch& Product::watch() {
  // One Watch is shared by every Product and every watched call, and each Product constructor
  // resets it.
  static Watch w;
  return w;
}

Product::Product(const char* leaf) : folder_(leaf) {
  // Reset before the calls are swapped in, so each test starts with empty records and zero
  // counters.
  watch() = Watch();
  g_folder = Trimmed(folder_.Path());
#ifdef _WIN32
  g_folder = Utf8(g_folder);
#endif
  // From here on, each listed call the run makes through os::Current passes through the watched
  // functions above.
  os::Calls& c = os::Current();
  c.GetFolderPath = FolderPath;
  c.DeleteFileA = WatchedDelete;
  c.DeleteAtRestart = WatchedDeleteAtRestart;
  c.DeleteReadOnly = WatchedDeleteReadOnly;
  c.SetFileAttributesA = WatchedSetAttributes;
  c.HoldsOnly = WatchedHoldsOnly;
  c.MoveFileA = WatchedMove;
  c.ShellExecuteExA = WatchedLaunch;
  c.WaitForProcess = WatchedWait;
  c.CreateFileA = WatchedOpen;
  c.CloseHandle = WatchedClose;
  c.CoInitialize = WatchedComInit;
  c.CoUninitialize = WatchedComUninit;
  AfxHeap().Alloc = WatchedAlloc;
  AfxHeap().Free = WatchedFree;
  c.ListProcesses = WatchedListProcesses;
  c.MakePrivateFolder = WatchedMakePrivateFolder;
#ifdef _WIN32
  desktop_ = ShellFolder(os::kCsidlDesktopDirectory);
  programs_ = ShellFolder(os::kCsidlPrograms);
  commonDesktop_ = ShellFolder(os::kCsidlCommonDesktopDirectory);
  commonPrograms_ = ShellFolder(os::kCsidlCommonPrograms);
#else
  c.GetShortcutTarget = FileShortcutTarget;
  std::string parent = Trimmed(folder_.Path());
  // The parent is the product folder's path up to its last backslash, so these user folders sit
  // beside the product folder.
  parent = parent.substr(0, CString(parent.c_str()).ReverseFind('\\'));
  desktop_ = parent + "\\Desktop";
  programs_ = parent + "\\Start Menu\\Programs";
  testfs::MakeFolder(desktop_);
  testfs::MakeFolder(programs_);
  g_desktop = desktop_;
  g_programs = programs_;
  commonDesktop_ = parent + "\\All Users\\Desktop";
  commonPrograms_ = parent + "\\All Users\\Programs";
  testfs::MakeFolder(commonDesktop_);
  testfs::MakeFolder(commonPrograms_);
  g_commonDesktop = commonDesktop_;
  g_commonPrograms = commonPrograms_;
#endif
}

Product::~Product() {
  // Private folders the run made are removed first.
  for (const std::string& f : watch().privateFolders) testfs::RemoveTree(f);
  // The desktop shortcuts, and where a run moved one aside, for the restart.
  for (const std::string* folder : {&desktop_, &commonDesktop_}) {
    testfs::RemoveTree(*folder + "\\" + kDesktopLink);
    // Up to nine moved-aside copies per desktop are removed, named as the link with kAsideSuffix
    // and a number from 1 to 9.
    for (int n = 1; n <= 9; ++n) testfs::RemoveTree(*folder + "\\" + kDesktopLink + kAsideSuffix + std::to_string(n));
  }
  testfs::RemoveTree(programs_ + "\\" + kMenuFolder);
  testfs::RemoveTree(commonPrograms_ + "\\" + kMenuFolder);
}

void Product::AddCommonShortcuts(const std::string& target) {
  testfs::MakeShortcut(commonDesktop_ + "\\" + kDesktopLink, target);
  testfs::MakeFolder(commonPrograms_ + "\\" + kMenuFolder);
  // All users' links are made by testfs::MakeShortcut to point at target, unlike the plain files
  // that AddShortcuts writes.
  testfs::MakeShortcut(commonPrograms_ + "\\" + kMenuFolder + "\\" + kDesktopLink, target);
  testfs::MakeShortcut(commonPrograms_ + "\\" + kMenuFolder + "\\" + kMenuUninstallLink, target);
}

std::string Product::CommonShortcutsThere() const {
  const std::string menu = commonPrograms_ + "\\" + kMenuFolder;
  std::string there;
  if (testfs::Exists(commonDesktop_ + "\\" + kDesktopLink)) there += "[desktop]";
  if (testfs::Exists(menu + "\\" + kDesktopLink)) there += "[menu]";
  if (testfs::Exists(menu + "\\" + kMenuUninstallLink)) there += "[uninstall]";
  // [folder] without [menu] and [uninstall] means the menu folder stayed but both links in it
  // went.
  if (testfs::Exists(menu)) there += "[folder]";
  return there;
}

void Product::AddShortcuts() {
  // These files hold only "lnk", so off Windows FileShortcutTarget finds no "target=" and takes
  // them as no link.
  testfs::WriteFile(desktop_ + "\\" + kDesktopLink, "lnk");
  testfs::MakeFolder(programs_ + "\\" + kMenuFolder);
  testfs::WriteFile(programs_ + "\\" + kMenuFolder + "\\" + kDesktopLink, "lnk");
  testfs::WriteFile(programs_ + "\\" + kMenuFolder + "\\" + kMenuUninstallLink, "lnk");
}

bool Product::ShortcutsGone() const {
  // A menu folder left empty still counts as there; only its absence, with the desktop link's,
  // counts as gone.
  return !testfs::Exists(desktop_ + "\\" + kDesktopLink) && !testfs::Exists(programs_ + "\\" + kMenuFolder);
}

void Product::AddCompanion() {
#ifdef _WIN32
  CopyFileA((testfs::BuildFolder() + "nxedit.exe").c_str(), (folder_ / "nxedit.exe").c_str(), FALSE);
#endif
}

std::string Product::CompanionRecord() const { return testfs::ReadFile(folder_ / "nxedit-called.txt"); }

std::vector<std::string> Product::RunExactly(std::vector<std::string>* scheduled) {
  // allocations restarts so failAllocation counts from this run's start. logNotWhole stays -1
  // until the outcome is copied back.
  watch().allocations = 0;
  watch().logNotWhole = -1;
  CRunOutcome outcome;
  CRecorder recorder;
  CPrompt prompt;
  // The prompt is offered only when the test gave answers; otherwise the run gets null.
  RunUninstall(outcome, &recorder, watch().answers.empty() ? nullptr : &prompt);
  watch().logNotWhole = outcome.logNotWhole;
  watch().cancelled = outcome.cancelled;
  watch().program = outcome.program;
  watch().productFolder = outcome.productFolder;
  std::vector<std::string> items;
  for (int i = 0; i < outcome.leftBehind.GetSize(); ++i) items.push_back(outcome.leftBehind[i].GetString());
  if (scheduled != nullptr) {
    scheduled->clear();
    for (int i = 0; i < outcome.scheduled.GetSize(); ++i) scheduled->push_back(outcome.scheduled[i].GetString());
  }
  return items;
}

std::vector<std::string> Product::Run(std::vector<std::string>* scheduled) {
  // RunExactly returns the items as the run wrote them; the Windows branch below converts them.
  std::vector<std::string> items = RunExactly(scheduled);
#ifdef _WIN32
  // On the plain heap: the run's allocations are counted, and may be made
  // to fail; these are not the run's.
  CAfxScopedHeap plain;
  AfxHeap() = AfxDefaultHeap();
  // Each item is put into code page 936, so tests can compare it with the paths they made.
  for (std::string& item : items) item = AfxToCodePage936(item.c_str()).GetString();
  if (scheduled != nullptr) {
    for (std::string& item : *scheduled) item = AfxToCodePage936(item.c_str()).GetString();
  }
#endif
  return items;
}

}  // namespace runfixture
