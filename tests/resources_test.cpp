// The uninstaller's resources as Windows reads them from a built file: the
// two dialog templates field by field, the About menu string, the icon, the
// version block, the application manifest, and that the file holds these and
// nothing else, all in Simplified Chinese (0x0804).
//
// The file under test is this program itself (it links the resources) unless
// NX_RESOURCE_FILE names another one, e.g. the 32-bit build's program, which
// cannot run here but can be loaded as data. A Unix path is taken as a path
// on Wine's Z: drive. With NX_RESOURCE_FILE_OPTIONAL=1 a missing file skips
// the tests instead of failing them (the other build may not have been made).
//
// The expected values are written out here, in the tables below; this file is
// UTF-8, so the Chinese texts are wide literals.
#include <windows.h>
#include <msxml2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/testfs.h"

namespace {

constexpr WORD kLang = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 0x0804

// Resource types as numbers (the RT_ names are already pointers).
constexpr WORD kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16, kRtManifest = 24;

// ---------------------------------------------------------------------------
// Expected values.

const wchar_t kCopyright[] = L"版权所有 (C) 2026";

constexpr WORD kButton = 0x0080;
constexpr WORD kStatic = 0x0082;
constexpr WORD kNoOrdinal = 0;

struct ItemSpec {
  const char* label;
  WORD classAtom;        // 0x0080 button or 0x0082 static; the class name counts as well
  DWORD id;              // 0xFFFF for -1 in a classic template, 0xFFFFFFFF in an extended one
  const wchar_t* title;  // text, or null when the title is a resource ordinal
  WORD titleOrdinal;
  short x, y, cx, cy;
  DWORD style;
};

struct DialogSpec {
  const char* label;
  WORD resourceId;
  bool extended;
  DWORD style, exStyle;
  short x, y, cx, cy;
  const wchar_t* caption;
  WORD pointSize, weight;
  BYTE italic, charset;
  const wchar_t* face;
  std::vector<ItemSpec> items;
};

void PrintTo(const DialogSpec& d, std::ostream* os) { *os << d.label << " (template " << d.resourceId << ")"; }

const std::vector<DialogSpec>& Dialogs() {
  static const std::vector<DialogSpec> dialogs = {
      {"AboutBox", 100, false, 0x80C800C0, 0, 0, 0, 235, 55, L"关于 Uninstall", 9, 0, 0, 0, L"宋体",
       {
           {"icon", kStatic, 0xFFFF, nullptr, 128, 11, 17, 20, 20, 0x50000003},
           {"version text", kStatic, 0xFFFF, L"Uninstall 1.0 版", kNoOrdinal, 40, 10, 119, 8, 0x50020080},
           {"copyright text", kStatic, 0xFFFF, kCopyright, kNoOrdinal, 40, 25, 119, 8, 0x50020000},
           {"OK button", kButton, IDOK, L"确定", kNoOrdinal, 178, 7, 50, 14, 0x50030001},
       }},
      {"ConfirmDialog", 102, true, 0x90C800C0, 0x00040000, 0, 0, 215, 105, L"卸载 Nolvex文本编辑器", 9, 0, 0, 1,
       L"宋体",
       {
           {"yes button", kButton, IDOK, L"是", kNoOrdinal, 36, 67, 55, 18, 0x50010001},
           {"no button", kButton, IDCANCEL, L"否", kNoOrdinal, 111, 68, 55, 18, 0x50010000},
           {"question", kStatic, 0xFFFFFFFF, L"你真的要卸载 Nolvex文本编辑器 吗\xFF1F", kNoOrdinal, 7, 7, 200, 8,
            0x50020000},
           {"confirm label", kStatic, 1000, L"请确认:", kNoOrdinal, 7, 35, 201, 15, 0x50020000},
       }},
  };
  return dialogs;
}

const wchar_t kAboutMenuText[] = L"关于 Uninstall(&A)...";

struct VersionString {
  const char* key;
  const wchar_t* value;
};
// In the order the string table must list them.
const VersionString kVersionStrings[] = {
    {"Comments", L""},
    {"CompanyName", L""},
    {"FileDescription", L"Uninstall"},
    {"FileVersion", L"1, 0, 0, 1"},
    {"InternalName", L"Uninstall"},
    {"LegalCopyright", kCopyright},
    {"LegalTrademarks", L""},
    {"OriginalFilename", L"Uninstall.EXE"},
    {"PrivateBuild", L""},
    {"ProductName", L"Uninstall"},
    {"ProductVersion", L"1, 0, 0, 1"},
    {"SpecialBuild", L""},
};

// ---------------------------------------------------------------------------
// The file under test.

std::string Hex(unsigned long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", v);
  return buf;
}

std::string FilePath() {
  const char* env = std::getenv("NX_RESOURCE_FILE");
  if (env && *env) {
    std::string p = env;
    if (p[0] == '/') {  // a Unix path: Wine shows the root as drive Z:
      for (char& c : p) c = c == '/' ? '\\' : c;
      p = "Z:" + p;
    }
    return p;
  }
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::string(self, n);
}

class ResourceFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = FilePath();
    if (GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const char* optional = std::getenv("NX_RESOURCE_FILE_OPTIONAL");
      missing_ = optional && std::strcmp(optional, "1") == 0;
      return;
    }
    // As data: the file may be a 32-bit program, which a 64-bit process cannot
    // load as code.
    module_ = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    loadError_ = module_ ? 0 : GetLastError();
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    if (missing_) GTEST_SKIP() << path_ << " does not exist (not built)";
    ASSERT_NE(nullptr, module_) << "cannot load " << path_ << ", error " << loadError_;
    std::printf("file under test: %s\n", path_.c_str());
  }

  // The bytes of one resource in the Chinese language, or an empty vector.
  static std::vector<BYTE> Resource(LPCWSTR type, LPCWSTR name) {
    HRSRC info = FindResourceExW(module_, type, name, kLang);
    if (!info) return {};
    HGLOBAL handle = LoadResource(module_, info);
    const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
    if (!data) return {};
    return std::vector<BYTE>(data, data + SizeofResource(module_, info));
  }

  static std::string path_;
  static HMODULE module_;
  static DWORD loadError_;
  static bool missing_;
};
std::string ResourceFile::path_;
HMODULE ResourceFile::module_ = nullptr;
DWORD ResourceFile::loadError_ = 0;
bool ResourceFile::missing_ = false;

