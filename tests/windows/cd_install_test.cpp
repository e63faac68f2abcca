// The demo CD as a player meets it: the image mounted and mapped as a CD-ROM
// drive, M42.EXE started from the drive's root with the root as its current
// directory (as autorun starts it), an installation into the proposed
// directory, Play from the install directory, a second start that shows the
// installed state, and the uninstallation; on a Japanese system (code page
// 932) and on a Western one (1252), where the CD's Japanese file name must
// still be copied and removed under its own name. Then the same CD as a
// script meets it: M42.EXE /install DIR [/quiet] and /uninstall /quiet
// started from the script's own directory, one row for each outcome.
//
// tests/cd/run.sh mounts the image, maps the drive and names it in M42_CD_DRIVE
// ("D:"); without that variable these tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

// What scripts/make-cd.sh puts in the image's root, sorted as Entries sorts.
const std::vector<std::wstring> kCdRootEntries = {
    L".HIDDEN.DAT", L"AUTORUN.INF", L"EMPTY.DAT",  L"FONT.DAT",   L"KEL.DAT",  L"KEL.EXE",    L"M42.EXE",
    L"MOVIE",       L"README.TXT",  L"SCENE01.DAT", L"SCRIPT.TXT", L"SOUND.DAT", L"説明書.TXT"};
// The plain files among them: the hidden file and the folder stay behind.
const std::vector<std::wstring> kCopied = {L"AUTORUN.INF", L"EMPTY.DAT",   L"FONT.DAT",   L"KEL.DAT",
                                           L"KEL.EXE",     L"M42.EXE",     L"README.TXT", L"SCENE01.DAT",
                                           L"SCRIPT.TXT",  L"SOUND.DAT",   L"説明書.TXT"};

// The CD drive's root ("D:\"), or empty when no CD is mapped for this run.
std::wstring CdRoot()
{
    wchar_t drive[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"M42_CD_DRIVE", drive, 16);
    if (length == 0 || length >= 16) return {};
    std::wstring root = drive;
    if (root.back() != L'\\') root += L'\\';
    return root;
}

// The directory that the destination dialog proposes: the Windows drive and
// the default install subpath.
std::wstring DefaultInstallDirectory()
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows, 2) + L"\\Program Files\\Takro\\M42\\FERN";
}

// Where two contents first differ (the shorter one's size when one is a
// prefix of the other); npos when they are the same.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    if (a == b) return std::string::npos;
    const size_t common = std::min(a.size(), b.size());
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
}

class CdImage : public InstallerTest {
protected:
    void SetUp() override
    {
        root_ = CdRoot();
        if (root_.empty())
            GTEST_SKIP() << "no CD drive for this run (M42_CD_DRIVE is not set): tests/cd/run.sh mounts the image";
        InstallerTest::SetUp();
        driver::DeleteTree(DefaultInstallDirectory());  // left by an earlier run in this prefix
    }
    void TearDown() override
    {
        if (root_.empty()) return;
        driver::DeleteTree(DefaultInstallDirectory());
        InstallerTest::TearDown();
    }

    driver::LaunchOptions FromTheCd(const char* locale = driver::kCodePage932) const
    {
        driver::LaunchOptions options;
        options.startIn = root_;
        options.locale = locale;
        return options;
    }

    std::wstring root_;
};

TEST_F(CdImage, DriveIsAReadOnlyCdRomWithTheDemoFiles)
{
    EXPECT_EQ(GetDriveTypeW(root_.c_str()), static_cast<UINT>(DRIVE_CDROM));
    ASSERT_EQ(Entries(root_), kCdRootEntries);

    // Every file on the medium is read-only; the hidden one is hidden too.
    for (const std::wstring& name : kCdRootEntries) {
        const DWORD attributes = Attributes(root_ + name);
        if (name == L"MOVIE") {
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            continue;
        }
        EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << driver::Narrow(name);
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, name == L".HIDDEN.DAT") << driver::Narrow(name);
    }
    EXPECT_FALSE(driver::WriteFileBytes(root_ + L"NEW.DAT", "x")) << "a file was made on the CD";
}

// The whole flow, once for each code page (the parameter is LC_ALL).
class CdImageFlow : public CdImage, public ::testing::WithParamInterface<const char*> {};

