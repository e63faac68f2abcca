// animate_command.h - `pictool animate`: its command line, and the one place
// where its output file is written.
#ifndef M42_TOOLS_ANIMATE_COMMAND_H
#define M42_TOOLS_ANIMATE_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

#include "progress.h"

namespace pictool {

// The usage lines of `animate`, for pictool's own usage text.
extern const char* const kAnimateUsage;

// Runs `pictool animate`; args[0] is "animate". Returns the exit status: 0,
// 1 when an input cannot be used or the output cannot be written, 2 for a
// wrong command line. Throws Error for the failures of status 1.
int AnimateCommand(const std::vector<std::string>& args, ProgressMode progress);

// Writes the whole file beside `path` first and renames it over `path` only
// when it is complete: a failure leaves neither a part-written file nor harm
// to a file that was there. Throws Error.
void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pictool

#endif