// Reads a resource's bytes in order; every read is bounds-checked so that a
// malformed template fails the test instead of crashing it.
class Reader {
 public:
  explicit Reader(const std::vector<BYTE>& bytes) : b_(bytes) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  void AlignTo(size_t n) { pos_ = (pos_ + n - 1) / n * n; }
  void Seek(size_t p) { pos_ = p; }

  template <typename T>
  T Get() {
    T v{};
    if (pos_ + sizeof(T) > b_.size()) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, &b_[pos_], sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::wstring Str() {
    std::wstring s;
    for (;;) {
      WCHAR c = Get<WCHAR>();
      if (!ok_ || c == 0) return s;
      s += c;
    }
  }
  // A name-or-ordinal field: 0xFFFF and an ordinal, or a string.
  struct NameOrOrdinal {
    WORD ordinal = 0;
    std::wstring name;
  };
  NameOrOrdinal SzOrOrd() {
    NameOrOrdinal r;
    WORD first = Get<WORD>();
    if (first == 0xFFFF) {
      r.ordinal = Get<WORD>();
    } else if (first != 0) {
      pos_ -= sizeof(WORD);
      r.name = Str();
    }
    return r;
  }

 private:
  const std::vector<BYTE>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------
// Dialog templates.

class DialogTemplate : public ResourceFile, public ::testing::WithParamInterface<DialogSpec> {};

bool SameClass(const Reader::NameOrOrdinal& actual, WORD atom) {
  if (actual.ordinal) return actual.ordinal == atom;
  const wchar_t* name = atom == kButton ? L"Button" : L"Static";
  return _wcsicmp(actual.name.c_str(), name) == 0;
}

std::string Describe(const Reader::NameOrOrdinal& v) {
  if (v.ordinal) return "#" + std::to_string(v.ordinal);
  if (v.name.empty()) return "none";
  char buf[256];
  WideCharToMultiByte(CP_UTF8, 0, v.name.c_str(), -1, buf, sizeof buf, nullptr, nullptr);
  return std::string("\"") + buf + "\"";
}

TEST_P(DialogTemplate, MatchesTheTableFieldByField) {
  const DialogSpec& want = GetParam();
  std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEW(kRtDialog), MAKEINTRESOURCEW(want.resourceId));
  ASSERT_FALSE(bytes.empty()) << "no dialog " << want.resourceId << " in language 0x0804";
  Reader r(bytes);

  DWORD style, exStyle, helpId = 0;
  WORD count;
  if (want.extended) {
    WORD version = r.Get<WORD>(), signature = r.Get<WORD>();
    ASSERT_EQ(1, version) << "not an extended template";
    ASSERT_EQ(0xFFFF, signature) << "not an extended template";
    helpId = r.Get<DWORD>();
    exStyle = r.Get<DWORD>();
    style = r.Get<DWORD>();
  } else {
    ASSERT_NE(0xFFFF0001u, *reinterpret_cast<const DWORD*>(bytes.data())) << "an extended template, wanted classic";
    style = r.Get<DWORD>();
    exStyle = r.Get<DWORD>();
  }
  count = r.Get<WORD>();
  short x = r.Get<short>(), y = r.Get<short>(), cx = r.Get<short>(), cy = r.Get<short>();
  Reader::NameOrOrdinal menu = r.SzOrOrd(), cls = r.SzOrOrd();
  std::wstring caption = r.Str();

  EXPECT_EQ(Hex(want.style), Hex(style));
  EXPECT_EQ(Hex(want.exStyle), Hex(exStyle));
  EXPECT_EQ(0u, helpId);
  EXPECT_EQ(want.items.size(), count);
  EXPECT_EQ(std::make_tuple(want.x, want.y, want.cx, want.cy), std::make_tuple(x, y, cx, cy)) << "x, y, cx, cy";
  EXPECT_EQ("none", Describe(menu)) << "menu";
  EXPECT_EQ("none", Describe(cls)) << "window class";
  EXPECT_EQ(std::wstring(want.caption), caption);

  ASSERT_TRUE(style & DS_SETFONT) << "no font in the template";
  WORD pointSize = r.Get<WORD>(), weight = 0;
  BYTE italic = 0, charset = 0;
  if (want.extended) {
    weight = r.Get<WORD>();
    italic = r.Get<BYTE>();
    charset = r.Get<BYTE>();
  }
  std::wstring face = r.Str();
  EXPECT_EQ(want.pointSize, pointSize);
  EXPECT_EQ(want.weight, weight);
  EXPECT_EQ(want.italic, italic);
  EXPECT_EQ(want.charset, charset);
  EXPECT_EQ(std::wstring(want.face), face);
  ASSERT_TRUE(r.ok()) << "template header truncated";

  for (size_t i = 0; i < want.items.size() && i < count; ++i) {
    const ItemSpec& item = want.items[i];
    SCOPED_TRACE(std::string("control ") + std::to_string(i) + " (" + item.label + ")");
    r.AlignTo(sizeof(DWORD));
    DWORD itemHelp = 0, itemEx, itemStyle, id;
    if (want.extended) {
      itemHelp = r.Get<DWORD>();
      itemEx = r.Get<DWORD>();
      itemStyle = r.Get<DWORD>();
    } else {
      itemStyle = r.Get<DWORD>();
      itemEx = r.Get<DWORD>();
    }
    short ix = r.Get<short>(), iy = r.Get<short>(), icx = r.Get<short>(), icy = r.Get<short>();
    id = want.extended ? r.Get<DWORD>() : r.Get<WORD>();
    Reader::NameOrOrdinal itemClass = r.SzOrOrd(), title = r.SzOrOrd();
    WORD extra = r.Get<WORD>();
    ASSERT_TRUE(r.ok()) << "template truncated";

    EXPECT_EQ(0u, itemHelp) << "help id";
    EXPECT_EQ(Hex(0), Hex(itemEx)) << "extended style";
    EXPECT_EQ(Hex(item.style), Hex(itemStyle)) << "style";
    EXPECT_EQ(std::make_tuple(item.x, item.y, item.cx, item.cy), std::make_tuple(ix, iy, icx, icy)) << "x, y, cx, cy";
    EXPECT_EQ(item.id, id) << "id";
    EXPECT_TRUE(SameClass(itemClass, item.classAtom)) << "class is " << Describe(itemClass);
    if (item.title) {
      EXPECT_EQ(0, title.ordinal) << "title is an ordinal";
      EXPECT_EQ(std::wstring(item.title), title.name) << "title";
    } else {
      EXPECT_EQ(item.titleOrdinal, title.ordinal) << "title is " << Describe(title);
    }
    EXPECT_EQ(0, extra) << "creation data";
    r.Seek(r.pos() + extra);
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogTemplate, ::testing::ValuesIn(Dialogs()),
                         [](const ::testing::TestParamInfo<DialogSpec>& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------
// The About menu string.

TEST_F(ResourceFile, StringBlockHoldsOnlyTheAboutMenuText) {
  // Strings come in blocks of 16; string 101 is entry 5 of block 7.
  std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEW(kRtString), MAKEINTRESOURCEW(101 / 16 + 1));
  ASSERT_FALSE(bytes.empty()) << "no string block 7 in language 0x0804";
  Reader r(bytes);
  for (int i = 0; i < 16; ++i) {
    WORD len = r.Get<WORD>();
    std::wstring s;
    for (WORD k = 0; k < len; ++k) s += r.Get<WCHAR>();
    ASSERT_TRUE(r.ok()) << "block truncated at string " << 96 + i;
    EXPECT_EQ(i == 101 % 16 ? std::wstring(kAboutMenuText) : std::wstring(), s) << "string " << 96 + i;
  }
}

TEST_F(ResourceFile, LoadStringReadsTheAboutMenuText) {
  WCHAR wide[64] = {};
  int n = LoadStringW(module_, 101, wide, 64);
  EXPECT_EQ(std::wstring(kAboutMenuText), std::wstring(wide, n > 0 ? n : 0));

  // The program asks with no buffer and is pointed at the text in the
  // resource itself: whole, and never through the system's code page.
  const wchar_t* inResource = nullptr;
  n = LoadStringW(module_, 101, reinterpret_cast<LPWSTR>(&inResource), 0);
  ASSERT_NE(nullptr, inResource);
  EXPECT_EQ(std::wstring(kAboutMenuText), std::wstring(inResource, n > 0 ? n : 0));
}

// ---------------------------------------------------------------------------
// The icon.

#pragma pack(push, 2)
struct GroupIconDir {
  WORD reserved, type, count;
};
struct GroupIconEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ResourceFile, IconGroupHoldsOne32x32SixteenColourImage) {
  std::vector<BYTE> group = Resource(MAKEINTRESOURCEW(kRtGroupIcon), MAKEINTRESOURCEW(128));
  ASSERT_GE(group.size(), sizeof(GroupIconDir) + sizeof(GroupIconEntry)) << "no icon group 128 in language 0x0804";
  GroupIconDir dir;
  std::memcpy(&dir, group.data(), sizeof dir);
  EXPECT_EQ(0, dir.reserved);
  EXPECT_EQ(1, dir.type) << "1 = icon";
  ASSERT_EQ(1, dir.count) << "images in the group";
  ASSERT_EQ(sizeof(GroupIconDir) + sizeof(GroupIconEntry), group.size());
  GroupIconEntry e;
  std::memcpy(&e, group.data() + sizeof dir, sizeof e);
  EXPECT_EQ(32, e.width);
  EXPECT_EQ(32, e.height);
  EXPECT_EQ(16, e.colorCount);
  EXPECT_EQ(1, e.planes);
  EXPECT_EQ(4, e.bitCount);

  std::vector<BYTE> image = Resource(MAKEINTRESOURCEW(kRtIcon), MAKEINTRESOURCEW(e.id));
  ASSERT_FALSE(image.empty()) << "the group's image " << e.id << " is missing";
  EXPECT_EQ(e.bytesInRes, image.size());
  ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER h;
  std::memcpy(&h, image.data(), sizeof h);
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), h.biSize);
  EXPECT_EQ(32, h.biWidth);
  EXPECT_EQ(64, h.biHeight) << "colour bitmap and mask together";
  EXPECT_EQ(1, h.biPlanes);
  EXPECT_EQ(4, h.biBitCount);
  EXPECT_EQ(static_cast<DWORD>(BI_RGB), h.biCompression);
  // Header, 16 palette entries, 4-bit colour rows and 1-bit mask rows.
  EXPECT_EQ(40u + 16 * 4 + 32 * 16 + 32 * 4, image.size());

