// The main dialog's client area shows the background picture, decoded and
// coloured through its palette, centred and covering the whole area (scaled
// up where the area is larger than the picture): read back from the screen.
#include "driver.h"
#include "resource.h"

#include <picture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>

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

// Where the whole picture lies on a client area, in client coordinates: at
// its own size and centred while it covers the area; scaled up by the larger
// of the two ratios (the other side rounded up) and centred when the area is
// larger in either direction. An odd surplus loses its extra column on the
// right and its extra row at the top (the source y of a bottom-up DIB counts
// rows from the bottom).
struct Placement {
    int x;
    int y;
    int width;
    int height;
    bool operator==(const Placement&) const = default;
};
Placement ExpectedPlacement(const Picture& picture, int cw, int ch)
{
    const int64_t w = picture.width, h = picture.height;
    int64_t width = w, height = h;
    if (cw * h >= ch * w && cw > w) {
        width = cw;
        height = (h * cw + w - 1) / w;
    } else if (cw * h < ch * w && ch > h) {
        height = ch;
        width = (w * ch + h - 1) / h;
    }
    return {static_cast<int>(-((width - cw) / 2)), static_cast<int>(-((height - ch + 1) / 2)),
            static_cast<int>(width), static_cast<int>(height)};
}

std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << p.width << " x " << p.height << " at (" << p.x << ", " << p.y << ")";
}

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

bool Scaled(const Picture& picture, const Placement& place) { return place.width != picture.width; }

