// progress.h - a progress bar on stderr for the picture tool's long jobs.
//
// In the automatic mode the bar appears only when stderr is a terminal and
// the job has already run for a second, so short jobs and pipelines print
// nothing; --progress forces it from the start (to a file too), and
// --no-progress turns it off.
#ifndef M42_TOOLS_PROGRESS_H
#define M42_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace pictool {

enum class ProgressMode { Auto, Always, Never };

// Called with the work done so far and the whole amount (bytes, or steps).
using ProgressFn = std::function<void(size_t done, size_t total)>;

// One bar, drawn on one line as "label [#####.....]  42%  3s" (the seconds
// since it started), redrawn at most ten times a second.
// The destructor ends the line when anything was drawn.
struct ProgressBar {
    ProgressBar(std::string label, ProgressMode mode, std::FILE* stream = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(size_t done, size_t total);
    // Update as a ProgressFn; valid while the bar lives.
    ProgressFn Callback();

    std::string label;
    ProgressMode mode;
    std::FILE* stream;
    bool terminal;
    bool drawn = false;
    int lastPermille = -1;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
};

}  // namespace pictool

#endif
