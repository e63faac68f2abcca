// The copy dialog on the real M42.EXE: each of its endings, the confirmed
// abort (also while the copy ends under the open question), and the
// progress bar as it stands on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

constexpr uint32_t kGreen = 0x00FF00;

class CopyDialog : public InstallerTest {};

// Holds a file open without sharing, as another program might.
struct HeldFile {
    explicit HeldFile(const std::wstring& path)
        : handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
};

uint64_t SizeOfEntries(const std::wstring& dir)
{
    uint64_t total = 0;
    for (const std::wstring& name : Entries(dir)) total += FileSize(dir + L"\\" + name);
    return total;
}

// Checks the progress bar against a bar `width` pixels wide: its middle row
// green from the second pixel on, and the control's own colour (that of its
// first pixel, part of the frame that the bar leaves alone) after it; the top
// and bottom rows, the frame, in the control's colour all along. Pixels that
// a message box of the launcher covers are passed over. Wine shows what a
// window drew a moment later, so the check waits for that first.
void ExpectBar(driver::Launcher& launcher, HWND copyDialog, LONG width)
{
    Sleep(300);
    const RECT bar = driver::ClientRectOnScreen(Item(copyDialog, 600));
    std::vector<RECT> covers;
    for (HWND box : OpenBoxes(launcher)) covers.push_back(driver::WindowRect(box));
    const driver::ScreenPixels pixels = driver::CaptureScreen(bar);
    ASSERT_GT(pixels.width, 10);
    ASSERT_GT(pixels.height, 2);
    const int middle = pixels.height / 2;
    const uint32_t control = pixels.At(0, middle);
    EXPECT_NE(control, kGreen) << "the bar covers the control's frame";
    // Checks one row from x = 1 on against `expected(x)`, reporting the first
    // pixel that differs; returns how many pixels were not covered.
    const auto checkRow = [&](int y, const char* what, auto expected) {
        int checked = 0, wrong = 0;
        for (int x = 1; x < pixels.width; ++x) {
            const POINT point{bar.left + x, bar.top + y};
            bool covered = false;
            for (const RECT& r : covers) covered = covered || PtInRect(&r, point);
            if (covered) continue;
            ++checked;
            if (pixels.At(x, y) == expected(x) || wrong++ > 0) continue;
            ADD_FAILURE() << what << " row " << y << ", x " << x << " of a bar " << width << " wide: "
                          << std::hex << pixels.At(x, y) << " for " << expected(x);
        }
        EXPECT_EQ(wrong, 0) << what << " row: pixels that differ";
        return checked;
    };
    const int checked = checkRow(middle, "middle", [&](int x) {
        const bool inBar = x < 1 + width && x < pixels.width - 1;
        return inBar ? kGreen : control;
    });
    EXPECT_GT(checked, 0);
    checkRow(0, "top", [&](int) { return control; });
    checkRow(pixels.height - 1, "bottom", [&](int) { return control; });
}

