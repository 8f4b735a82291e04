// What else runs: programs of the product, found before anything is done,
// and another uninstaller of the product, kept out by the product's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/product_lock.h"
#include "engine/uninstall.h"
#include "base/mbcs.h"
#include "tests/support/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using runfixture::Join;
using runfixture::Product;

// A path of the product folder as the table gives process paths: UTF-8.
std::string Utf8Path(const std::string& path) {
#ifdef _WIN32
  return runfixture::Utf8(path);
#else
  return path;
#endif
}

// ---- Programs of the product running ------------------------------------------

// Stand-in processes: two of the product (one by another way to its
// folder), one in a folder whose name begins like the product folder's, the
// uninstaller itself, in the product folder, and one elsewhere. Only the
// two are named, by their file's name and process id, each time the run
// looks; what the person answers decides.
TEST(Running, ProgramsOfTheProductAreNamedBeforeAnythingIsDone) {
  const int kAgain = kRunningLookAgain, kGoOn = kRunningGoOn, kCancel = kRunningCancel;
  struct Case {
    const char* label;
    std::vector<int> answers;  // none: nobody is asked (/S)
    bool closeWhenAsked;       // the person closes them before answering
    bool onlyOthers;           // only processes that are not the product's run
    bool listingRefused;
    bool done;                 // the uninstall went on
    std::vector<std::string> events;  // {running}: both named
    size_t asked;
  } cases[] = {
      {"cancel: nothing done", {kCancel}, false, false, false, false, {"{running}", "cancelled"}, 1},
      {"closed, and looked at again", {kAgain}, true, false, false, true, {"{running}", "again"}, 1},
      {"still running when looked at again, then go on", {kAgain, kGoOn}, false, false, false, true,
       {"{running}", "again", "{running}", "go on"}, 2},
      {"go on", {kGoOn}, false, false, false, true, {"{running}", "go on"}, 1},
      {"nobody asked (/S): go on", {}, false, false, false, true, {"{running}", "go on"}, 0},
      {"none of the product's running", {kCancel}, false, true, false, true, {}, 0},
      {"the look-up fails: go on as if none ran", {kCancel}, false, false, true, true, {"not listed 5"}, 0},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().Add("nxedit.exe");
    p.Folder().Add("bin\\tool.exe");
    p.Folder().Add("uninstall.exe");
    p.AddShortcuts();
    p.AddLog("[FILE] \\nxedit.exe\r\n[FILE] \\bin\\tool.exe\r\n");
    std::string sibling = p.Folder().Path();
    sibling.pop_back();
    sibling += "2";
    testfs::WriteFile(sibling + ".exe", "not the product's");
    Product::watch().programFile = Utf8Path(p / "uninstall.exe");
    const std::pair<uint32_t, std::string> product[] = {{101, Utf8Path(p / "nxedit.exe")},
                                                        {102, Utf8Path(p / "data\\..\\bin\\tool.exe")}};
    const std::pair<uint32_t, std::string> others[] = {{103, Utf8Path(sibling + ".exe")},
                                                       {104, Utf8Path(p / "uninstall.exe")},
#ifdef _WIN32
                                                       {105, "C:\\windows\\system32\\services.exe"}};
#else
                                                       {105, "\\bin\\sh"}};
#endif
    if (!c.onlyOthers) Product::watch().processes.assign(std::begin(product), std::end(product));
    Product::watch().processes.insert(Product::watch().processes.end(), std::begin(others), std::end(others));
    Product::watch().answers = c.answers;
    Product::watch().listingRefused = c.listingRefused;
    if (c.closeWhenAsked) Product::watch().onAsked = [](int) { Product::watch().processes.clear(); };

    std::vector<std::string> left = p.Run();

    std::vector<std::string> expected;
    for (const std::string& e : c.events) {
      if (e != "{running}") {
        expected.push_back(e);
        continue;
      }
      expected.push_back("running 101 " + (p / "nxedit.exe"));
      expected.push_back("running 102 " + (p / "data\\..\\bin\\tool.exe"));
    }
    EXPECT_EQ(Join(expected), Join(Product::watch().events)) << c.label;
    EXPECT_EQ(c.asked, Product::watch().asked.size()) << c.label;
    for (const std::string& a : Product::watch().asked) EXPECT_EQ("nxedit.exe(101) tool.exe(102)", a) << c.label;
    EXPECT_EQ(!c.done, Product::watch().cancelled) << c.label;
    EXPECT_EQ("", Join(left)) << c.label;
    if (c.done) {
      std::vector<std::string> first = Product::watch().deleted;
      first.resize(std::min<size_t>(first.size(), 2));
      EXPECT_EQ(Join({"nxedit.exe", "bin\\tool.exe"}), Join(first)) << c.label;
      EXPECT_TRUE(p.ShortcutsGone()) << c.label;
      EXPECT_EQ(1u, Product::watch().launched.size()) << c.label;
    } else {
      EXPECT_EQ("", Join(Product::watch().attempts)) << c.label << ": nothing deleted";
      EXPECT_TRUE(testfs::Exists(p / "nxedit.exe") && testfs::Exists(p / "install.log")) << c.label;
      EXPECT_FALSE(p.ShortcutsGone()) << c.label;
      EXPECT_EQ("", Join(Product::watch().launched)) << c.label << ": the companion not started";
    }
    EXPECT_EQ(0, Product::watch().liveBlocks) << c.label;
    EXPECT_EQ(Product::watch().comInits, Product::watch().comUninits) << c.label;
    testfs::RemoveTree(sibling + ".exe");
  }
}