  // And Windows makes an icon of it.
  HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, 32, 32, 0);
  ASSERT_NE(nullptr, icon) << "error " << GetLastError();
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm = {};
  GetObjectW(info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(32, bm.bmWidth);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

// ---------------------------------------------------------------------------
// The version block.

class VersionBlock : public ResourceFile {
 protected:
  void SetUp() override {
    ResourceFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
    ASSERT_NE(0u, size) << "no version block, error " << GetLastError();
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, info_.data())) << "error " << GetLastError();
  }
  std::vector<BYTE> info_;
};

TEST_F(VersionBlock, FixedPart) {
  VS_FIXEDFILEINFO* f = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info_.data(), "\\", reinterpret_cast<void**>(&f), &len));
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), len);
  struct {
    const char* field;
    DWORD expected, actual;
  } cases[] = {
      {"signature", 0xFEEF04BD, f->dwSignature},
      {"file version high", 0x00010000, f->dwFileVersionMS},
      {"file version low", 0x00000001, f->dwFileVersionLS},
      {"product version high", 0x00010000, f->dwProductVersionMS},
      {"product version low", 0x00000001, f->dwProductVersionLS},
      {"flags mask", 0x3F, f->dwFileFlagsMask},
      {"flags", 0, f->dwFileFlags},
      {"operating system", VOS__WINDOWS32, f->dwFileOS},
      {"file type", VFT_APP, f->dwFileType},
      {"file subtype", 0, f->dwFileSubtype},
      {"date high", 0, f->dwFileDateMS},
      {"date low", 0, f->dwFileDateLS},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.expected), Hex(c.actual)) << c.field;
}