TEST_P(CdImageFlow, InstallPlayFromInstallDirectoryAndUninstall)
{
    const std::wstring dest = DefaultInstallDirectory();
    {
        // Autorun's start: the launcher from the root, nothing installed.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(Text(Item(select, 401)), dest) << driver::Escaped(Text(Item(select, 401)));

        // Install into the proposed directory as it stands.
        Click(Item(select, 400));
        HWND question = ExpectBox(launcher, ConfirmationText(dest), MB_YESNO | MB_ICONQUESTION, select);
        ASSERT_NE(question, nullptr);
        driver::Answer(question, IDYES);
        HWND copy = WaitForCopyDialog(launcher, 60000);
        ASSERT_NE(copy, nullptr);
        AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy, 60000), IDOK);
        EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel)) << driver::Escaped(Text(Item(main, 200)));

        // Every plain file of the CD, byte for byte, and writable although
        // it was read-only on the CD.
        EXPECT_EQ(Entries(dest), kCopied);
        for (const std::wstring& name : kCopied) {
            const auto original = driver::ReadFileBytes(root_ + name);
            const auto copy = driver::ReadFileBytes(dest + L"\\" + name);
            ASSERT_TRUE(original && copy) << driver::Narrow(name);
            EXPECT_EQ(original->size(), FileSize(root_ + name)) << driver::Narrow(name) << " read short from the CD";
            EXPECT_EQ(FirstDifference(*original, *copy), std::string::npos)
                << driver::Narrow(name) << ": the copy differs from the CD at this offset";
            EXPECT_EQ(Attributes(dest + L"\\" + name) & FILE_ATTRIBUTE_READONLY, 0u) << driver::Narrow(name);
        }
        EXPECT_EQ(FileSize(root_ + L"KEL.DAT"), 3u * 1024 * 1024 + 123);
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);

        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
    {
        // A second start from the CD shows the installed state; Play starts
        // the engine from the install directory in the CD's root.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Item(main, 200)), kUninstallLabel) << driver::Escaped(Text(Item(main, 200)));
        Click(Item(main, 100));
        const auto record = launcher.WaitForEngineRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->modulePath, dest + L"\\KEL.EXE") << driver::Escaped(record->modulePath);
        EXPECT_EQ(record->commandLine, L"KEL Velmora");
        EXPECT_EQ(record->currentDirectory, root_) << driver::Escaped(record->currentDirectory);
        EXPECT_EQ(record->ansiCodePage, std::string(GetParam()) == driver::kCodePage932 ? 932u : 1252u);
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
    {
        // Uninstall: the copies, the install directory and the record's
        // value go; the parent directory stays.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        UninstallAndExpectGone(launcher, main, dest);
        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
}

std::string CodePageName(const char* locale)
{
    return std::string(locale) == driver::kCodePage932 ? "CodePage932" : "CodePage1252";
}

INSTANTIATE_TEST_SUITE_P(CodePages, CdImageFlow, ::testing::Values(driver::kCodePage932, driver::kCodePage1252),
                         [](const ::testing::TestParamInfo<const char*>& info) { return CodePageName(info.param); });

// ---- Unattended: M42.EXE /install DIR [/quiet], /uninstall /quiet ----------
//
// A script starts D:\M42.EXE from a directory of its own; the CD stays the
// source. Each row gives what a script meets: the exit code, the text on
// standard error (with /quiet) or in a message box (without), what is left
// on disk, the record and the entry.

// The unattended installs go below this new directory, a space in its name.
const std::wstring kUnattendedParent = L"C:\\M42 Unattended";
const std::wstring kUnattendedDir = kUnattendedParent + L"\\FERN";
// An install that the record holds already, for the row that meets it.
const std::wstring kRecordedDir = kUnattendedParent + L"\\RECORDED";
// Drives that tests/cd/run.sh maps: X: 1 MiB; W: large enough for the CD,
// until the test fills it.
const std::wstring kSmallDriveDir = L"X:\\FERN";
const std::wstring kFullDriveRoot = L"W:\\";
const std::wstring kFullDriveDir = L"W:\\FERN";

// What holds before the command runs.
enum class Before {
    kNothing,
    kDirectoryExists,    // the directory named, with a file in it
    kRecordReadOnly,     // the record's key may be read but not written
    kInstalled,          // the record names kRecordedDir
    kSmallDrive,         // X: is mapped
    kFullDrive,          // W: has room for the check but not for the copies
};

struct UnattendedCase {
    const char* name;
    std::vector<std::wstring> arguments;  // after M42.EXE
    Before before;
    int exitCode;
    int exitCodeOn1252;         // where code page 1252 gives another outcome; 0: the same
    std::wstring installedIn;   // where it installs, relative to the start directory or full; empty: nowhere
};