// A real process: a program started from the product folder is found by
// the backend's look-up, named by its file's name exactly as Windows names
// it and by its process id; once it has ended, looking again finds nothing,
// and its file goes at once, with nothing left for a restart.
#ifdef _WIN32
// The nxedit.exe stand-in, copied under a name that code page 936 cannot
// write ("nx한.exe"), told to run until a file exists.
class CRunningProgram {
 public:
  CRunningProgram(const std::string& folder, const std::string& release) : release_(release) {
    const std::wstring exe = testfs::Wide(folder) + L"nx\xD55C.exe";
    path_ = testfs::Narrow(exe, CP_UTF8);
    CopyFileW(testfs::Wide(testfs::BuildFolder() + "nxedit.exe").c_str(), exe.c_str(), FALSE);
    SetEnvironmentVariableW(L"NXEDIT_STANDIN_UNTIL", testfs::Wide(release).c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring cmd = L"\"" + exe + L"\"";
    if (CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) CloseHandle(pi_.hThread);
    SetEnvironmentVariableW(L"NXEDIT_STANDIN_UNTIL", nullptr);
  }
  ~CRunningProgram() {
    End();
    if (pi_.hProcess != nullptr) CloseHandle(pi_.hProcess);
  }
  CRunningProgram(const CRunningProgram&) = delete;
  CRunningProgram& operator=(const CRunningProgram&) = delete;
  uint32_t Id() const { return pi_.dwProcessId; }
  bool Started() const { return pi_.hProcess != nullptr; }
  const std::string& Path() const { return path_; }  // UTF-8
  std::string Name() const { return "nx\xED\x95\x9C.exe"; }
  bool Exists() const { return GetFileAttributesW(testfs::Wide(path_, CP_UTF8).c_str()) != INVALID_FILE_ATTRIBUTES; }
  // Lets it end, and waits until it has.
  void End() {
    if (pi_.hProcess == nullptr) return;
    testfs::WriteFile(release_, "");
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi_.hProcess, 60000)) << "the program ended";
  }

 private:
  std::string release_, path_;
  PROCESS_INFORMATION pi_ = {};
};
#else
// A copy of sleep(1), started from the product folder.
class CRunningProgram {
 public:
  CRunningProgram(const std::string& folder, const std::string&) : path_(folder + "nxedit") {
    testfs::WriteFile(path_, testfs::ReadFile("\\bin\\sleep"));
    // The second byte of a double-byte character may be a backslash.
    std::string native = path_;
    for (size_t i = 0; i < native.size(); i += static_cast<size_t>(mbcs::CharLength(&native[i]))) {
      if (native[i] == '\\') native[i] = '/';
    }
    chmod(native.c_str(), 0755);
    char arg0[] = "nxedit", arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    if (posix_spawn(&id_, native.c_str(), nullptr, nullptr, argv, environ) != 0) id_ = 0;
  }
  ~CRunningProgram() { End(); }
  CRunningProgram(const CRunningProgram&) = delete;
  CRunningProgram& operator=(const CRunningProgram&) = delete;
  uint32_t Id() const { return static_cast<uint32_t>(id_); }
  bool Started() const { return id_ > 0; }
  const std::string& Path() const { return path_; }
  std::string Name() const { return "nxedit"; }
  bool Exists() const { return testfs::Exists(path_); }
  void End() {
    if (id_ <= 0) return;
    kill(id_, SIGKILL);
    waitpid(id_, nullptr, 0);
    id_ = 0;
  }