TEST_F(VersionBlock, StringsThroughVerQueryValue) {
  for (const VersionString& s : kVersionStrings) {
    SCOPED_TRACE(s.key);
    std::string ansiKey = std::string("\\StringFileInfo\\080404b0\\") + s.key;
    char* ansi = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info_.data(), ansiKey.c_str(), reinterpret_cast<void**>(&ansi), &len));
    char expected[128] = {};
    WideCharToMultiByte(CP_ACP, 0, s.value, -1, expected, sizeof expected, nullptr, nullptr);
    EXPECT_STREQ(expected, ansi ? ansi : "(null)");

    std::wstring wideKey(ansiKey.begin(), ansiKey.end());
    WCHAR* wide = nullptr;
    ASSERT_TRUE(VerQueryValueW(info_.data(), wideKey.c_str(), reinterpret_cast<void**>(&wide), &len));
    EXPECT_EQ(std::wstring(s.value), std::wstring(wide ? wide : L"(null)"));
  }
  DWORD* translation = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(4u, len) << "one language and code page pair";
  EXPECT_EQ(Hex(0x04B00804), Hex(*translation)) << "0x0804, 0x04B0";
}

// The raw block, walked by hand: the one string table and its entries in
// their order, each a text value.
struct Node {
  std::wstring key;
  WORD type = 0, valueLength = 0;
  std::wstring text;  // the value as text, when it is one
  std::vector<WORD> words;
  std::vector<Node> children;
};

