// uninstall-run.exe placed in a product folder and started as a program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_fixture.h"
#include "tests/support/testfs.h"

namespace {

using testfs::BuildFolder;
using testfs::Wide;

// Runs the program and returns its exit code; its standard output in out
// (through a file: a pipe would stay open as long as anything the program
// started holds it).
DWORD RunProgram(const std::string& exe, const std::string& outFile, std::string* out) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0xFFFFFFFF;
  DWORD code = testfs::RunProgram(Wide(exe), L"", file);
  CloseHandle(file);
  *out = testfs::ReadFile(outFile);
  return code;
}

TEST(Harness, RunsAWholeUninstallFromItsFolder) {
  testfs::ProductFolder folder(runfixture::kProductLeaf);  // a 0x5C second byte in its name
  std::string build = BuildFolder();
  ASSERT_TRUE(CopyFileA((build + "uninstall-run.exe").c_str(), (folder / "uninstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((build + "nxedit.exe").c_str(), (folder / "nxedit.exe").c_str(), FALSE))
      << "nxedit.exe belongs beside harness_test.exe";
  folder.Add("data\\a.txt");
  folder.Add("help\\b.chm");
  folder.AddFolder("script");
  folder.Add("\xCE\xC4\xB1\xBE.txt");
  folder.Add("\x95\x5C.txt");  // "表.txt": a 0x5C second byte in a listed name
  folder.Add("held.txt");
  folder.Add("install.log",
             "[FILE] \\nxedit.exe\r\n[FILE] \\data\\a.txt\r\n[FILE] \\help\\b.chm\r\n[FILE] \\\xCE\xC4\xB1\xBE.txt\r\n"
             "[FILE] \\\x95\x5C.txt\r\n[FILE] \\held.txt\r\n[FILE] \\uninstall.exe\r\n[FILE] \\install.log\r\n");
  HANDLE held = CreateFileA((folder / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  // The product's shortcuts, in the Wine user's real folders.
  const std::string desktopLink = runfixture::ShellFolder(os::kCsidlDesktopDirectory) + "\\" + runfixture::kDesktopLink;
  const std::string menu = runfixture::ShellFolder(os::kCsidlPrograms) + "\\" + runfixture::kMenuFolder;
  testfs::WriteFile(desktopLink, "lnk");
  testfs::MakeFolder(menu);
  testfs::WriteFile(menu + "\\" + runfixture::kDesktopLink, "lnk");
  testfs::WriteFile(menu + "\\" + runfixture::kMenuUninstallLink, "lnk");
  // The companion keeps its own file open this long: deleted only if waited for.
  SetEnvironmentVariableA("NXEDIT_STANDIN_MS", "1500");

  std::string out;
  DWORD code = RunProgram(folder / "uninstall.exe", folder.Path() + "..\\out.txt", &out);
  SetEnvironmentVariableA("NXEDIT_STANDIN_MS", nullptr);
  CloseHandle(held);

  EXPECT_EQ(0u, code) << out;
  EXPECT_EQ("scheduled for removal at restart: " + folder / "held.txt" + "\n", out);
  for (const char* gone : {"nxedit.exe", "data", "help", "script", "\xCE\xC4\xB1\xBE.txt", "\x95\x5C.txt", "install.log"})
    EXPECT_FALSE(testfs::Exists(folder / gone)) << gone;
  // The whole run: its own file has left the product folder, which stays
  // for the companion's record (a file the log does not list).
  EXPECT_FALSE(testfs::Exists(folder / "uninstall.exe"));
  EXPECT_TRUE(testfs::Exists(folder.Path()));
  EXPECT_FALSE(testfs::Exists(desktopLink));
  EXPECT_FALSE(testfs::Exists(menu));
  std::string record = testfs::ReadFile(folder / "nxedit-called.txt");
  EXPECT_NE(std::string::npos, record.find("unreg")) << record;
  testfs::RemoveTree(desktopLink);
  testfs::RemoveTree(menu);
}

// A log not read whole: what stood before the cut goes, and the harness
// exits 2, saying why on standard error.
TEST(Harness, SaysWhenTheLogWasNotReadWhole) {
  testfs::ProductFolder folder("cut");
  ASSERT_TRUE(CopyFileA((BuildFolder() + "uninstall-run.exe").c_str(), (folder / "uninstall.exe").c_str(), FALSE));
  folder.Add("a.txt");
  folder.Add("b.txt");
  folder.Add("install.log", "[FILE] \\a.txt\r\n" + std::string(1, '\0') + "[FILE] \\b.txt\r\n");
  std::string out;
  DWORD code = RunProgram(folder / "uninstall.exe", folder.Path() + "..\\out.txt", &out);
  EXPECT_EQ(2u, code) << out;
  EXPECT_EQ("install.log not read whole: a NUL byte before its end\n", out);
  EXPECT_FALSE(testfs::Exists(folder / "a.txt"));
  EXPECT_TRUE(testfs::Exists(folder / "b.txt"));
}

// A product folder whose path takes more than MAX_PATH bytes in code page
// 936 but fewer than MAX_PATH characters: Windows runs the program there,
// and its ANSI path comes back cut short without an error (under Wine one
// byte before the buffer's end, at a double-byte character). A run that
// took the folder of the cut path would work in a folder above the
// product's and delete what that folder's install.log lists. Every folder
// above holds such a log and the file it lists.
TEST(Harness, LongProductFolderIsUsedExactly) {
  testfs::ProductFolder root("long-parent");
  std::string wen;
  for (int i = 0; i < 60; ++i) wen += "\xCE\xC4";  // 文
  std::string product = root.Path();
  std::vector<std::string> above = {product};
  for (int level = 0; level < 3; ++level) {
    product += wen + std::to_string(level) + "\\";
    ASSERT_TRUE(CreateDirectoryW(Wide(product).c_str(), nullptr)) << level;
    if (level < 2) above.push_back(product);
  }
  ASSERT_GT(product.size() + 13, static_cast<size_t>(MAX_PATH)) << "the ANSI path must not fit";
  ASSERT_LT(Wide(product).size() + 13, static_cast<size_t>(MAX_PATH)) << "the path itself must";
  for (const std::string& folder : above) {
    HANDLE h = CreateFileW(Wide(folder + "install.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, "[FILE] \\victim.txt\r\n", 20, &written, nullptr);
    CloseHandle(h);
    CloseHandle(CreateFileW(Wide(folder + "victim.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  std::string build = BuildFolder();
  ASSERT_TRUE(CopyFileW(Wide(build + "uninstall-run.exe").c_str(), Wide(product + "uninstall.exe").c_str(), FALSE));
  HANDLE h = CreateFileW(Wide(product + "install.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const char log[] = "[FILE] \\a.txt\r\n[FILE] \\victim.txt\r\n";
  DWORD written = 0;
  WriteFile(h, log, sizeof log - 1, &written, nullptr);
  CloseHandle(h);
  CloseHandle(CreateFileW(Wide(product + "a.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  CreateDirectoryW(Wide(product + "data").c_str(), nullptr);

  std::string out;
  DWORD code = RunProgram(product + "uninstall.exe", root.Path() + "out.txt", &out);

  EXPECT_EQ(0u, code) << out;
  EXPECT_EQ("", out);
  auto exists = [](const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; };
  EXPECT_FALSE(exists(product + "a.txt")) << "the product's own files go";
  EXPECT_FALSE(exists(product + "data"));
  for (const std::string& folder : above) {
    EXPECT_TRUE(exists(folder + "victim.txt")) << "deleted in a folder above the product: " << folder.size() << " bytes";
    EXPECT_TRUE(exists(folder + "install.log"));
  }
}

// A product folder whose name has characters that code page 936 cannot
// write: the run knows it exactly all the same and uninstalls from it.
TEST(Harness, ProductFolderOutsideTheCodePage) {
  testfs::ProductFolder root("outside");
  const std::wstring product = Wide(root.Path()) + L"Espa\x00F1ol \xD55C\x0439\\";  // "Español 한й"
  ASSERT_TRUE(CreateDirectoryW(product.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Wide(BuildFolder() + "uninstall-run.exe").c_str(), (product + L"uninstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(Wide(BuildFolder() + "nxedit.exe").c_str(), (product + L"nxedit.exe").c_str(), FALSE));
  CreateDirectoryW((product + L"data").c_str(), nullptr);
  for (const std::wstring& f : {product + L"a.txt", product + L"\x6587\x672C.txt", product + L"data\\x.txt"})
    CloseHandle(CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  HANDLE h = CreateFileW((product + L"install.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const char log[] = "[FILE] \\a.txt\r\n[FILE] \\\xCE\xC4\xB1\xBE.txt\r\n[FILE] \\data\\x.txt\r\n[FILE] \\nxedit.exe\r\n";
  DWORD written = 0;
  WriteFile(h, log, sizeof log - 1, &written, nullptr);
  CloseHandle(h);

  EXPECT_EQ(0u, testfs::RunProgram(product + L"uninstall.exe"));
  for (const wchar_t* gone : {L"a.txt", L"\x6587\x672C.txt", L"data", L"nxedit.exe"})
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((product + gone).c_str())) << gone;
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((product + L"nxedit-called.txt").c_str()))
      << "the companion was started in the folder";
}

}  // namespace