void PrintTo(const UnattendedCase& row, std::ostream* out) { *out << row.name; }

constexpr int kInstalled = 1;

const std::vector<UnattendedCase> kUnattendedCases = {
    {"Done", {L"/install", kUnattendedDir, L"/quiet"}, Before::kNothing, 1, 0, kUnattendedDir},
    {"DoneWithWindows", {L"/install", kUnattendedDir}, Before::kNothing, 1, 0, kUnattendedDir},
    {"DoneInProposedDirectory", {L"/install", L"/quiet"}, Before::kNothing, 1, 0, DefaultInstallDirectory()},
    {"RelativeDirectory", {L"/install", L"Games\\FERN", L"/quiet"}, Before::kNothing, 1, 0, L"Games\\FERN"},
    {"JapaneseDirectory", {L"/install", kUnattendedParent + L"\\ゲーム", L"/quiet"}, Before::kNothing, 1, 13,
     kUnattendedParent + L"\\ゲーム"},
    {"DirectoryExists", {L"/install", kUnattendedDir, L"/quiet"}, Before::kDirectoryExists, 18, 0, {}},
    {"DirectoryExistsWithWindows", {L"/install", kUnattendedDir}, Before::kDirectoryExists, 18, 0, {}},
    {"TooLong", {L"/install", kUnattendedParent + L"\\" + std::wstring(240, L'a'), L"/quiet"}, Before::kNothing, 14, 0,
     {}},
    {"SmallDriveNotEnoughSpace", {L"/install", kSmallDriveDir, L"/quiet"}, Before::kSmallDrive, 17, 0, {}},
    {"SmallDriveFullDuringCopy", {L"/install", kFullDriveDir, L"/quiet"}, Before::kFullDrive, 20, 0, {}},
    {"RecordNotWritable", {L"/install", kUnattendedDir, L"/quiet"}, Before::kRecordReadOnly, 9, 0, {}},
    {"UnknownOption", {L"/install", kUnattendedDir, L"/quiet", L"/bogus"}, Before::kNothing, 6, 0, {}},
    {"AlreadyInstalled", {L"/install", kUnattendedDir, L"/quiet"}, Before::kInstalled, 7, 0, {}},
    {"UninstallWhenNotInstalled", {L"/uninstall", L"/quiet"}, Before::kNothing, 8, 0, {}},
};

// The text that each outcome says; none for the removal.
const std::map<int, std::wstring> kOutcomeTexts = {
    {1, kInstallFinished}, {2, L""},           {6, kUnknownCommandLine},  {7, kAlreadyInstalled},
    {8, kNotInstalled},    {9, kRecordNotWritable}, {13, kDirectoryNotRepresentable},
    {14, kPathTooLong},    {17, kNotEnoughSpace},   {18, kAlreadyExists}, {20, kInstallFailed}};

// Every file and folder below `dir` (its path relative to `dir`, and the
// file's size; -1 for a folder), so that a run can be seen to have left a
// place as it was.
using Listing = std::map<std::wstring, int64_t>;

void ListInto(const std::wstring& dir, const std::wstring& prefix, Listing& listing)
{
    for (const std::wstring& name : Entries(dir)) {
        const std::wstring path = dir + L"\\" + name;
        if (Attributes(path) & FILE_ATTRIBUTE_DIRECTORY) {
            listing[prefix + name] = -1;
            ListInto(path, prefix + name + L"\\", listing);
        } else {
            listing[prefix + name] = static_cast<int64_t>(FileSize(path));
        }
    }
}

std::string Describe(const Listing& listing)
{
    std::string text;
    for (const auto& [path, size] : listing) text += " " + driver::Escaped(path) + "=" + std::to_string(size);
    return text.empty() ? " (nothing)" : text;
}

// What a script's run shows on the places it may touch: the parent of the
// unattended installs, the proposed directory, the start directory, the two
// small drives.
Listing PlacesListing(const std::wstring& startDir)
{
    Listing listing;
    const std::wstring places[] = {kUnattendedParent, DefaultInstallDirectory(), startDir, L"X:", L"W:"};
    for (const std::wstring& place : places) {
        if (Exists(place)) listing[place] = -1;
        ListInto(place, place + L"\\", listing);
    }
    return listing;
}

// The sum of the sizes of the entries in the CD's root (what the launcher
// measures as the source), and the room its plain files take on a drive
// whose allocation unit is `unit`: each rounded up to whole units.
struct CdSizes {
    uint64_t total = 0;
    uint64_t roundedCopies = 0;
};