bool ParseNode(const std::vector<BYTE>& b, size_t at, Node* out, size_t* end) {
  if (at + 6 > b.size()) return false;
  WORD length, valueLength, type;
  std::memcpy(&length, &b[at], 2);
  std::memcpy(&valueLength, &b[at + 2], 2);
  std::memcpy(&type, &b[at + 4], 2);
  if (length < 6 || at + length > b.size()) return false;
  std::vector<BYTE> node(b.begin() + at, b.begin() + at + length);
  Reader r(node);
  r.Seek(6);
  out->key = r.Str();
  out->type = type;
  out->valueLength = valueLength;
  r.AlignTo(4);
  if (type == 1) {  // text: the length counts characters, the terminator included
    for (WORD i = 0; i < valueLength; ++i) {
      WCHAR c = r.Get<WCHAR>();
      if (c) out->text += c;
    }
  } else {
    for (WORD i = 0; i < valueLength / 2; ++i) out->words.push_back(r.Get<WORD>());
  }
  if (!r.ok()) return false;
  size_t child = at + (r.pos() + 3) / 4 * 4;
  while (child < at + length) {
    Node c;
    size_t next;
    if (!ParseNode(b, child, &c, &next)) return false;
    out->children.push_back(c);
    child = (next + 3) / 4 * 4;
  }
  *end = at + length;
  return true;
}

TEST_F(ResourceFile, VersionBlockLayout) {
  std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEW(kRtVersion), MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(bytes.empty()) << "no version block 1 in language 0x0804";
  Node root;
  size_t end;
  ASSERT_TRUE(ParseNode(bytes, 0, &root, &end)) << "malformed version block";
  EXPECT_EQ(L"VS_VERSION_INFO", root.key);
  EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), root.valueLength);
  ASSERT_EQ(2u, root.children.size());
  const Node& strings = root.children[0];
  const Node& vars = root.children[1];
  EXPECT_EQ(L"StringFileInfo", strings.key);
  EXPECT_EQ(L"VarFileInfo", vars.key);

  ASSERT_EQ(1u, strings.children.size()) << "string tables";
  const Node& table = strings.children[0];
  EXPECT_EQ(L"080404b0", table.key);
  const size_t n = sizeof kVersionStrings / sizeof kVersionStrings[0];
  ASSERT_EQ(n, table.children.size()) << "entries in the string table";
  for (size_t i = 0; i < n; ++i) {
    const VersionString& want = kVersionStrings[i];
    const Node& got = table.children[i];
    SCOPED_TRACE(std::string("entry ") + std::to_string(i) + " (" + want.key + ")");
    EXPECT_EQ(std::wstring(want.key, want.key + std::strlen(want.key)), got.key);
    EXPECT_EQ(1, got.type) << "not a text value";
    EXPECT_EQ(std::wstring(want.value), got.text);
  }

  ASSERT_EQ(1u, vars.children.size());
  EXPECT_EQ(L"Translation", vars.children[0].key);
  EXPECT_EQ((std::vector<WORD>{0x0804, 0x04B0}), vars.children[0].words);
}

// ---------------------------------------------------------------------------
// The application manifest: what the program asks of Windows.

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The Windows versions named as supported: every one from Vista to 10 and 11.
const wchar_t* const kSupportedOs[] = {
    L"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
    L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
    L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
    L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
    L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
};

std::string Narrow(const std::wstring& w) { return testfs::Narrow(w, CP_UTF8); }

// The window settings' namespaces: dpiAware is read from Vista on,
// dpiAwareness from Windows 10 1607 on (which then ignores dpiAware).
const wchar_t kSettings2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t kSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
const char kDpiAware[] = "true";                    // system aware
const char kDpiAwareness[] = "PerMonitorV2, System";  // 1703 on; System where PerMonitorV2 is unknown

// Every element of the manifest in document order, written as
// "{namespace}name attribute=value ...", its attributes sorted by name and
// namespace declarations left out, and the text of an element that holds
// only text behind ": ". Exactly these and nothing else: no identity that
// the two builds would have to differ in (the dependency names no
// architecture of its own: "*" is the program's).
std::vector<std::string> ExpectedManifestElements() {
  const std::string v1 = "{urn:schemas-microsoft-com:asm.v1}";
  const std::string v3 = "{urn:schemas-microsoft-com:asm.v3}";
  const std::string compat = "{urn:schemas-microsoft-com:compatibility.v1}";
  std::vector<std::string> elements = {
      v1 + "assembly manifestVersion=1.0",
      v3 + "trustInfo",
      v3 + "security",
      v3 + "requestedPrivileges",
      v3 + "requestedExecutionLevel level=requireAdministrator uiAccess=false",
      compat + "compatibility",
      compat + "application",
  };
  for (const wchar_t* id : kSupportedOs) elements.push_back(compat + "supportedOS Id=" + Narrow(id));
  elements.insert(elements.end(), {
      v3 + "application",
      v3 + "windowsSettings",
      "{" + Narrow(kSettings2005) + "}dpiAware: " + kDpiAware,
      "{" + Narrow(kSettings2016) + "}dpiAwareness: " + kDpiAwareness,
      v1 + "dependency",
      v1 + "dependentAssembly",
      v1 + "assemblyIdentity language=* name=Microsoft.Windows.Common-Controls processorArchitecture=* "
           "publicKeyToken=6595b64144ccf1df type=win32 version=6.0.0.0",
  });
  return elements;
}