// Counts the client pixels (outside the buttons) that the picture at `place`
// does not explain. At its own size every pixel must be the picture's pixel
// there; scaled up, the pixel of the picture that it falls on or one next to
// it (the platform's stretch may round a block boundary either way). A pixel
// that falls outside the picture is bare: a mismatch.
int Mismatches(const driver::ScreenPixels& shown, const Picture& picture, Placement place,
               const std::vector<RECT>& skip, std::string* first)
{
    const int reach = Scaled(picture, place) ? 1 : 0;
    int count = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const POINT p{x, y};
            bool covered = false;
            for (const RECT& r : skip) covered = covered || PtInRect(&r, p);
            if (covered) continue;
            const int px = static_cast<int>(int64_t{x - place.x} * picture.width / place.width);
            const int py = static_cast<int>(int64_t{y - place.y} * picture.height / place.height);
            bool explained = false;
            for (int dy = -reach; dy <= reach && !explained; ++dy) {
                for (int dx = -reach; dx <= reach && !explained; ++dx) {
                    const int sx = px + dx, sy = py + dy;
                    explained = sx >= 0 && sy >= 0 && sx < picture.width && sy < picture.height &&
                                shown.At(x, y) == picture.At(sx, sy);
                }
            }
            if (explained) continue;
            if (count++ == 0 && first != nullptr) {
                char text[160];
                const bool inside = px >= 0 && py >= 0 && px < picture.width && py < picture.height;
                std::snprintf(text, sizeof text, "first at client (%d, %d): shown %06X, picture (%d, %d) is %s%06X",
                              x, y, shown.At(x, y), px, py, inside ? "" : "outside the picture, ",
                              inside ? picture.At(px, py) : 0);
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

    // Gives the dialog a client area of `cw` x `ch` and has it repainted.
    // False when the dialog would not fit on the screen, where its pixels
    // cannot be read back.
    bool ResizeClient(int cw, int ch)
    {
        const RECT window = driver::WindowRect(dialog_);
        const RECT client = driver::ClientRectOnScreen(dialog_);
        const int width = cw + (window.right - window.left) - (client.right - client.left);
        const int height = ch + (window.bottom - window.top) - (client.bottom - client.top);
        if (width > GetSystemMetrics(SM_CXSCREEN) || height > GetSystemMetrics(SM_CYSCREEN)) return false;
        SetWindowPos(dialog_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        launcher_->WaitForIdle();
        return true;
    }

    // Compares the client area with the picture placed as expected, and
    // makes sure the comparison can tell a placement shifted by one picture
    // pixel (by two when scaled, where one is tolerated) in any direction.
    void ExpectPictureCovers()
    {
        const RECT client = driver::ClientRectOnScreen(dialog_);
        const int cw = client.right - client.left, ch = client.bottom - client.top;
        const Placement place = ExpectedPlacement(picture_, cw, ch);
        SCOPED_TRACE(testing::Message() << ScreenDpi() << " DPI, client " << cw << " x " << ch << ", picture " << place);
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
            mismatches = Mismatches(driver::CaptureScreen(client), picture_, place, buttons, &first);
        }
        EXPECT_EQ(mismatches, 0) << first;

        const driver::ScreenPixels shown = driver::CaptureScreen(client);
        const int stepX = (Scaled(picture_, place) ? 2 : 1) * place.width / picture_.width;
        const int stepY = (Scaled(picture_, place) ? 2 : 1) * place.height / picture_.height;
        for (const Placement& shifted :
             {Placement{place.x, place.y - stepY, place.width, place.height},
              Placement{place.x, place.y + stepY, place.width, place.height},
              Placement{place.x - stepX, place.y, place.width, place.height},
              Placement{place.x + stepX, place.y, place.width, place.height}})
            EXPECT_GT(Mismatches(shown, picture_, shifted, buttons, nullptr), 0)
                << "the picture cannot tell " << shifted << " from the right placement";
    }

    Picture picture_;
    std::unique_ptr<driver::Launcher> launcher_;
    HWND dialog_ = nullptr;
};

// The dialog as the template and the system font make it, at whatever DPI
// the session runs (tests/windows/dpi.sh runs it at 96, 120, 144 and 192,
// and names the DPI in M42_DPI): the client area holds only picture pixels.
// At 96 DPI the picture is at its own size, every pixel as the unscaled
// picture's.
TEST_F(Painting, PictureCoversTheClientArea)
{
    if (const char* dpi = std::getenv("M42_DPI")) {
        ASSERT_EQ(ScreenDpi(), std::atoi(dpi)) << "the session's DPI";
    }
    ExpectPictureCovers();
    if (ScreenDpi() == 96) {
        const RECT client = driver::ClientRectOnScreen(dialog_);
        EXPECT_FALSE(Scaled(picture_, ExpectedPlacement(picture_, client.right - client.left,
                                                        client.bottom - client.top)));
    }
}

// Client areas of chosen sizes, with the placement each one must get.
struct ResizeCase {
    const char* name;
    int cw;
    int ch;
    Placement place;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << "client " << c.cw << " x " << c.ch; }

class PaintingResized : public Painting, public testing::WithParamInterface<ResizeCase> {};

TEST_P(PaintingResized, PictureCoversTheClientArea)
{
    const ResizeCase& c = GetParam();
    ASSERT_EQ(ExpectedPlacement(picture_, c.cw, c.ch), c.place);
    if (!ResizeClient(c.cw, c.ch)) GTEST_SKIP() << "the screen is too small for a client area of " << c.cw << " x " << c.ch;
    const RECT resized = driver::ClientRectOnScreen(dialog_);
    ASSERT_EQ(resized.right - resized.left, c.cw);
    ASSERT_EQ(resized.bottom - resized.top, c.ch);
    ExpectPictureCovers();
}

// The picture is 580 x 440.
const ResizeCase kResizeCases[] = {
    // Smaller: the picture at its own size, cut. 463 x 321 takes it from
    // (58, 59) of the bottom-up bitmap: 58 columns cut on the left and 59 on
    // the right, 59 rows at the bottom and 60 at the top.
    {"OddSurplusLosesItsExtraRowAtTheTop", 463, 321, {-58, -60, 580, 440}},
    {"SameSizeAsThePicture", 580, 440, {0, 0, 580, 440}},
    // Larger in one direction only: scaled by that one, 700 / 580, the
    // height rounded up to 532 and its surplus of 232 cut evenly.
    {"WiderOnly", 700, 300, {0, -116, 700, 532}},
    // Taller only, by an odd surplus: 580 x 460 needs 607 x 460 (606.4
    // rounded up), 13 columns cut on the left and 14 on the right.
    {"TallerOnly", 580, 460, {-13, 0, 607, 460}},
    {"OneAndAHalfTimes", 870, 660, {0, 0, 870, 660}},
    {"TwiceAsLarge", 1160, 880, {0, 0, 1160, 880}},
};
INSTANTIATE_TEST_SUITE_P(Sizes, PaintingResized, testing::ValuesIn(kResizeCases),
                         [](const testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

}  // namespace
