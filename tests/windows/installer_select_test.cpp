// The destination dialog on the real M42.EXE: its template, its texts, every
// refusal of an install attempt with its exact message, the confirmation,
// Enter, Esc and Stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

// ---- The templates, read from M42.EXE's resources ------------------------------

struct ControlTemplate {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    std::wstring className;
    std::wstring text;
};

struct DialogTemplate {
    DWORD style, exStyle;
    short x, y, cx, cy;
    bool hasMenu, hasClass;
    std::wstring title;
    std::vector<ControlTemplate> controls;
};

// A name or ordinal field of a template: 0 (none), 0xFFFF and an ordinal,
// or a zero-terminated UTF-16 string.
std::wstring ReadNameOrOrdinal(const WORD*& p, bool* present = nullptr)
{
    if (present) *present = *p != 0;
    if (*p == 0x0000) {
        ++p;
        return {};
    }
    if (*p == 0xFFFF) {
        const WORD ordinal = p[1];
        p += 2;
        static const wchar_t* const kClasses[] = {L"BUTTON", L"EDIT", L"STATIC"};
        if (ordinal >= 0x80 && ordinal <= 0x82) return kClasses[ordinal - 0x80];
        return L"#" + std::to_wstring(ordinal);
    }
    std::wstring text(reinterpret_cast<const wchar_t*>(p));
    p += text.size() + 1;
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

std::wstring ReadString(const WORD*& p)
{
    std::wstring text(reinterpret_cast<const wchar_t*>(p));
    p += text.size() + 1;
    return text;
}

std::optional<DialogTemplate> LoadDialogTemplate(const wchar_t* name)
{
    HMODULE module = LoadLibraryExW(driver::LauncherProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return std::nullopt;
    HRSRC resource = FindResourceW(module, name, MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (resource == nullptr) return std::nullopt;
    const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    DialogTemplate dialog{};
    const auto* header = reinterpret_cast<const DLGTEMPLATE*>(base);
    dialog.style = header->style;
    dialog.exStyle = header->dwExtendedStyle;
    dialog.x = header->x, dialog.y = header->y, dialog.cx = header->cx, dialog.cy = header->cy;
    const WORD* p = reinterpret_cast<const WORD*>(header + 1);
    ReadNameOrOrdinal(p, &dialog.hasMenu);
    ReadNameOrOrdinal(p, &dialog.hasClass);
    dialog.title = ReadString(p);
    for (int i = 0; i < header->cdit; ++i) {
        const auto aligned = (reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t{3};
        const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(aligned);
        ControlTemplate control{item->style, item->x, item->y, item->cx, item->cy, item->id, {}, {}};
        p = reinterpret_cast<const WORD*>(item + 1);
        control.className = ReadNameOrOrdinal(p);
        if (*p == 0xFFFF) p += 2; else control.text = ReadString(p);
        const WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        dialog.controls.push_back(control);
    }
    FreeLibrary(module);
    return dialog;
}

void ExpectTemplate(const wchar_t* name, short x, short y, short cx, short cy,
                    const std::vector<ControlTemplate>& expected)
{
    const auto dialog = LoadDialogTemplate(name);
    ASSERT_TRUE(dialog.has_value()) << driver::Narrow(name);
    EXPECT_EQ(dialog->style, 0x90440084u);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ((std::vector<short>{dialog->x, dialog->y, dialog->cx, dialog->cy}),
              (std::vector<short>{x, y, cx, cy}));
    EXPECT_FALSE(dialog->hasMenu);
    EXPECT_FALSE(dialog->hasClass);
    EXPECT_EQ(dialog->title, L"");
    ASSERT_EQ(dialog->controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ControlTemplate& got = dialog->controls[i];
        const ControlTemplate& want = expected[i];
        EXPECT_EQ(got.id, want.id) << "control " << i;
        EXPECT_EQ(got.className, want.className) << "control " << i;
        EXPECT_EQ(got.style, want.style) << "control " << i;
        EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<short>{want.x, want.y, want.cx, want.cy}))
            << "control " << i;
        EXPECT_EQ(got.text, want.text) << "control " << i << ": " << driver::Escaped(got.text);
    }
}

TEST(InstallerTemplates, DestinationAndCopyDialogs)
{
    ExpectTemplate(L"DLG_SELECT", 18, 14, 184, 81,
                   {{0x50810000, 8, 40, 168, 10, 401, L"EDIT", L""},
                    {0x50010001, 8, 58, 80, 16, 400, L"BUTTON", L"インストール開始(&G)"},
                    {0x50010000, 96, 58, 80, 16, 402, L"BUTTON", L"中止(&S)"},
                    {0x50020000, 8, 8, 168, 8, 0xFFFF, L"STATIC", L"インストールディレクトリを指定してください"},
                    {0x50020000, 8, 24, 168, 8, 500, L"STATIC", L""}});
    ExpectTemplate(L"DLG_INST", 27, 51, 192, 72,
                   {{0x50010000, 64, 48, 64, 16, 402, L"BUTTON", L"中止(&S)"},
                    {0x50020001, 64, 8, 64, 8, 0xFFFF, L"STATIC", L"インストール中"},
                    {0x50000007, 288, 108, 160, 12, 0xFFFF, L"STATIC", L""},
                    {0x50000004, 8, 24, 176, 16, 600, L"STATIC", L""}});
}

// ---- The dialog at work ----------------------------------------------------------

class DestinationDialog : public InstallerTest {};

// Each attempt that the dialog refuses shows its message and leaves the
// dialog open for the next one; nothing is installed.
TEST_F(DestinationDialog, RefusesEachBadChoiceWithItsMessage)
{
    driver::Launcher launcher;  // M42.EXE and KEL.EXE: more than 1 MiB in all
    const std::wstring root = launcher.Root().Path();
    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    HWND edit = Item(select, 401);
    ASSERT_TRUE(driver::WriteFileBytes(root + L"\\File", "not a directory"));

    struct Case {
        std::wstring typed;
        std::wstring refusal;
        std::wstring confirmedAs;  // the confirmation comes first, answered Yes
    };
    std::vector<Case> cases = {
        {L"", kSpecifyDirectory, L""},
        {L"\\\\server\\share\\M42", kNetworkDrive, L""},
        {root, kAlreadyExists, root},
        // A trailing backslash: the directory is made as a parent first, so
        // it then exists.
        {root + L"\\Trail\\X\\", kAlreadyExists, root + L"\\Trail\\X\\"},
        // A parent that is a file: no directory can be made below it.
        {root + L"\\File\\Game", kCannotCreate, root + L"\\File\\Game"},
        // Too long to be read whole, too long for the engine's path behind it.
        {L"C:\\" + std::wstring(300, L'a'), kPathTooLong, L""},
        {root + L"\\" + std::wstring(251 - root.size(), L'b'), kPathTooLong, L""},
    };
    if (GetDriveTypeW(L"Q:\\") == DRIVE_NO_ROOT_DIR)
        cases.push_back({L"Q:\\M42", kDriveRefused, L""});
    else
        ADD_FAILURE() << "drive Q: is mapped in this prefix; the drive test needs a letter without a volume";
    if (SmallDriveReady())
        cases.push_back({L"X:\\M42", kNotEnoughSpace, L""});
    else
        std::printf("note: no small drive X: (not root?), the free-space refusal is not checked\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(driver::Escaped(c.typed));
        SetText(edit, c.typed);
        Click(Item(select, 400));
        if (!c.confirmedAs.empty())
            AnswerAndWait(ExpectBox(launcher, ConfirmationText(c.confirmedAs), MB_YESNO | MB_ICONQUESTION, select), IDYES);
        AnswerAndWait(ExpectBox(launcher, c.refusal, MB_OK | MB_ICONINFORMATION, select), IDOK);
        EXPECT_TRUE(IsWindowVisible(select));
    }
    EXPECT_TRUE(Exists(root + L"\\Trail\\X"));
    EXPECT_FALSE(Exists(L"X:\\M42"));

    // The longest directory that still leaves room for "\KEL.EXE" passes the
    // length check (and is then only asked about; the box is too wide for
    // the screen to tell its icon).
    const std::wstring longest = root + L"\\" + std::wstring(250 - root.size(), L'c');
    SetText(edit, longest);
    Click(Item(select, 400));
    HWND asked = WaitForBoxWithText(launcher, ConfirmationText(longest));
    EXPECT_NE(asked, nullptr) << "no confirmation for the longest directory";
    AnswerAndWait(asked, IDNO);

    // No: the dialog stays, the field keeps its text, nothing is made.
    const std::wstring declined = root + L"\\Declined\\Game";
    SetText(edit, declined);
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, ConfirmationText(declined), MB_YESNO | MB_ICONQUESTION, select), IDNO);
    launcher.WaitForIdle();
    EXPECT_TRUE(IsWindowVisible(select));
    EXPECT_EQ(Text(edit), declined);
    EXPECT_FALSE(Exists(root + L"\\Declined"));

    // A relative name resolves against the source folder.
    SetText(edit, L"Games");
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, ConfirmationText(launcher.SourceFolder() + L"\\Games"),
                            MB_YESNO | MB_ICONQUESTION, select),
                  IDNO);

    // A drive root is refused when it is created, with either creation
    // message: which error the root gives is the platform's (Wine: it exists).
    SetText(edit, L"C:\\");
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, ConfirmationText(L"C:\\"), MB_YESNO | MB_ICONQUESTION, select), IDYES);
    HWND box = WaitForBoxWithText(launcher, kAlreadyExists, 5000);
    if (box == nullptr) box = ExpectBox(launcher, kCannotCreate, MB_OK | MB_ICONINFORMATION, select);
    AnswerAndWait(box, IDOK);

    // Enter runs an attempt; Esc does nothing.
    SetText(edit, L"");
    driver::PostKey(edit, VK_RETURN);
    AnswerAndWait(ExpectBox(launcher, kSpecifyDirectory, MB_OK | MB_ICONINFORMATION, select), IDOK);
    driver::PostKey(edit, VK_ESCAPE);
    driver::PostCommand(select, IDCANCEL);
    Sleep(500);
    launcher.WaitForIdle();
    EXPECT_TRUE(IsWindowVisible(select));
    EXPECT_TRUE(OpenBoxTexts(launcher).empty());

    // Stop ends the dialog; nothing is installed.
    Click(Item(select, 402));
    EXPECT_TRUE(WaitUntilGone(select));
    launcher.WaitForIdle();
    EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
    EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    EXPECT_EQ(Entries(root), (std::vector<std::wstring>{L"CD", L"File", L"Trail"}));
}