// Owns a COM interface pointer and releases it once.
template <typename T>
class ComPtr {
 public:
  ComPtr() : p_(nullptr) {}
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  T** Out() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

// Owns a BSTR.
class Bstr {
 public:
  Bstr() : b_(nullptr) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR* Out() { return &b_; }
  std::wstring Text() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

 private:
  BSTR b_;
};

// "{namespace}name attribute=value ..." of one element (see above).
std::string DescribeElement(IXMLDOMNode* node) {
  Bstr ns, name;
  node->get_namespaceURI(ns.Out());
  node->get_baseName(name.Out());
  std::vector<std::pair<std::string, std::string>> attributes;
  ComPtr<IXMLDOMNamedNodeMap> map;
  long count = 0;
  if (SUCCEEDED(node->get_attributes(map.Out())) && map) map->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> attribute;
    if (FAILED(map->get_item(i, attribute.Out())) || !attribute) continue;
    Bstr attributeName, value;
    attribute->get_nodeName(attributeName.Out());
    attribute->get_text(value.Out());
    std::string key = Narrow(attributeName.Text());
    if (key == "xmlns" || key.compare(0, 6, "xmlns:") == 0) continue;  // namespace declarations
    attributes.emplace_back(key, Narrow(value.Text()));
  }
  std::sort(attributes.begin(), attributes.end());
  std::string out = "{" + Narrow(ns.Text()) + "}" + Narrow(name.Text());
  for (const auto& a : attributes) out += " " + a.first + "=" + a.second;
  // An element that holds text and no element: its text, as it stands.
  ComPtr<IXMLDOMNodeList> children;
  long childCount = 0;
  bool onlyText = SUCCEEDED(node->get_childNodes(children.Out())) && children &&
                  SUCCEEDED(children->get_length(&childCount)) && childCount > 0;
  for (long i = 0; onlyText && i < childCount; ++i) {
    ComPtr<IXMLDOMNode> child;
    DOMNodeType type = NODE_INVALID;
    if (FAILED(children->get_item(i, child.Out())) || !child || FAILED(child->get_nodeType(&type))) onlyText = false;
    if (type != NODE_TEXT) onlyText = false;
  }
  if (onlyText) {
    Bstr text;
    node->get_text(text.Out());
    out += ": " + Narrow(text.Text());
  }
  return out;
}

void CollectElements(IXMLDOMNode* node, std::vector<std::string>* out) {
  ComPtr<IXMLDOMNodeList> children;
  long count = 0;
  if (FAILED(node->get_childNodes(children.Out())) || !children) return;
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> child;
    DOMNodeType type = NODE_INVALID;
    if (FAILED(children->get_item(i, child.Out())) || !child) continue;
    child->get_nodeType(&type);
    if (type != NODE_ELEMENT) continue;  // comments, white space, the declaration
    out->push_back(DescribeElement(child.Get()));
    CollectElements(child.Get(), out);
  }
}

// MSXML's DOMDocument 3.0, on every Windows and in Wine.
const CLSID kDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

class Manifest : public ResourceFile {
 protected:
  void SetUp() override {
    ResourceFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bytes_ = Resource(MAKEINTRESOURCEW(kRtManifest), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes_.empty()) << "no manifest 1 in language 0x0804";
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void TearDown() override {
    if (comInitialized_) CoUninitialize();
  }
  std::vector<BYTE> bytes_;
  bool comInitialized_ = false;
};

TEST_F(Manifest, IsWellFormedXmlWithExactlyTheseElements) {
  const std::string text(bytes_.begin(), bytes_.end());
  EXPECT_EQ(0u, text.find(kXmlDeclaration)) << "the XML declaration, first, without a byte-order mark";
  EXPECT_EQ(std::string::npos, text.find('\0')) << "a NUL inside the manifest";
  EXPECT_NE(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0))
      << "not valid UTF-8";

  ComPtr<IXMLDOMDocument> doc;
  HRESULT hr = CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(doc.Out()));
  ASSERT_TRUE(SUCCEEDED(hr) && doc) << "no XML parser, " << Hex(static_cast<unsigned long>(hr));
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);

  // The bytes as they are, so that the parser reads them by their own
  // declaration, as Windows does.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
  ASSERT_NE(nullptr, array);
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::memcpy(data, bytes_.data(), bytes_.size());
  SafeArrayUnaccessData(array);
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_ARRAY | VT_UI1;
  source.parray = array;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = doc->load(source, &loaded);
  VariantClear(&source);
  if (loaded != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> error;
    Bstr reason;
    long line = 0;
    if (SUCCEEDED(doc->get_parseError(error.Out())) && error) {
      error->get_reason(reason.Out());
      error->get_line(&line);
    }
    FAIL() << "not well-formed XML (" << Hex(static_cast<unsigned long>(hr)) << "), line " << line << ": "
           << Narrow(reason.Text());
  }

  std::vector<std::string> found;
  CollectElements(doc.Get(), &found);
  EXPECT_EQ(ExpectedManifestElements(), found);
}

