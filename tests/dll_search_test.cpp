// Where the program's process looks for DLLs loaded on demand: the calls that
// limit the search and their order (through the OS table, on both backends),
// that the entry point makes them before the application's code runs, and,
// under Wine, that a DLL planted beside a program built on the framework is
// not loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/dll_search.h"
#include "os/os.h"

#ifdef _WIN32
#include <windows.h>

#include "framework/afxwin.h"
#include "tests/support/testfs.h"
#endif

namespace {

// The calls that reached the two entries, in order.
std::vector<std::string> g_calls;
bool g_defaultDirsResult = true;
bool g_dllDirectoryResult = true;

bool RecordDefaultDllDirectories(uint32_t flags) {
  char text[64];
  std::snprintf(text, sizeof text, "SetDefaultDllDirectories 0x%X", static_cast<unsigned>(flags));
  g_calls.push_back(text);
  return g_defaultDirsResult;
}

bool RecordSetDllDirectoryA(const char* path) {
  g_calls.push_back(path == nullptr ? "SetDllDirectoryA NULL" : "SetDllDirectoryA \"" + std::string(path) + "\"");
  return g_dllDirectoryResult;
}

// Puts the recorders into the table for the length of a test.
class DllSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_defaultDirsResult = g_dllDirectoryResult = true;
    os::Current().SetDefaultDllDirectories = RecordDefaultDllDirectories;
    os::Current().SetDllDirectoryA = RecordSetDllDirectoryA;
  }
  os::ScopedCalls restore_;
};

const char kSystemOnly[] = "SetDefaultDllDirectories 0x800";
const char kNoCurrentFolder[] = "SetDllDirectoryA \"\"";

TEST_F(DllSearch, SystemFolderOnlyWhereKernelHasItOtherwiseNotTheCurrentFolder) {
  struct Case {
    const char* label;
    bool defaultDirs, dllDirectory;  // what each call answers
    std::vector<std::string> calls;
    bool result;
  } cases[] = {
      {"kernel32 has SetDefaultDllDirectories", true, true, {kSystemOnly}, true},
      {"it is missing or fails", false, true, {kSystemOnly, kNoCurrentFolder}, true},
      {"both fail: the program starts all the same", false, false, {kSystemOnly, kNoCurrentFolder}, false},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_defaultDirsResult = c.defaultDirs;
    g_dllDirectoryResult = c.dllDirectory;
    EXPECT_EQ(c.result, os::RestrictDllSearch()) << c.label;
    EXPECT_EQ(c.calls, g_calls) << c.label;
  }
}

#ifdef _WIN32

// The application object of the entry-point test: notes which calls had been
// made when the framework handed over to it.
std::vector<std::string> g_callsAtInitInstance;
bool g_initInstanceRan = false;

class CRecordingApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    g_initInstanceRan = true;
    g_callsAtInitInstance = g_calls;
    return FALSE;
  }
};

TEST_F(DllSearch, EntryPointLimitsTheSearchBeforeTheApplicationStarts) {
  g_callsAtInitInstance.clear();
  g_initInstanceRan = false;
  CRecordingApp app;
  EXPECT_EQ(0, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNORMAL));
  ASSERT_TRUE(g_initInstanceRan);
  EXPECT_EQ(std::vector<std::string>{kSystemOnly}, g_callsAtInitInstance);
  EXPECT_EQ(std::vector<std::string>{kSystemOnly}, g_calls) << "nothing more afterwards";
}

// The real thing under Wine: a DLL planted in the program's folder. A name no
// Windows DLL has, so that nothing but the search decides: Wine, like Windows,
// loads such a DLL from the program's folder when nothing limits the search,
// which the early load of the probe shows in the same run.
TEST(PlantedDll, IsNotLoadedByAProgramOnTheFrameworksEntryPoint) {
  testfs::ProductFolder folder("planted");
  std::string build = testfs::BuildFolder();
  ASSERT_TRUE(CopyFileA((build + "dll-search-probe.exe").c_str(), (folder / "dll-search-probe.exe").c_str(), FALSE));
  for (const char* name : {"nxplanted-early.dll", "nxplanted.dll"})
    ASSERT_TRUE(CopyFileA((build + "nxplanted.dll").c_str(), (folder / name).c_str(), FALSE)) << name;

  // 1: the early DLL came from the folder; 2 would be the later one loaded.
  EXPECT_EQ(1u, testfs::RunProgram(testfs::Wide(folder / "dll-search-probe.exe")));
}

#endif

}  // namespace
