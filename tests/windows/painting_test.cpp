// The main dialog's client area shows the background picture, decoded and
// coloured through its palette, centred: read back from the screen.
#include "driver.h"
#include "resource.h"

#include <picture.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The picture as M42.EXE carries it, decoded top-down into 0x00RRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> colours;
    uint32_t At(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};

Picture LoadLauncherPicture()
{
    Picture picture;
    HMODULE module = LoadLibraryExW(driver::LauncherProgram().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return picture;
    HRSRC found = FindResourceW(module, L"BACKCG", MAKEINTRESOURCEW(10));
    const auto* data = found ? static_cast<const uint8_t*>(LockResource(LoadResource(module, found))) : nullptr;
    PictureResource resource{};
    if (data != nullptr && ParsePictureResource(data, SizeofResource(module, found), 0, &resource) == PICTURE_OK) {
        picture.width = static_cast<int>(resource.picture.width);
        picture.height = static_cast<int>(resource.picture.height);
        std::vector<uint8_t> indices(static_cast<size_t>(picture.width) * picture.height);
        DrawRle(indices.data(), resource.block, picture.width);
        for (uint8_t index : indices) {
            const uint8_t* bgr = resource.palette + 3 * index;
            picture.colours.push_back(uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0]);
        }
    }
    FreeLibrary(module);
    return picture;
}

// Where a client area of cw x ch takes the picture from: the source origin of
// a bottom-up DIB counts rows from the bottom, so the first row shown is
// height - ys - ch counted from the top.
struct Offset {
    int x;
    int top;
};
Offset ExpectedOffset(const Picture& picture, int cw, int ch)
{
    const int xs = (picture.width - cw) / 2;
    const int ys = (picture.height - ch) / 2;
    return {xs, picture.height - ys - ch};
}

// Counts the client pixels (outside the buttons) that differ from the
// picture taken at `offset`.
int Mismatches(const driver::ScreenPixels& shown, const Picture& picture, Offset offset,
               const std::vector<RECT>& skip, std::string* first)
{
    int count = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const POINT p{x, y};
            bool covered = false;
            for (const RECT& r : skip) covered = covered || PtInRect(&r, p);
            if (covered) continue;
            const int px = offset.x + x, py = offset.top + y;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const uint32_t want = picture.At(px, py);
            if (shown.At(x, y) == want) continue;
            if (count++ == 0 && first != nullptr) {
                char text[128];
                std::snprintf(text, sizeof text, "first at client (%d, %d): shown %06X, picture (%d, %d) is %06X", x,
                              y, shown.At(x, y), px, py, want);
                *first = text;
            }
        }
    }
    return count;
}

class Painting : public testing::Test {
protected:
    void SetUp() override
    {
        picture_ = LoadLauncherPicture();
        ASSERT_GT(picture_.width, 0) << "cannot read BACKCG from M42.EXE";
        launcher_ = std::make_unique<driver::Launcher>();
        dialog_ = launcher_->WaitForMainDialog();
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override { launcher_.reset(); }

    // The buttons' rectangles in client coordinates.
    std::vector<RECT> Buttons() const
    {
        std::vector<RECT> rects;
        const RECT client = driver::ClientRectOnScreen(dialog_);
        for (int id : {IDC_PLAY, IDC_INSTALL, IDC_EXIT}) {
            RECT r = driver::WindowRect(driver::Item(dialog_, id));
            OffsetRect(&r, -client.left, -client.top);
            rects.push_back(r);
        }
        return rects;
    }

    // Compares the client area with the picture at the expected offset, and
    // makes sure the comparison can tell an offset one row or column away.
    void ExpectPictureCentred()
    {
        const RECT client = driver::ClientRectOnScreen(dialog_);
        const int cw = client.right - client.left, ch = client.bottom - client.top;
        ASSERT_LT(cw, picture_.width);
        ASSERT_LT(ch, picture_.height);
        const Offset offset = ExpectedOffset(picture_, cw, ch);
        SCOPED_TRACE(testing::Message() << "client " << cw << " x " << ch << ", picture from (" << offset.x << ", "
                                        << offset.top << ")");
        const std::vector<RECT> buttons = Buttons();

        // Painting may still be under way when the dialog first goes idle,
        // and under load a repaint after a resize can come late: ask for one
        // again now and then while waiting.
        std::string first;
        int mismatches = -1;
        for (int attempt = 0; attempt < 50 && mismatches != 0; ++attempt) {
            if (attempt > 0 && attempt % 10 == 0)
                RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            if (attempt > 0) Sleep(100);
            mismatches = Mismatches(driver::CaptureScreen(client), picture_, offset, buttons, &first);
        }
        EXPECT_EQ(mismatches, 0) << first;

        const driver::ScreenPixels shown = driver::CaptureScreen(client);
        for (const Offset shifted : {Offset{offset.x, offset.top - 1}, Offset{offset.x, offset.top + 1},
                                  Offset{offset.x - 1, offset.top}, Offset{offset.x + 1, offset.top}})
            EXPECT_GT(Mismatches(shown, picture_, shifted, buttons, nullptr), 0)
                << "the picture cannot tell (" << shifted.x << ", " << shifted.top << ") from the right offset";
    }

    Picture picture_;
    std::unique_ptr<driver::Launcher> launcher_;
    HWND dialog_ = nullptr;
};

TEST_F(Painting, ClientAreaShowsThePictureCentred) { ExpectPictureCentred(); }

// A client area of 463 x 321 takes the picture from (58, 59) of the
// bottom-up bitmap: 58 columns cut on the left and 59 on the right, 59 rows
// at the bottom and 60 at the top.
TEST_F(Painting, OddSurplusLosesItsExtraRowAtTheTop)
{
    const RECT window = driver::WindowRect(dialog_);
    const RECT client = driver::ClientRectOnScreen(dialog_);
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    SetWindowPos(dialog_, nullptr, 0, 0, 463 + frameWidth, 321 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    launcher_->WaitForIdle();

    const RECT resized = driver::ClientRectOnScreen(dialog_);
    ASSERT_EQ(resized.right - resized.left, 463);
    ASSERT_EQ(resized.bottom - resized.top, 321);
    const Offset offset = ExpectedOffset(picture_, 463, 321);
    EXPECT_EQ(offset.x, 58);
    EXPECT_EQ(offset.top, 60);
    ExpectPictureCentred();
}

}  // namespace