// What Windows' loader makes of it: an activation context from the file's
// manifest resource, asked for the run level and the supported systems.
// An activation context made from the file's manifest resource, as
// Windows' loader makes one when the program starts: INVALID_HANDLE_VALUE
// when Windows refuses it (a dependency it cannot find, say).
HANDLE ContextOf(const std::string& file) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &path[0], MAX_PATH));
  ACTCTXW request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  return CreateActCtxW(&request);
}

TEST_F(Manifest, WindowsReadsRequireAdministratorAndTheSupportedSystems) {
  HANDLE context = ContextOf(path_);
  ASSERT_NE(INVALID_HANDLE_VALUE, context) << "no activation context, error " << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T size = 0;
  EXPECT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &size))
      << "error " << GetLastError();
  EXPECT_EQ(ACTCTX_RUN_LEVEL_REQUIRE_ADMIN, level.RunLevel);
  EXPECT_EQ(0u, level.UiAccess);

  // The layout of Windows 10's headers: each element also carries the
  // highest version tested, which the manifest does not give.
  struct Element {
    GUID id;
    ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
    ULONGLONG maxVersionTested;
  };
  struct Compatibility {
    DWORD count;
    Element elements[16];
  } compatibility = {};
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, &compatibility,
                           sizeof compatibility, &size))
      << "error " << GetLastError();
  ReleaseActCtx(context);
  ASSERT_EQ(offsetof(Compatibility, elements) + compatibility.count * sizeof(Element), size) << "layout";
  std::vector<std::string> ids;
  for (DWORD i = 0; i < compatibility.count; ++i) {
    wchar_t text[40] = {};
    StringFromGUID2(compatibility.elements[i].id, text, 40);
    bool os = compatibility.elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
    ids.push_back(Narrow(text) + (os ? "" : " (not an OS)"));
  }
  std::vector<std::string> expected;
  for (const wchar_t* id : kSupportedOs) expected.push_back(Narrow(id));
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  for (std::string& id : ids) std::transform(id.begin(), id.end(), id.begin(), lower);
  EXPECT_EQ(expected, ids);
}

// The window settings and the dependency as Windows reads them: the DPI
// declarations by their names, and Common Controls 6 found among the
// system's side-by-side assemblies, for the architecture of the process
// that asks ("*"): amd64 for a 64-bit one, x86 for a 32-bit one. Windows
// refuses a context whose dependency it cannot find, and a program with it
// would not start.
TEST_F(Manifest, WindowsReadsTheDpiSettingsAndFindsCommonControls6) {
  HANDLE context = ContextOf(path_);
  ASSERT_NE(INVALID_HANDLE_VALUE, context) << "no activation context, error " << GetLastError();
  struct Setting {
    const wchar_t* ns;
    const wchar_t* name;
    const char* value;
  } settings[] = {
      {kSettings2005, L"dpiAware", kDpiAware},
      {kSettings2016, L"dpiAwareness", kDpiAwareness},
  };
  for (const Setting& setting : settings) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, setting.ns, setting.name, value, 64, &written))
        << Narrow(setting.name) << ": error " << GetLastError();
    EXPECT_EQ(setting.value, Narrow(value)) << Narrow(setting.name);
  }

  // Both answers carry their strings behind the structure: asked for the
  // size first.
  auto query = [context](DWORD* index, ULONG what, std::vector<BYTE>* out) {
    SIZE_T size = 0;
    QueryActCtxW(0, context, index, what, nullptr, 0, &size);
    out->assign(size, 0);
    return size != 0 && QueryActCtxW(0, context, index, what, out->data(), out->size(), &size);
  };
  std::vector<BYTE> buffer;
  ASSERT_TRUE(query(nullptr, ActivationContextDetailedInformation, &buffer)) << "error " << GetLastError();
  // The program's own assembly is the first; its one dependency the second.
  ASSERT_EQ(2u, reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data())->ulAssemblyCount);
  DWORD index = 2;
  ASSERT_TRUE(query(&index, AssemblyDetailedInformationInActivationContext, &buffer)) << "error " << GetLastError();
  ReleaseActCtx(context);
  const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
  std::wstring identity(assembly->lpAssemblyEncodedAssemblyIdentity,
                        assembly->ulEncodedAssemblyIdentityLength / sizeof(wchar_t));
  std::string manifest = Narrow(std::wstring(assembly->lpAssemblyManifestPath,
                                             assembly->ulManifestPathLength / sizeof(wchar_t)));
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::transform(manifest.begin(), manifest.end(), manifest.begin(), lower);
  EXPECT_EQ(0u, identity.find(L"Microsoft.Windows.Common-Controls,")) << Narrow(identity);
  EXPECT_NE(std::wstring::npos, identity.find(L"version=\"6.")) << Narrow(identity);
  const std::string arch = sizeof(void*) == 8 ? "amd64_" : "x86_";
  EXPECT_NE(std::string::npos, manifest.find("\\" + arch + "microsoft.windows.common-controls_6595b64144ccf1df_6."))
      << manifest;
}