// A source of 4 GiB or more is measured whole: its size is shown truly, and
// a drive that cannot hold it is refused (a 32-bit count would have wrapped
// to under 1 MiB and let the 1 MiB drive pass).
TEST_F(DestinationDialog, SourceOf4GiBOrMore)
{
    if (!SmallDriveReady()) GTEST_SKIP() << "no small drive X: (the tests are not run as root)";
    driver::LaunchOptions options;
    options.withEngine = false;
    driver::Launcher launcher(options);
    const uint64_t huge = (4ull << 30) + 1;
    ASSERT_TRUE(MakeLargeFile(launcher.SourceFolder() + L"\\HUGE.DAT", huge));
    const uint64_t total = FileSize(launcher.SourceFolder() + L"\\M42.EXE") + huge;
    ASSERT_LT(static_cast<uint32_t>(total), 1u << 20);

    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(Text(Item(select, 500)), RequiredSizeText(total)) << driver::Escaped(Text(Item(select, 500)));
    SetText(Item(select, 401), L"X:\\M42");
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, kNotEnoughSpace, MB_OK | MB_ICONINFORMATION, select), IDOK);
    Click(Item(select, 402));
    EXPECT_TRUE(WaitUntilGone(select));
    EXPECT_FALSE(Exists(L"X:\\M42"));
}

