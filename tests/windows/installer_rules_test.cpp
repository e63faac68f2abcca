// The installer's arithmetic and path rules, and the install record's value
// search, checked without a window: the required-size text, the progress
// bar's width, which entries are copied, bounded path joining, the
// Shift-JIS-aware walk over parent directories and the record's enumeration.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../../installer/install_rules.h"
#include "../../launcher/install_record.h"

namespace {

std::wstring FromCodePage(UINT codePage, const std::string& bytes)
{
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return wide;
}

std::string ToCodePage(UINT codePage, const std::wstring& wide)
{
    const int length = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.c_str(), -1, bytes.data(), length, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length) - 1);
    return bytes;
}

TEST(InstallerRules, RequiredSizeText)
{
    struct Case {
        std::uint64_t total;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {0, L"  0.0"},
        {97'279, L"  0.0"},
        {97'280, L"  0.1"},
        {972'800, L"  1.0"},
        {52'428'800, L" 53.8"},
        {999'999'999, L"1027.9"},
        // Beyond 32 bits the count is still true (5 GiB is 55,188 steps).
        {5ull << 30, L"5518.8"},
    };
    for (const Case& c : cases) {
        char text[512];
        FormatRequiredSize(c.total, text, sizeof text);
        const std::wstring expected = std::wstring(L"インストールに必用な容量 = ") + c.shown + L" M byte";
        EXPECT_EQ(FromCodePage(932, text), expected) << "total " << c.total;
    }
}

TEST(InstallerRules, ProgressBarWidth)
{
    struct Case {
        LONG controlWidth;
        std::uint64_t copied, total;
        LONG width;
    };
    const Case cases[] = {
        // Below 65,536 bytes in all: every byte counts.
        {102, 0, 1000, 0},
        {102, 500, 1000, 50},
        {102, 999, 1000, 99},
        {102, 1000, 1000, 100},
        {102, 65'535, 65'535, 100},
        // From 65,536 on, both counts in units of 65,536 bytes.
        {102, 65'535, 65'536, 0},
        {102, 65'535, 200'000, 0},
        {102, 65'536, 200'000, 33},
        {102, 131'071, 200'000, 33},
        {102, 131'072, 200'000, 66},
        {102, 196'608, 200'000, 100},
        {102, 200'000, 200'000, 100},
        {354, 3'000'000, 5'000'000, 352 * (3'000'000 >> 16) / (5'000'000 >> 16)},
        // Products that would not fit 32 bits, and totals beyond 4 GiB.
        {1000, 4'000'000'000ull, 4'294'967'295ull, 998 * 61035ull / 65535},
        {102, 5ull << 29, 5ull << 30, 50},
        // A total of 0, or a count past the total (the source grew after it
        // was measured): a full bar, never wider than the frame's inside.
        {102, 0, 0, 100},
        {102, 70'000, 0, 100},
        {102, 2'000'000, 1'000'000, 100},
        // A control too narrow for any bar.
        {2, 10, 20, 0},
        {0, 10, 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBarWidth(c.controlWidth, c.copied, c.total), c.width)
            << "control " << c.controlWidth << ", " << c.copied << " of " << c.total;
}

TEST(InstallerRules, CopyableEntries)
{
    const DWORD copyable[] = {0, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL,
                              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL};
    const DWORD passedOver[] = {FILE_ATTRIBUTE_DIRECTORY,  FILE_ATTRIBUTE_HIDDEN,
                                FILE_ATTRIBUTE_SYSTEM,     FILE_ATTRIBUTE_TEMPORARY,
                                FILE_ATTRIBUTE_COMPRESSED, FILE_ATTRIBUTE_OFFLINE,
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0x80000000u};
    for (DWORD a : copyable) EXPECT_TRUE(IsCopyableEntry(a)) << std::hex << a;
    for (DWORD a : passedOver) EXPECT_FALSE(IsCopyableEntry(a)) << std::hex << a;
}

TEST(InstallerRules, JoinPathNeverOverruns)
{
    char path[kPathSize];
    EXPECT_TRUE(JoinPath(path, sizeof path, "C:\\GAME", "KEL.DAT"));
    EXPECT_STREQ(path, "C:\\GAME\\KEL.DAT");

    // 250 + 1 + 8 characters and the terminator fill the buffer exactly.
    const std::string dir250(250, 'd');
    EXPECT_TRUE(JoinPath(path, sizeof path, dir250.c_str(), "KEL.DAT1"));
    EXPECT_EQ(std::strlen(path), 259u);
    const std::string dir251(251, 'd');
    path[0] = 'x';
    EXPECT_FALSE(JoinPath(path, sizeof path, dir251.c_str(), "KEL.DAT1"));
    EXPECT_STREQ(path, "");

    // The longest install directory still leaves room for the engine.
    const std::string longest(kMaxInstallDirLength, 'd');
    EXPECT_TRUE(JoinPath(path, sizeof path, longest.c_str(), "KEL.EXE"));
    const std::string tooLong(kMaxInstallDirLength + 1, 'd');
    EXPECT_FALSE(JoinPath(path, sizeof path, tooLong.c_str(), "KEL.EXE"));

    // The copy and the removal join UTF-16 paths, counted in UTF-16 units
    // (an emoji takes two).
    wchar_t wide[kPathSize];
    EXPECT_TRUE(JoinPath(wide, kPathSize, L"C:\\GAME", L"\U0001F3AE.DAT"));
    EXPECT_EQ(std::wstring(wide), L"C:\\GAME\\\U0001F3AE.DAT");
    const std::wstring wide251(251, L'd');
    EXPECT_TRUE(JoinPath(wide, kPathSize, wide251.c_str(), L"\u8AAC\u660E\u66F8.TXT"));  // 259 units
    EXPECT_EQ(std::wcslen(wide), 259u);
    EXPECT_FALSE(JoinPath(wide, kPathSize, wide251.c_str(), L"\U0001F3AE\U0001F3AE.TXT"));  // 6 characters, 8 units
    EXPECT_STREQ(wide, L"");
}

std::vector<std::wstring> ParentsOf(const std::wstring& fullPath, UINT codePage)
{
    const std::string bytes = ToCodePage(codePage, fullPath);
    std::vector<std::wstring> parents;
    ForEachParentDirectory(bytes.c_str(), codePage,
                           [&](const char* parent) { parents.push_back(FromCodePage(codePage, parent)); });
    return parents;
}

TEST(InstallerRules, ParentDirectories)
{
    using Parents = std::vector<std::wstring>;
    EXPECT_EQ(ParentsOf(L"C:\\Program Files\\Takro\\M42\\FERN", 1252),
              (Parents{L"C:\\Program Files", L"C:\\Program Files\\Takro", L"C:\\Program Files\\Takro\\M42"}));
    EXPECT_EQ(ParentsOf(L"C:\\Games\\X\\", 1252), (Parents{L"C:\\Games", L"C:\\Games\\X"}));
    EXPECT_EQ(ParentsOf(L"C:\\", 1252), Parents{});
    EXPECT_EQ(ParentsOf(L"C:\\GAME", 1252), Parents{});

    // ソ is 83 5C and 表 is 95 5C in Shift-JIS: their second bytes are not
    // separators.
    EXPECT_EQ(ParentsOf(L"C:\\ゲーム\\ソフト表示", 932), (Parents{L"C:\\ゲーム"}));
    EXPECT_EQ(ParentsOf(L"C:\\ゲーム\\ソフト表示\\表", 932),
              (Parents{L"C:\\ゲーム", L"C:\\ゲーム\\ソフト表示"}));
    EXPECT_EQ(ParentsOf(L"C:\\表\\ソ", 932), (Parents{L"C:\\表"}));
}

// ---- The install record's value search, with a stand-in registry ----------

struct FakeValue {
    std::wstring name;
    std::vector<BYTE> data;  // REG_SZ data, UTF-16
    LONG result;             // what the enumeration call reports for it
};

std::vector<FakeValue> g_fakeValues;
LONG g_fakeFailure = ERROR_SUCCESS;  // when set, every call fails with it
DWORD g_fakeCalls = 0;

LONG WINAPI FakeEnumValue(HKEY, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                          LPDWORD dataSize)
{
    ++g_fakeCalls;
    if (g_fakeFailure != ERROR_SUCCESS) return g_fakeFailure;
    if (index >= g_fakeValues.size()) return ERROR_NO_MORE_ITEMS;
    const FakeValue& value = g_fakeValues[index];
    EXPECT_EQ(*nameSize, 32u);
    EXPECT_EQ(*dataSize, 520u);
    lstrcpynW(name, value.name.c_str(), static_cast<int>(*nameSize));
    *type = REG_SZ;
    std::memcpy(data, value.data.data(), std::min<std::size_t>(value.data.size(), *dataSize));
    *dataSize = static_cast<DWORD>(value.data.size());
    return value.result;
}

// A string's data as the registry keeps it: UTF-16, terminator counted
// unless `terminated` is false.
std::vector<BYTE> Utf16(const std::wstring& text, bool terminated = true)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

struct SearchCase {
    const char* what;
    std::vector<FakeValue> values;
    bool found;
    std::string dir;
};

TEST(InstallRecordSearch, Values)
{
    const SearchCase cases[] = {
        {"among others", {{L"Other", Utf16(L"x"), 0}, {L"InstallDir", Utf16(L"C:\\GAME"), 0}}, true, "C:\\GAME"},
        {"only others", {{L"Other", Utf16(L"C:\\X"), 0}, {L"InstallDirs", Utf16(L"C:\\Y"), 0}}, false, ""},
        {"lower case", {{L"installdir", Utf16(L"C:\\GAME"), 0}}, false, ""},
        {"after a failing call",
         {{L"LongName", Utf16(L"x"), ERROR_MORE_DATA}, {L"InstallDir", Utf16(L"D:\\M42"), 0}},
         true,
         "D:\\M42"},
        {"data longer than the buffer",
         {{L"InstallDir", Utf16(std::wstring(300, L'a')), ERROR_MORE_DATA}},
         false,
         ""},
        {"260 characters, no terminator", {{L"InstallDir", Utf16(std::wstring(260, L'a'), false), 0}}, false, ""},
        {"short, no terminator", {{L"InstallDir", Utf16(L"C:\\DW", false), 0}}, true, "C:\\DW"},
        {"an odd number of bytes", {{L"InstallDir", {'C', 0, ':', 0, '\\', 0, 'D'}, 0}}, false, ""},
        {"259 characters and terminator",
         {{L"InstallDir", Utf16(std::wstring(259, L'b')), 0}},
         true,
         std::string(259, 'b')},
    };
    for (const SearchCase& c : cases) {
        g_fakeValues = c.values;
        g_fakeFailure = ERROR_SUCCESS;
        char dir[kInstallDirSize];
        std::memset(dir, 'z', sizeof dir);
        EXPECT_EQ(FindInstallDirValue(nullptr, dir, FakeEnumValue), c.found) << c.what;
        EXPECT_EQ(std::string(dir), c.dir) << c.what;
    }
}

TEST(InstallRecordSearch, EnumerationThatKeepsFailingEnds)
{
    g_fakeFailure = ERROR_ACCESS_DENIED;
    g_fakeCalls = 0;
    char dir[kInstallDirSize];
    EXPECT_FALSE(FindInstallDirValue(nullptr, dir, FakeEnumValue));
    EXPECT_EQ(g_fakeCalls, kMaxRecordValues);
    EXPECT_STREQ(dir, "");
    g_fakeFailure = ERROR_SUCCESS;
}

}  // namespace