// This test program carries the same manifest (it links the resources), and
// Windows made it what the manifest asks: it is per-monitor aware (Wine 8
// keeps no second kind apart from the first: its awareness context reads
// as per-monitor either way), and the class "Button" that its dialogs ask for is
// Common Controls 6's, its window procedure in comctl32 loaded from the
// side-by-side folder; without the dependency it is user32's own.
TEST(ManifestInEffect, PerMonitorAwareAndCommonControls6Buttons) {
  DPI_AWARENESS_CONTEXT awareness = GetThreadDpiAwarenessContext();
  EXPECT_EQ(DPI_AWARENESS_PER_MONITOR_AWARE, GetAwarenessFromDpiAwarenessContext(awareness));
  WNDCLASSEXW button = {};
  button.cbSize = sizeof button;
  ASSERT_TRUE(GetClassInfoExW(nullptr, L"Button", &button)) << "error " << GetLastError();
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(button.lpfnWndProc), &module));
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  std::string file = Narrow(path);
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::transform(file.begin(), file.end(), file.begin(), lower);
  EXPECT_NE(std::string::npos, file.find("\\winsxs\\")) << file;
  EXPECT_NE(std::string::npos, file.find("microsoft.windows.common-controls_6595b64144ccf1df_6.")) << file;
  EXPECT_NE(std::string::npos, file.find("\\comctl32.dll")) << file;
}

// This test program carries the same manifest (it links the resources), so
// it asked for administrator rights as well: it runs, and with a full
// administrator token. Wine has no UAC and gives every process one, asked for
// or not; on Windows the program would have come through the prompt.
TEST(Elevation, AProgramAskingForAdministratorRunsElevated) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation = {};
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  EXPECT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size));
  CloseHandle(token);
  EXPECT_NE(0u, elevation.TokenIsElevated);
  EXPECT_NE(TokenElevationTypeLimited, type);
}

// ---------------------------------------------------------------------------
// Nothing else in the file, and everything Chinese.

struct Entry {
  WORD type, name, lang;
  bool operator<(const Entry& o) const {
    return std::tie(type, name, lang) < std::tie(o.type, o.name, o.lang);
  }
  bool operator==(const Entry& o) const { return type == o.type && name == o.name && lang == o.lang; }
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{type " << e.type << ", name " << e.name << ", language " << Hex(e.lang) << "}";
}

struct Inventory {
  std::set<Entry> entries;
  std::vector<std::string> namedOnes;  // resources with string types or names
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD lang, LONG_PTR param) {
  reinterpret_cast<Inventory*>(param)->entries.insert(
      {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type)), static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), lang});
  return TRUE;
}
BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  if (!IS_INTRESOURCE(name)) {
    reinterpret_cast<Inventory*>(param)->namedOnes.push_back("a resource with a string name");
    return TRUE;
  }
  EnumResourceLanguagesW(module, type, name, OnLanguage, param);
  return TRUE;
}
BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
  if (!IS_INTRESOURCE(type)) {
    reinterpret_cast<Inventory*>(param)->namedOnes.push_back("a resource type with a string name");
    return TRUE;
  }
  EnumResourceNamesW(module, type, OnName, param);
  return TRUE;
}

TEST_F(ResourceFile, HoldsOnlyTheProgramsResourcesAllInChinese) {
  std::vector<BYTE> group = Resource(MAKEINTRESOURCEW(kRtGroupIcon), MAKEINTRESOURCEW(128));
  ASSERT_EQ(sizeof(GroupIconDir) + sizeof(GroupIconEntry), group.size()) << "icon group 128";
  GroupIconEntry icon;
  std::memcpy(&icon, group.data() + sizeof(GroupIconDir), sizeof icon);

  const std::set<Entry> expected = {
      {kRtIcon, icon.id, kLang},  // the group's one image
      {kRtDialog, 100, kLang},    // About box
      {kRtDialog, 102, kLang},    // confirmation dialog
      {kRtString, 7, kLang},      // the block of string 101
      {kRtGroupIcon, 128, kLang},
      {kRtVersion, 1, kLang},
      {kRtManifest, 1, kLang},    // the application manifest
  };
  Inventory found;
  EnumResourceTypesW(module_, OnType, reinterpret_cast<LONG_PTR>(&found));
  EXPECT_EQ(std::vector<std::string>(), found.namedOnes);
  EXPECT_EQ(std::vector<Entry>(expected.begin(), expected.end()),
            std::vector<Entry>(found.entries.begin(), found.entries.end()));
}

}  // namespace
