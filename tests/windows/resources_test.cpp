// The resources inside the built M42.EXE: the DLG_MAIN template byte for
// byte, the string table, the background picture, the icon, the version block
// and the application manifest.
#include "driver.h"

#include <picture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using driver::Escaped;

// Google Test cases that open the launcher as data and compare its resources with values written
// out here. A fixture loads the module before a test and frees it afterwards, and its helpers copy
// a resource's bytes or count the resources of a type. The dialog test walks such a copy with a
// small sequential reader, while the icon and manifest tests look at the bytes directly. The
// version test differs: it goes by the file's path through the version functions, not through the
// loaded module.
const std::wstring kTitle = L"ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール";

// M42.EXE loaded for its resources only.
class Resources : public testing::Test {
protected:
    void SetUp() override
    {
        // Loaded as data, the program runs none of its code, and the handle serves the resource
        // functions.
        module_ = LoadLibraryExW(driver::LauncherProgram().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp has failed, so the handle may still be
        // null here.
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // The bytes of resource `name` of type `type`; empty when missing.
    std::string Bytes(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const auto* data = static_cast<const char*>(LockResource(loaded));
        // The length is given because resource data may contain zero bytes. The copy stays valid
        // after the module is freed.
        return data == nullptr ? std::string() : std::string(data, SizeofResource(module_, found));
    }

    // How many resources of `type` there are.
    int Count(LPCWSTR type) const
    {
        int count = 0;
        // The callback must be a plain function pointer, so the lambda captures nothing and gets
        // the counter's address through the LONG_PTR argument. With no resource of the type the
        // callback does not run and the count stays 0.
        EnumResourceNamesW(
            module_, type, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) -> BOOL {
                ++*reinterpret_cast<int*>(counter);
                // TRUE keeps the enumeration going; FALSE would stop it after the first resource.
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&count));
        return count;
    }

    HMODULE module_ = nullptr;
};

// Reads a DLGTEMPLATE (not the extended form) and its items.
class TemplateReader {
public:
    // Keeps a reference, not a copy: the string must outlive the reader.
    explicit TemplateReader(const std::string& bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    // A read past the end returns 0 and clears ok_ for good without moving on. Callers can
    // therefore read a whole structure and ask Ok() once at the end.
    uint16_t Word()
    {
        if (at_ + 2 > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        uint16_t value;
        std::memcpy(&value, bytes_.data() + at_, 2);
        at_ += 2;
        return value;
    }
    uint32_t Dword() { return Word() | static_cast<uint32_t>(Word()) << 16; }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    // A string, or an ordinal written as "#n".
    std::wstring StringOrOrdinal()
    {
        const uint16_t first = Word();
        // A first word of 0xFFFF announces an ordinal in the next word: 0xFFFF, 0x0080 becomes
        // "#128".
        if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
        std::wstring text;
        // Stops at the terminating zero, or at a failed read. A first word of 0 gives an empty
        // string, which is also how a template says it has no menu or class of its own.
        for (uint16_t c = first; c != 0 && ok_; c = Word()) text.push_back(static_cast<wchar_t>(c));
        return text;
    }
    // Rounds the offset up to a multiple of 4, counted from the start of the template: 110 becomes
    // 112, and 112 stays.
    void AlignToDword() { at_ = (at_ + 3) & ~size_t{3}; }
    size_t Left() const { return bytes_.size() - at_; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One dialog item, its members in the order the template stores them; the expected rows below are
// filled in by that order.
struct Control {
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::wstring className, text;
};

TEST_F(Resources, MainDialogTemplateIsExactlyAsDrawnUp)
{
    const std::string bytes = Bytes(L"DLG_MAIN", MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_FALSE(bytes.empty());
    TemplateReader in(bytes);
    // An extended template starts with the word 1, a plain one with the low half of its style,
    // here 0x0084. A separate reader looks at it so that the real one still starts at offset 0.
    ASSERT_NE(in.Word(), 1) << "an extended template";
    TemplateReader reader(bytes);
    EXPECT_EQ(reader.Dword(), 0x90C80084u) << "style";
    EXPECT_EQ(reader.Dword(), 0u) << "extended style";
    const uint16_t count = reader.Word();
    EXPECT_EQ(count, 3);
    // The declarators are evaluated from left to right, so the four reads follow the template's
    // order.
    const int16_t x = reader.Short(), y = reader.Short(), cx = reader.Short(), cy = reader.Short();
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 14);
    EXPECT_EQ(cx, 232);
    EXPECT_EQ(cy, 160);
    EXPECT_EQ(reader.StringOrOrdinal(), L"") << "menu";
    EXPECT_EQ(reader.StringOrOrdinal(), L"") << "class";
    EXPECT_EQ(reader.StringOrOrdinal(), L"") << "title";
    // No DS_SETFONT, so no font entry follows.

    const Control expected[] = {
        {0x50010001, 0, 8, 136, 56, 16, 100, L"BUTTON", L"プレイ(&P)"},
        {0x50010000, 0, 72, 136, 88, 16, 200, L"BUTTON", L"インストール(&I)"},
        {0x50010000, 0, 168, 136, 56, 16, 300, L"BUTTON", L"終了(&X)"},
    };
    // A wrong count does not end the test, so the loop is bounded by both the template's count and
    // the three expected rows.
    for (int i = 0; i < count && i < 3; ++i) {
        SCOPED_TRACE(i);
        // Items start on 4-byte boundaries. With classes stored as ordinals, the second item ends
        // at offset 110 and the third starts at 112.
        reader.AlignToDword();
        Control got;
        got.style = reader.Dword();
        got.exStyle = reader.Dword();
        got.x = reader.Short();
        got.y = reader.Short();
        got.cx = reader.Short();
        got.cy = reader.Short();
        got.id = reader.Word();
        got.className = reader.StringOrOrdinal();
        if (got.className == L"#128") got.className = L"BUTTON";  // the button class's ordinal
        got.text = reader.StringOrOrdinal();
        // The size of the item's creation data; 0 means that nothing but padding lies before the
        // next item.
        const uint16_t extra = reader.Word();
        const Control& want = expected[i];
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, want.exStyle);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.id, want.id);
        // Window class names ignore case, so the comparison does too.
        EXPECT_EQ(_wcsicmp(got.className.c_str(), want.className.c_str()), 0) << Escaped(got.className);
        EXPECT_EQ(got.text, want.text) << Escaped(got.text);
        EXPECT_EQ(extra, 0);
    }
    EXPECT_TRUE(reader.Ok()) << "the template ends early";
}

TEST_F(Resources, StringTableHoldsTheThreeStrings)
{
    const struct {
        UINT id;
        std::wstring text;
    } expected[] = {{1, kTitle}, {2, L"\\Program Files\\Takro\\M42\\FERN"}, {3, L"."}};
    for (const auto& s : expected) {
        const wchar_t* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer into the resource itself and
        // returns the length. That text has no terminating zero, so the strings below are built
        // with the length.
        const int length = LoadStringW(module_, s.id, reinterpret_cast<LPWSTR>(&text), 0);
        ASSERT_GT(length, 0) << "string " << s.id;
        EXPECT_EQ(std::wstring(text, length), s.text) << "string " << s.id << ": " << Escaped(std::wstring(text, length));
    }
    // 81 bytes at most in Shift-JIS, as the title's buffer holds.
    const int sjisBytes = WideCharToMultiByte(932, 0, kTitle.c_str(), -1, nullptr, 0, nullptr, nullptr) - 1;
    // The conversion counts the terminating zero, hence the 1 taken off. The title's 25 characters
    // take two bytes each, 50 in all.
    EXPECT_LE(sjisBytes, 81);
}

TEST_F(Resources, BackgroundPictureIsTheBuiltOneAndSound)
{
    const std::string embedded = Bytes(L"BACKCG", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const auto built = driver::ReadFileBytes(driver::BuildProgram(M42_BACKCG_PATH));
    ASSERT_TRUE(built);
    // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes instead of dumping the
    // binary data.
    EXPECT_TRUE(embedded == *built) << "embedded " << embedded.size() << " bytes, built " << built->size();

    PictureResource picture{};
    ASSERT_EQ(ParsePictureResource(reinterpret_cast<const uint8_t*>(embedded.data()), embedded.size(), 0, &picture),
              PICTURE_OK);
    EXPECT_EQ(picture.picture.width % 4, 0u);
    EXPECT_EQ(picture.picture.width, 580u);
    EXPECT_EQ(picture.picture.height, 440u);
}

TEST_F(Resources, IconHasItsThreeSizes)
{
    EXPECT_EQ(Count(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), 1);
    const std::string group = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_GE(group.size(), 6u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(group.data());
    const int count = bytes[4] | bytes[5] << 8;
    // A 6-byte header, with the count in bytes 4 and 5, is followed by 14 bytes an image: three
    // images make 48 bytes. Checking this first keeps the loop's reads inside the data.
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::set<int> sizes;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + 6 + 14 * i;
        EXPECT_EQ(entry[0], entry[1]) << "square";
        EXPECT_EQ(entry[6] | entry[7] << 8, 32) << "bits per pixel";
        sizes.insert(entry[0]);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
    // The icon the system loads for the program is a real one.
    HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(1));
    // LoadIconW returns a shared icon, so it is not destroyed here.
    EXPECT_NE(icon, nullptr);
}

TEST_F(Resources, VersionBlockDescribesTheLauncher)
{
    const std::wstring path = driver::LauncherProgram();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    const struct {
        const wchar_t* name;
        std::wstring value;
    } expected[] = {
        {L"CompanyName", L"Takro"},
        {L"FileDescription", kTitle},
        {L"FileVersion", L"1.00"},
        {L"InternalName", L"Install"},
        {L"OriginalFilename", L"M42.EXE"},
        {L"ProductVersion", L"1.00"},
    };
    for (const auto& field : expected) {
        // The block's key is the language, 0411 for Japanese, followed by the code page, 04B0 for
        // Unicode (1200).
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041104B0\\") + field.name;
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << Escaped(field.name);
        // The value points into the block and its length may count the terminating zero; wcsnlen
        // drops that without reading beyond the length.
        const std::wstring got(value, wcsnlen(value, length));
        EXPECT_EQ(got, field.value) << Escaped(field.name) << ": " << Escaped(got);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major and the low word the minor version: 0x00010000 is 1.0, in line
    // with the "1.00" strings.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(Resources, ManifestRunsAsInvokerOnWindows7To11WithoutDpiAwareness)
{
    EXPECT_EQ(Count(MAKEINTRESOURCEW(24) /* RT_MANIFEST */), 1) << "exactly one manifest";
    const std::string manifest = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_FALSE(manifest.empty());
    const char* const required[] = {
        "level=\"asInvoker\"",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
        ">false</dpiAware>",
    };
    // A plain text search, not XML parsing: quotes and spacing in the manifest must match these
    // strings exactly.
    for (const char* text : required) EXPECT_NE(manifest.find(text), std::string::npos) << text;
    // dpiAwareness is a separate, newer setting that overrides dpiAware on systems that know it,
    // so its mere presence would undo the false above.
    EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos);
}

}  // namespace