 private:
  std::string path_;
  pid_t id_ = 0;
};
#endif

TEST(Running, ARealProgramIsFoundByItsFile) {
  Product p;
  CRunningProgram program(p.Folder().Path(), p / "..\\release.txt");
  ASSERT_TRUE(program.Started());
  // In a Unicode log, which names the program exactly.
  p.AddLog("\xEF\xBB\xBF[FILE] \\" + program.Name() + "\r\n");
  const std::string shown = program.Name() + "(" + std::to_string(program.Id()) + ")";
  Product::watch().answers = {kRunningLookAgain};
  Product::watch().onAsked = [&program](int) { program.End(); };
  std::vector<std::string> scheduled;
  EXPECT_EQ("", Join(p.Run(&scheduled)));
  EXPECT_EQ(Join({shown}), Join(Product::watch().asked));
  EXPECT_EQ(2u, Product::watch().events.size()) << Join(Product::watch().events);
  EXPECT_EQ("again", Product::watch().events.back());
  EXPECT_EQ(2, Product::watch().listings);
  EXPECT_FALSE(program.Exists()) << "its file went once it had ended";
  EXPECT_EQ("", Join(scheduled)) << "nothing waits for a restart";
}

// ---- One uninstaller of a product at a time -------------------------------------

// The lock taken in another thread, which holds it until told to let go
// (a Windows mutex belongs to the thread that took it, so a second taking in
// the same thread would be the same holder's).
class CHolderThread {
 public:
  CHolderThread() : thread_([this] { Hold(); }) {
    while (!taken_) std::this_thread::yield();
  }
  ~CHolderThread() { Release(); }
  CHolderThread(const CHolderThread&) = delete;
  CHolderThread& operator=(const CHolderThread&) = delete;
  int State() const { return state_; }
  // Closes the lock, or with `abandon` leaves it open, and ends the thread.
  void Release(bool abandon = false) {
    if (!thread_.joinable()) return;
    abandon_ = abandon;
    release_ = true;
    thread_.join();
  }

 private:
  void Hold() {
    CString name;
    uint32_t error = 0;
    state_ = LockProduct(lock_, &name, &error);
    taken_ = true;
    while (!release_) std::this_thread::yield();
    if (!abandon_) lock_.Close();
  }

  os::CHandle lock_;
  volatile bool taken_ = false, release_ = false, abandon_ = false;
  volatile int state_ = -1;
  std::thread thread_;
};

os::Calls g_fixture;
std::string g_spelling;  // the program's folder as another start would see it
bool OtherSpelling(int which, CString* utf8) {
  if (which != os::kProgramFolder) return g_fixture.GetFolderPath(which, utf8);
  *utf8 = g_spelling.c_str();
  return true;
}

