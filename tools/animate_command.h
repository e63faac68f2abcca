// animate_command.h - `pictool animate`, an entry of pictool's command table:
// its help, its options and the function that runs it.
#ifndef M42_TOOLS_ANIMATE_COMMAND_H
#define M42_TOOLS_ANIMATE_COMMAND_H

#include <vector>

#include "command_line.h"

namespace pictool {

// What `animate` does, for its help: the effects and their pictures.
extern const char* const kAnimateHelp;

// The options of `animate`; each applies to the effects its help names, and
// one given to another effect is refused.
std::vector<CommandOption> AnimateOptions();

// Runs `pictool animate EFFECT PICTURE... OUT` (three or four operands).
// Throws UsageError for an option that does not fit the effect or a wrong
// number of pictures, Error when an input cannot be used or the output
// cannot be written; the output file appears only when it is complete.
int Animate(const Invocation& line);

}  // namespace pictool

#endif