CdSizes MeasureCd(const std::wstring& root, uint64_t unit)
{
    CdSizes sizes;
    for (const std::wstring& name : kCdRootEntries) sizes.total += FileSize(root + name);
    for (const std::wstring& name : kCopied) sizes.roundedCopies += (FileSize(root + name) + unit - 1) / unit * unit;
    return sizes;
}

// Fills W: so that its free space, in whole allocation units, is at least
// the CD's total (the launcher's check passes) and less than its copies
// take: the disk becomes full during the copy. False, with a failure, when
// the drive or the CD does not allow that.
bool FillFullDrive(const std::wstring& cdRoot)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceW(kFullDriveRoot.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        ADD_FAILURE() << "no drive W: (tests/cd/run.sh maps it)";
        return false;
    }
    const uint64_t unit = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    const CdSizes cd = MeasureCd(cdRoot, unit);
    const uint64_t wanted = (cd.total + unit - 1) / unit * unit;
    const uint64_t free = freeClusters * unit;
    if (wanted >= cd.roundedCopies || free < wanted) {
        ADD_FAILURE() << "W: (" << free << " bytes free, unit " << unit << ") cannot be left with room for "
                      << cd.total << " bytes but not for " << cd.roundedCopies;
        return false;
    }
    if (!driver::WriteFileBytes(kFullDriveRoot + L"FILLER.DAT", std::string(free - wanted, 'f'))) {
        ADD_FAILURE() << "cannot fill W:";
        return false;
    }
    ULARGE_INTEGER available{};
    GetDiskFreeSpaceExW(kFullDriveRoot.c_str(), &available, nullptr, nullptr);
    EXPECT_EQ(available.QuadPart, wanted) << "W: is not left with the room it was filled for";
    return available.QuadPart == wanted;
}

class CdUnattended : public CdImage,
                     public ::testing::WithParamInterface<std::tuple<const char*, UnattendedCase>> {
protected:
    void TearDown() override
    {
        if (root_.empty()) return;
        driver::DeleteTree(kUnattendedParent);
        ClearSmallDrive();
        driver::DeleteTree(kFullDriveDir);
        DeleteFileW((kFullDriveRoot + L"FILLER.DAT").c_str());
        CdImage::TearDown();
    }

    // The prepared state of `before`; false, with a failure or a skip, when
    // it cannot be made.
    bool Prepare(Before before)
    {
        switch (before) {
        case Before::kNothing:
            return true;
        case Before::kDirectoryExists:
            CreateDirectoryW(kUnattendedParent.c_str(), nullptr);
            return CreateDirectoryW(kUnattendedDir.c_str(), nullptr) &&
                   driver::WriteFileBytes(kUnattendedDir + L"\\SAVE.DAT", "a player's save");
        case Before::kRecordReadOnly:
            return MakeRecordReadOnly();
        case Before::kInstalled:
            CreateDirectoryW(kUnattendedParent.c_str(), nullptr);
            return MakeRecordedInstall(kRecordedDir, true);
        case Before::kSmallDrive:
            if (!SmallDriveReady()) ADD_FAILURE() << "no 1 MiB drive X: (tests/cd/run.sh maps it as root)";
            return SmallDriveReady();
        case Before::kFullDrive:
            return FillFullDrive(root_);
        }
        return false;
    }

    // Runs `program` (in `folder`) with `arguments` from `startDir` as a
    // script would, answering the message box that a run without /quiet
    // shows; checks the exit code, the text it gives and that /quiet shows
    // no window.
    void RunAsScript(const std::wstring& folder, const std::vector<std::wstring>& arguments,
                     const std::wstring& startDir, int exitCode)
    {
        const bool quiet = std::find(arguments.begin(), arguments.end(), L"/quiet") != arguments.end();
        const std::wstring text = kOutcomeTexts.at(exitCode);
        driver::TempFolder captured;
        driver::LaunchOptions options;
        options.startIn = folder;
        options.currentDirectory = startDir;
        options.locale = std::get<0>(GetParam());
        options.arguments = arguments;
        options.standardErrorFile = captured.File(L"stderr.txt");
        driver::Launcher launcher(options);

        std::optional<DWORD> exited;
        if (quiet) {
            // Watched until it ends: no window of it may become visible.
            bool windowSeen = false;
            const std::wstring program = folder + (folder.back() == L'\\' ? L"" : L"\\") + L"M42.EXE";
            exited = driver::PollFor(
                120000,
                [&] {
                    for (DWORD id : driver::ProcessesWithImage(program))
                        if (!driver::TopLevelWindows(id).empty()) windowSeen = true;
                    return launcher.WaitForExit(0);
                },
                10);
            EXPECT_FALSE(windowSeen) << "a window was shown with /quiet";
        } else {
            HWND copy = exitCode == kInstalled ? WaitForCopyDialog(launcher, 60000) : nullptr;
            if (exitCode == kInstalled) {
                EXPECT_NE(copy, nullptr) << "no copy dialog";
            }
            AnswerAndWait(ExpectBox(launcher, text, MB_OK | MB_ICONINFORMATION, copy, 60000), IDOK);
            exited = launcher.WaitForExit(60000);
        }
        ASSERT_TRUE(exited.has_value()) << "it did not end";
        EXPECT_EQ(*exited, static_cast<DWORD>(exitCode));
        // The message's text as UTF-8 with a line end, only with /quiet.
        const std::string expected = quiet && !text.empty() ? driver::Narrow(text) + "\n" : "";
        EXPECT_EQ(launcher.StandardError().value_or("(none)"), expected);
    }
};

