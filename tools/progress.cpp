// progress.cpp - the progress bar.
#include "progress.h"

#include <unistd.h>

#include <algorithm>

namespace pictool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);     // automatic mode: nothing before this
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;

}  // namespace

// The start member is declared before lastDraw, so it is already set when lastDraw copies it.
ProgressBar::ProgressBar(std::string label_, ProgressMode mode_, std::FILE* stream_)
    : label(std::move(label_)), mode(mode_), stream(stream_), terminal(isatty(fileno(stream_)) == 1),
      start(Clock::now()), lastDraw(start) {}

ProgressBar::~ProgressBar() {
    if (drawn) std::fputc('\n', stream);
}

void ProgressBar::Update(size_t done, size_t total) {
    if (mode == ProgressMode::Never || (mode == ProgressMode::Auto && !terminal)) return;
    const auto now = Clock::now();
    if (mode == ProgressMode::Auto && now - start < kQuietStart) return;
    // A zero total counts as finished, and a done beyond total is capped at 1000. The product is
    // taken in double so that a large byte count cannot overflow.
    const int permille = total == 0 ? 1000 : int(std::min<double>(1000, 1000.0 * double(done) / double(total)));
    // Redraw on a change, but not more often than every tenth of a second;
    // the end is always shown.
    if (permille == lastPermille || (permille < 1000 && drawn && now - lastDraw < kRedrawEvery)) return;
    lastPermille = permille;
    lastDraw = now;
    drawn = true;

    // Rounds down, so 427 permille fills 12 of 30 cells and prints 42%, and the last cell fills
    // only at 1000.
    const int filled = permille * kBarCells / 1000;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    // The carriage return overwrites the previous text. With the same label no line is shorter
    // than the one before, so nothing needs erasing.
    std::fprintf(stream, "\r%s [%s%s] %3d%%  %llds", label.c_str(), std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarCells - filled), '.').c_str(), permille / 10, (long long)seconds);
    // No newline is written, so a buffered stream could hold the text back without this.
    std::fflush(stream);
}

ProgressFn ProgressBar::Callback() {
    return [this](size_t done, size_t total) { Update(done, total); };
}

}  // namespace pictool