// The launcher's copy dialog, shown or not; null when there is none.
HWND HiddenCopyDialog(driver::Launcher& launcher)
{
    struct Search {
        DWORD processId;
        HWND found;
    } search{launcher.ProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            if (processId != s->processId || GetDlgItem(window, 600) == nullptr) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Nothing copyable (the launcher itself made hidden, a folder, a hidden and
// a system file): the copy ends at once, and the empty install directory is
// removed again while its new parent stays.
TEST_F(CopyDialog, NothingToCopy)
{
    driver::LaunchOptions options;
    options.withEngine = false;
    options.files = {{L"HIDDEN.DAT", Bytes(100, 1)}, {L"SYSTEM.DAT", Bytes(100, 2)}, {L"SUB\\A.DAT", Bytes(100, 3)}};
    driver::Launcher launcher(options);
    const std::wstring source = launcher.SourceFolder();
    SetFileAttributesW((source + L"\\M42.EXE").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((source + L"\\HIDDEN.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((source + L"\\SYSTEM.DAT").c_str(), FILE_ATTRIBUTE_SYSTEM);
    const std::wstring dest = launcher.Root().File(L"Inst\\Game");

    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(ConfirmDirectory(launcher, select, dest, dest));
    // The copy dialog reports before it is shown: it is found, hidden, by its
    // bar, and the report must be its own.
    ASSERT_NE(WaitForBoxWithText(launcher, kNoFiles), nullptr) << "no report";
    HWND copy = HiddenCopyDialog(launcher);
    ASSERT_NE(copy, nullptr) << "no copy dialog";
    HWND report = ExpectBox(launcher, kNoFiles, MB_OK | MB_ICONINFORMATION, copy);
    ASSERT_NE(report, nullptr);
    AnswerAndWait(report, IDOK);
    ExpectTakenBack(main, dest);
}

// A source file that another program holds without sharing cannot be
// opened: the copy fails, and what was copied goes again. The bar, read
// from the screen under the failure report, shows the bytes copied before.
TEST_F(CopyDialog, SourceFileThatCannotBeOpened)
{
    driver::LaunchOptions options;
    options.withEngine = false;
    options.files = {{L"A.DAT", Bytes(300'000, 4)}, {L"LOCKED.DAT", Bytes(10'000, 5)}};
    driver::Launcher launcher(options);
    const std::wstring source = launcher.SourceFolder();
    // Counted in the total, never copied: 8 MiB make the bar move slowly.
    ASSERT_TRUE(MakeLargeFile(source + L"\\PAD.DAT", 8u << 20));
    SetFileAttributesW((source + L"\\PAD.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const uint64_t total = FileSize(source + L"\\M42.EXE") + 300'000 + 10'000 + (8u << 20);
    HeldFile held(source + L"\\LOCKED.DAT");
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    const std::wstring dest = launcher.Root().File(L"Inst\\Game");

    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    HWND copy = ChooseDirectory(launcher, select, dest, dest);
    ASSERT_NE(copy, nullptr);
    HWND report = ExpectBox(launcher, kInstallFailed, MB_OK | MB_ICONINFORMATION, copy);
    ASSERT_NE(report, nullptr);

    const uint64_t copied = SizeOfEntries(dest);
    const RECT bar = driver::ClientRectOnScreen(Item(copy, 600));
    const LONG inner = bar.right - bar.left - 2;
    ExpectBar(launcher, copy, static_cast<LONG>(inner * (copied >> 16) / (total >> 16)));

    AnswerAndWait(report, IDOK);
    ExpectTakenBack(main, dest);
    ExpectCopyReleased(launcher, {source + L"\\A.DAT"});
}

// A write that fails on a full drive. The source grows after the
// destination dialog measured it (so the free-space test passed), by a file
// larger than the drive, so the write fails in that file whichever comes
// first; the bar then fills its frame and stops there.
TEST_F(CopyDialog, WriteFailsOnFullDrive)
{
    if (!SmallDriveReady()) GTEST_SKIP() << "no small drive X: (the tests are not run as root)";
    ClearSmallDrive();
    driver::LaunchOptions options;
    options.withEngine = false;  // M42.EXE alone fits the 1 MiB drive
    driver::Launcher launcher(options);
    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    const std::wstring grown = launcher.SourceFolder() + L"\\GROWN.DAT";
    ASSERT_TRUE(driver::WriteFileBytes(grown, Bytes(1'500'000, 6)));

    HWND copy = ChooseDirectory(launcher, select, L"X:\\M42", L"X:\\M42");
    ASSERT_NE(copy, nullptr);
    HWND report = ExpectBox(launcher, kInstallFailed, MB_OK | MB_ICONINFORMATION, copy);
    ASSERT_NE(report, nullptr);
    const RECT bar = driver::ClientRectOnScreen(Item(copy, 600));
    if (SizeOfEntries(L"X:\\M42") >= FileSize(launcher.SourceFolder() + L"\\M42.EXE"))
        ExpectBar(launcher, copy, bar.right - bar.left - 2);
    AnswerAndWait(report, IDOK);
    ExpectTakenBack(main, L"X:\\M42");
    ExpectCopyReleased(launcher, {grown});
    ClearSmallDrive();
}

// A write that the full drive takes only in part: Wine then hands back the
// bytes it wrote, not an error. The source passes the free-space test byte
// for byte (M42.EXE and DATA.DAT together are exactly the free space), but
// the drive keeps each file in whole pages, so the two need one page more
// than it has, and the last block of the file copied last does not fit. The
// copy fails: the failure report, and nothing stays on the drive.
TEST_F(CopyDialog, WriteCutShortOnFullDrive)
{
    if (!SmallDriveReady()) GTEST_SKIP() << "no small drive X: (the tests are not run as root)";
    ClearSmallDrive();
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"X:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    const uint64_t page = uint64_t{sectorsPerCluster} * bytesPerSector;
    const uint64_t freeBytes = page * freeClusters;
    const auto launcherBytes = driver::ReadFileBytes(driver::LauncherProgram());
    ASSERT_TRUE(launcherBytes.has_value());

    // Bytes a file's pages hold beyond its own, and its last block's size.
    const auto waste = [page](uint64_t size) { return (page - size % page) % page; };
    const auto lastBlock = [](uint64_t size) { return size % 65536 == 0 ? uint64_t{65536} : size % 65536; };
    // With the two files `less` bytes short of the free space, the file
    // copied last finds room for `waste(other) - less` bytes fewer than it
    // has (when that is more than 0): whether that cuts its last block
    // part-way, so that the write of that block is taken only in part.
    const auto cutInLastBlock = [&](uint64_t last, uint64_t other, uint64_t less) {
        return waste(other) > less && lastBlock(last) > waste(other) - less;
    };
    // DATA.DAT takes the free space beside M42.EXE, or a few bytes less, so
    // that either file, copied last, has its last block cut. A launcher whose
    // last block lies within one page cannot be cut part-way; its copy in the
    // source folder then carries a few bytes more behind its image, which
    // Windows does not load.
    uint64_t launcherSize = 0, dataSize = 0;
    for (uint64_t padding = 0; padding < 65536 && dataSize == 0; padding += 512) {
        launcherSize = launcherBytes->size() + padding;
        for (uint64_t less = 0; less < page && dataSize == 0 && launcherSize < freeBytes; ++less) {
            const uint64_t size = freeBytes - launcherSize - less;
            if (cutInLastBlock(size, launcherSize, less) && cutInLastBlock(launcherSize, size, less)) dataSize = size;
        }
    }
    ASSERT_NE(dataSize, 0u) << "no size of DATA.DAT cuts a last block beside M42.EXE of " << launcherBytes->size()
                            << " bytes or a little more";
    driver::TempFolder programFolder;
    std::string padded = *launcherBytes;
    padded.resize(static_cast<std::size_t>(launcherSize), '\0');
    ASSERT_TRUE(driver::WriteFileBytes(programFolder.File(L"M42.EXE"), padded));

    driver::LaunchOptions options;
    options.program = programFolder.File(L"M42.EXE");
    options.withEngine = false;
    options.files = {{L"DATA.DAT", Bytes(static_cast<std::size_t>(dataSize), 10)}};
    driver::Launcher launcher(options);
    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    HWND copy = ChooseDirectory(launcher, select, L"X:\\M42", L"X:\\M42");
    ASSERT_NE(copy, nullptr);
    HWND report = ExpectBox(launcher, kInstallFailed, MB_OK | MB_ICONINFORMATION, copy);
    ASSERT_NE(report, nullptr);
    // Both files were begun, and the drive could not hold the second whole.
    EXPECT_EQ(Entries(L"X:\\M42"), (std::vector<std::wstring>{L"DATA.DAT", L"M42.EXE"}));
    EXPECT_LT(SizeOfEntries(L"X:\\M42"), launcherSize + dataSize);
    AnswerAndWait(report, IDOK);
    ExpectTakenBack(main, L"X:\\M42");
    ExpectCopyReleased(launcher, {launcher.SourceFolder() + L"\\DATA.DAT"});
    ClearSmallDrive();
}

// An install directory of 200 characters. Its files install while every
// copy's path fits 259 characters; a file whose name makes its copy's path
// 260 characters long cannot be created there: the copy fails, what was
// copied goes again, and the file is let go.
TEST_F(CopyDialog, LongInstallDirectory)
{
    constexpr std::size_t kDirLength = 200;
    struct Case {
        const char* what;
        std::size_t longestPath;  // of a copy
        bool installs;
    };
    const Case cases[] = {
        {"the longest path fits", 259, true},
        {"one path too long", 260, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        const std::wstring longName = std::wstring(c.longestPath - kDirLength - 1 - 4, L'n') + L".DAT";
        driver::LaunchOptions options;
        options.withEngine = false;
        options.files = {{L"A.DAT", Bytes(100'000, 10)}, {longName, Bytes(70'000, 11)}};
        driver::Launcher launcher(options);
        const std::wstring source = launcher.SourceFolder();
        const std::wstring parent = launcher.Root().File(L"Games");
        const std::wstring dest = parent + L"\\" + std::wstring(kDirLength - parent.size() - 1, L'd');
        ASSERT_EQ((dest + L"\\" + longName).size(), c.longestPath);

        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        // The confirmation is too wide for the screen to tell its icon.
        SetText(Item(select, 401), dest);
        Click(Item(select, 400));
        HWND question = WaitForBoxWithText(launcher, ConfirmationText(dest));
        ASSERT_NE(question, nullptr) << "no confirmation";
        driver::Answer(question, IDYES);
        HWND copy = WaitForCopyDialog(launcher);
        ASSERT_NE(copy, nullptr);
        AnswerAndWait(ExpectBox(launcher, c.installs ? kInstallFinished : kInstallFailed,
                                MB_OK | MB_ICONINFORMATION, copy),
                      IDOK);
        EXPECT_TRUE(WaitUntilGone(copy));
        EXPECT_TRUE(WaitForText(Item(main, 200), c.installs ? kUninstallLabel : kInstallLabel));
        ExpectCopyReleased(launcher, {source + L"\\A.DAT", source + L"\\" + longName});

        if (c.installs) {
            std::vector<std::wstring> copied = {L"A.DAT", L"M42.EXE", longName};
            std::sort(copied.begin(), copied.end());
            EXPECT_EQ(Entries(dest), copied);
            const auto original = driver::ReadFileBytes(source + L"\\" + longName);
            const auto installed = driver::ReadFileBytes(dest + L"\\" + longName);
            EXPECT_TRUE(original && installed && *original == *installed) << "the copy under the long name differs";
            EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
            UninstallAndExpectGone(launcher, main, dest);
        } else {
            ExpectTakenBack(main, dest);
        }
    }
}

// A source large enough to click Stop in the middle of it.
constexpr uint64_t kLargeSource = 256u << 20;

// Stop answered No: the copy goes on. Stop answered Yes in the middle of a
// file (which no other program may open for writing meanwhile): the source
// is let go, the partial copy and the install directory go,
// the parent stays, and no further report is shown.
TEST_F(CopyDialog, AbortAnsweredNoThenYes)
{
    driver::LaunchOptions options;
    options.withEngine = false;
    driver::Launcher launcher(options);
    ASSERT_TRUE(MakeLargeFile(launcher.SourceFolder() + L"\\BIG.DAT", kLargeSource));
    const std::wstring dest = launcher.Root().File(L"Inst\\Game");
    const std::wstring big = dest + L"\\BIG.DAT";

    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    HWND copy = ChooseDirectory(launcher, select, dest, dest);
    ASSERT_NE(copy, nullptr);

    Click(Item(copy, 402));
    AnswerAndWait(ExpectBox(launcher, kAbortQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, copy), IDNO);
    const uint64_t before = FileSize(big);
    Sleep(300);
    EXPECT_GT(FileSize(big), before) << "the copy did not go on after No";

    Click(Item(copy, 402));
    HWND question = ExpectBox(launcher, kAbortQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, copy);
    ASSERT_NE(question, nullptr);
    const uint64_t partial = FileSize(big);
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, kLargeSource);
    // While it is copied, the source is shared for reading only: no other
    // program may change it under the copy.
    HANDLE writer = CreateFileW((launcher.SourceFolder() + L"\\BIG.DAT").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the source opens for writing during the copy";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    AnswerAndWait(question, IDYES);
    EXPECT_TRUE(WaitUntilGone(copy));
    ExpectCopyReleased(launcher, {launcher.SourceFolder() + L"\\BIG.DAT"});
    ExpectTakenBack(main, dest);
    EXPECT_TRUE(OpenBoxTexts(launcher).empty());
}

// Clicks Stop so that the click reaches the dialog's own message loop with
// the next step already waiting, which lets the copy go on under the
// question (a click that the copy's one-message pump takes opens the
// question inside a step, and the copy waits for the answer). With the
// launcher's thread held still, a harmless message and then the click are
// queued: wherever the thread stands, the pump takes the harmless message
// at most, and the click comes after the next step has been posted.
void ClickStopBetweenSteps(HWND copyDialog)
{
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(copyDialog, nullptr));
    ASSERT_NE(thread, nullptr);
    SuspendThread(thread);
    PostMessageW(copyDialog, WM_NULL, 0, 0);
    Click(Item(copyDialog, 402));
    ResumeThread(thread);
    CloseHandle(thread);
}

// The abort question left open: the copy goes on under it and ends, its
// report over the question. The answer given afterwards decides: Yes ends
// the dialog once more with 0 (the copy is taken back), No leaves the
// completed installation. For the failure, the file not yet begun is held
// by another program once the question is open, so its opening fails.
// Either ending lets go of the files and the search before the answer.
TEST_F(CopyDialog, QuestionLeftOpenWhileTheCopyEnds)
{
    struct Case {
        const char* what;
        bool fails;
        int answer;
        bool installed;
    };
    const Case cases[] = {
        {"completes, then Yes", false, IDYES, false},
        {"completes, then No", false, IDNO, true},
        {"fails, then Yes", true, IDYES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        driver::LaunchOptions options;
        options.withEngine = false;
        driver::Launcher launcher(options);
        const std::wstring big1 = launcher.SourceFolder() + L"\\BIG1.DAT";
        const std::wstring big2 = launcher.SourceFolder() + L"\\BIG2.DAT";
        ASSERT_TRUE(MakeLargeFile(big1, 24u << 20));
        ASSERT_TRUE(MakeLargeFile(big2, 24u << 20));
        const std::wstring dest = launcher.Root().File(L"Game");

        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        HWND copy = ChooseDirectory(launcher, select, dest, dest);
        ASSERT_NE(copy, nullptr);
        ClickStopBetweenSteps(copy);
        HWND question = ExpectBox(launcher, kAbortQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, copy);
        ASSERT_NE(question, nullptr);
        std::optional<HeldFile> held1, held2;
        if (c.fails) {
            held1.emplace(big1);
            held2.emplace(big2);
            ASSERT_TRUE(held1->handle != INVALID_HANDLE_VALUE || held2->handle != INVALID_HANDLE_VALUE);
        }

        const std::wstring& ending = c.fails ? kInstallFailed : kInstallFinished;
        AnswerAndWait(ExpectBox(launcher, ending, MB_OK | MB_ICONINFORMATION, copy), IDOK);
        EXPECT_TRUE(IsWindowVisible(question));
        held1.reset();
        held2.reset();
        ExpectCopyReleased(launcher, {big1, big2});
        AnswerAndWait(question, c.answer);
        EXPECT_TRUE(WaitUntilGone(copy));
        EXPECT_TRUE(WaitForText(Item(main, 200), c.installed ? kUninstallLabel : kInstallLabel));
        EXPECT_TRUE(WaitUntil([&] { return Exists(dest) == c.installed; }));
        EXPECT_EQ(ReadRecordValueA("InstallDir").has_value(), c.installed);
    }
}

}  // namespace
}  // namespace installer_test