TEST_P(CdUnattended, ExitCodeTextDiskRecordAndEntry)
{
    const UnattendedCase& row = std::get<1>(GetParam());
    const bool on1252 = std::string(std::get<0>(GetParam())) == driver::kCodePage1252;
    const int exitCode = on1252 && row.exitCodeOn1252 != 0 ? row.exitCodeOn1252 : row.exitCode;
    ASSERT_TRUE(Prepare(row.before));

    // The script's own directory, in which a relative DIR is meant.
    driver::TempFolder startDir;
    const Listing before = PlacesListing(startDir.Path());
    const std::optional<std::wstring> recordBefore = ReadRecordStringW(L"InstallDir");
    ASSERT_NO_FATAL_FAILURE(RunAsScript(root_, row.arguments, startDir.Path(), exitCode));

    if (exitCode != kInstalled) {
        // Nothing made, nothing changed: an existing directory keeps its
        // file, the record what it held, and there is no entry.
        EXPECT_EQ(PlacesListing(startDir.Path()), before) << "before:" << Describe(before)
                                                          << "\nafter:" << Describe(PlacesListing(startDir.Path()));
        if (row.before == Before::kDirectoryExists) {
            EXPECT_EQ(driver::ReadFileBytes(kUnattendedDir + L"\\SAVE.DAT").value_or(""), "a player's save");
        }
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), recordBefore);
        EXPECT_FALSE(EntryKeyExists());
        return;
    }

    // Every plain file of the CD, byte for byte, the record and the entry.
    const std::wstring dest =
        row.installedIn[1] == L':' ? row.installedIn : startDir.Path() + L"\\" + row.installedIn;
    EXPECT_EQ(Entries(dest), kCopied);
    for (const std::wstring& name : kCopied) {
        const auto original = driver::ReadFileBytes(root_ + name);
        const auto copy = driver::ReadFileBytes(dest + L"\\" + name);
        ASSERT_TRUE(original && copy) << driver::Narrow(name);
        EXPECT_EQ(FirstDifference(*original, *copy), std::string::npos)
            << driver::Narrow(name) << ": the copy differs from the CD at this offset";
    }
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
    EXPECT_EQ(ReadEntryString(L"InstallLocation"), dest);
    const std::wstring quietUninstall = L"\"" + dest + L"\\M42.EXE\" /uninstall /quiet";
    EXPECT_EQ(ReadEntryString(L"QuietUninstallString"), quietUninstall);

    // The entry's quiet uninstall, run from the script's directory, removes
    // the directory, the record's value and the entry, and says nothing.
    ASSERT_NO_FATAL_FAILURE(RunAsScript(dest, {L"/uninstall", L"/quiet"}, startDir.Path(), 2));
    EXPECT_TRUE(WaitUntil([&] { return !Exists(dest); }, 10000)) << "left:" << Describe([&] {
        Listing left;
        ListInto(dest, L"", left);
        return left;
    }());
    EXPECT_TRUE(Exists(dest.substr(0, dest.rfind(L'\\')))) << "the parent went too";
    EXPECT_FALSE(ReadRecordStringW(L"InstallDir").has_value());
    EXPECT_FALSE(EntryKeyExists());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CdUnattended,
    ::testing::Combine(::testing::Values(driver::kCodePage932, driver::kCodePage1252),
                       ::testing::ValuesIn(kUnattendedCases)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, UnattendedCase>>& info) {
        return CodePageName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace installer_test
