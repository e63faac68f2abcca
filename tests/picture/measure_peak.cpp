// measure_peak - runs a program and writes its exit status and peak memory.
//
//   measure_peak CAP REPORT PROGRAM [ARG...]
//
// Runs PROGRAM with its address space capped at CAP bytes (0: no cap),
// waits for it and writes "STATUS PEAK_KIB" to the file REPORT (STATUS -1
// when a signal ended it); exits 0 once the report is written. A test
// cannot measure a child of its own: a forked child's peak starts at the
// peak of the process it was forked from, here this small program.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: measure_peak CAP REPORT PROGRAM [ARG...]\n");
        return 2;
    }
    const rlim_t cap = std::strtoull(argv[1], nullptr, 10);
    const pid_t child = fork();
    if (child == 0) {
        if (cap != 0) {
            const rlimit limit{cap, cap};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
    std::FILE* report = std::fopen(argv[2], "w");
    if (!report) return 1;
    std::fprintf(report, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    return std::fclose(report) == 0 ? 0 : 1;
}