TEST(ProductLock, OneHolderAtATimeWhateverTheSpelling) {
  Product p;
  p.Folder().AddFolder("data");
  testfs::ProductFolder other("nolvex");
  CString name;
  uint32_t error = 0;
  struct Case {
    const char* label;
    std::string folder;  // code page 936
    bool same;
  } spellings[] = {
      {"the folder itself", p.Folder().Path(), true},
      {"through one of its folders and back", p / "data\\..", true},
#ifdef _WIN32
      {"in capitals", testfs::Narrow(CharUpperW(&testfs::Wide(p.Folder().Path())[0]), 936), true},
#endif
      {"another copy of the product", other.Path(), false},
  };
  g_fixture = os::Current();
  os::Current().GetFolderPath = OtherSpelling;
  for (const Case& c : spellings) {
    g_spelling = Utf8Path(c.folder);
    if (g_spelling.back() == '\\') g_spelling.pop_back();
    CHolderThread holder;
    EXPECT_EQ(kLockHeld, holder.State()) << c.label;
    os::CHandle lock;
    g_spelling = Utf8Path(p.Folder().Path());
    g_spelling.pop_back();
    EXPECT_EQ(c.same ? kLockBusy : kLockHeld, LockProduct(lock, &name, &error)) << c.label;
    EXPECT_EQ(c.same, !lock.IsOpen()) << c.label;
    lock.Close();
    // Once the holder lets go, it is free.
    holder.Release();
    EXPECT_EQ(kLockHeld, LockProduct(lock, &name, &error)) << c.label;
  }
  // "Nolvex.Uninstall.<volume>.<index>", in hexadecimal.
  const std::string first = name.GetString();
  EXPECT_EQ("Nolvex.Uninstall.00001234.000000AB0000CDEF", std::string(ProductLockName({0x1234, 0xAB, 0xCDEF, 1})));
  EXPECT_EQ(17u + 8 + 1 + 16, first.size()) << first;
  EXPECT_EQ(0u, first.find("Nolvex.Uninstall.")) << first;
  EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789ABCDEF", 17 + 9)) << first;
#ifdef _WIN32
  // A holder that ended without letting go (its process died, say): the
  // lock is abandoned, and the next one takes it.
  CHolderThread dead;
  dead.Release(true);
  os::CHandle lock;
  EXPECT_EQ(kLockHeld, LockProduct(lock, &name, &error)) << "abandoned";
#endif
}

bool NoProgramFolder(int which, CString* utf8) { return which != os::kProgramFolder && g_fixture.GetFolderPath(which, utf8); }
bool NoIdentity(const os::Path&, os::FileId*) { return false; }
uint32_t LockRefused(const char*, os::Handle* lock) {
  *lock = nullptr;
  return os::kErrorAccessDenied;
}
uint32_t LockBusy(const char*, os::Handle* lock) {
  *lock = nullptr;
  return os::kErrorAlreadyExists;
}

// Each call the lock needs failing: the lock is not to be had, and says
// why; the uninstall then goes on as it always did.
TEST(ProductLock, EachOfItsCallsFailing) {
  struct Case {
    const char* label;
    void (*inject)(os::Calls&);
    int state;
    uint32_t error;
    bool named;
  } cases[] = {
      {"the program's folder unknown", [](os::Calls& c) { c.GetFolderPath = NoProgramFolder; }, kLockUnavailable,
       os::kErrorPathNotFound, false},
      {"the folder's identity unknown", [](os::Calls& c) { c.GetFileId = NoIdentity; }, kLockUnavailable,
       os::kErrorPathNotFound, false},
      {"the lock refused", [](os::Calls& c) { c.TakeNamedLock = LockRefused; }, kLockUnavailable,
       os::kErrorAccessDenied, true},
      {"held by another", [](os::Calls& c) { c.TakeNamedLock = LockBusy; }, kLockBusy, os::kErrorAlreadyExists, true},
  };
  for (const Case& c : cases) {
    Product p;
    g_fixture = os::Current();
    os::ScopedCalls restore;
    c.inject(os::Current());
    os::CHandle lock;
    CString name;
    uint32_t error = 0;
    EXPECT_EQ(c.state, LockProduct(lock, &name, &error)) << c.label;
    EXPECT_EQ(c.error, error) << c.label;
    EXPECT_FALSE(lock.IsOpen()) << c.label;
    EXPECT_EQ(c.named, !name.IsEmpty()) << c.label;
    EXPECT_EQ(0, Product::watch().openHandles) << c.label;
  }
}

}  // namespace