// Under code page 1252 the dialog and its messages read the same.
TEST_F(DestinationDialog, JapaneseTextsOnCodePage1252)
{
    driver::LaunchOptions options;
    options.locale = driver::kCodePage1252;
    options.withEngine = false;
    options.files = {{L"DATA.DAT", Bytes(97'280 * 25 - static_cast<std::size_t>(FileSize(driver::LauncherProgram())), 9)}};
    driver::Launcher launcher(options);
    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(Text(Item(select, 500)), L"インストールに必用な容量 =   2.5 M byte");
    EXPECT_EQ(Text(Item(select, 400)), L"インストール開始(&G)");
    EXPECT_EQ(Text(Item(select, 402)), L"中止(&S)");
    SetText(Item(select, 401), L"");
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, kSpecifyDirectory, MB_OK | MB_ICONINFORMATION, select), IDOK);
    const std::wstring dest = launcher.Root().File(L"Game");
    SetText(Item(select, 401), dest);
    Click(Item(select, 400));
    AnswerAndWait(ExpectBox(launcher, ConfirmationText(dest), MB_YESNO | MB_ICONQUESTION, select), IDNO);
    Click(Item(select, 402));
    EXPECT_TRUE(WaitUntilGone(select));
}

}  // namespace
}  // namespace installer_test
