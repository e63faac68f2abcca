// animate_command.cpp - `pictool animate`: options, inputs, the GIF or the
// contact sheet, and the output file.
#include "animate_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "animate.h"
#include "gif_writer.h"
#include "png_io.h"
#include "rle_encoder.h"

namespace pictool {

const char* const kAnimateUsage =
    "usage: pictool animate [OPTIONS] transition A B OUT.gif\n"
    "       pictool animate [OPTIONS] wave PICTURE OUT.gif\n"
    "       pictool animate [OPTIONS] sprite BACKGROUND SPRITE OUT.gif\n"
    "       pictool animate [OPTIONS] scroll PICTURE OUT.gif\n"
    "       pictool animate --sheet [OPTIONS] EFFECT ... OUT.png\n"
    "       pictool animate --help\n";

namespace {

constexpr int kExitUsage = 2;

constexpr const char* kAnimateHelp =
    "\n"
    "Draws one of the picture library's effects frame by frame with the\n"
    "library's own routines and writes the frames as an animated GIF that\n"
    "loops, or with --sheet as one contact-sheet PNG. Inputs are PNGs or the\n"
    "project's picture files (a BACKCG resource or a column-RLE picture\n"
    "block); the pictures of one animation are fitted together into one\n"
    "palette, as `pictool resource` fits one, so every frame holds exactly\n"
    "the indices the library drew. Widths must be multiples of 4.\n"
    "\n"
    "  transition A B   From A to B through every step of the stipple mask\n"
    "                   (nine frames from an empty mask): each frame draws A,\n"
    "                   then B through the mask, which then steps on.\n"
    "                   --mode reveal  B appears over A (the default);\n"
    "                   --mode hide    A disappears from over B.\n"
    "                   --pattern N    the starting pattern, 0..0xFFFF (default\n"
    "                                  0 to reveal, 0xFFFF to hide).\n"
    "                   --hold CS      how long the first and last frames show\n"
    "                                  (default 100). A and B: one size.\n"
    "  wave PICTURE     The wave copy over one full turn of phases, in a window\n"
    "                   of the picture that leaves room for the rows' shifts.\n"
    "                   --amplitude N  the largest shift in tenths of a pixel\n"
    "                                  (default 80: 8 pixels each way);\n"
    "                   --phase-step N the table offset added per row, a\n"
    "                                  multiple of 4 (default 32: one wave\n"
    "                                  every 64 rows). Default 32 frames.\n"
    "  sprite BACKGROUND SPRITE\n"
    "                   The sprite crosses the background from its left edge to\n"
    "                   its right on an arc, clipped at the edges, its key\n"
    "                   colour left out. --key '#RRGGBB' names the key colour,\n"
    "                   --key N an index of a palette sprite's palette (default:\n"
    "                   the sprite's top-left pixel); it must occur in the\n"
    "                   sprite. Default: 8 pixels a frame.\n"
    "  scroll PICTURE   A window moving right across the picture by whole\n"
    "                   columns, wrapping round past its right edge, one full\n"
    "                   turn over the frames. Default: 8 pixels a frame.\n"
    "\n"
    "Options:\n"
    "  --delay CS       hundredths of a second per frame, 1..65535 (default 8)\n"
    "  --frames N       wave, sprite, scroll: frames in the turn, 1..10000\n"
    "  --size WxH       wave, scroll: the window, W a multiple of 4 (default:\n"
    "                   the whole picture, for the wave as much as its\n"
    "                   amplitude leaves); centred in the picture\n"
    "  --sheet          write a contact sheet PNG: the frames in reading order,\n"
    "                   4 pixels of palette index 0 between them\n"
    "  --columns N      frames per row of the sheet (default: about a square)\n"
    "  --progress, --no-progress\n"
    "                   the progress bar (by default on a terminal after 1 s)\n"
    "\n"
    "No output file is written on failure: the file is written beside OUT\n"
    "and renamed over it when complete.\n";

// A wrong command line: exit status 2 with the usage.
struct UsageError {
    std::string message;
};

enum OptionId : int {
    kOptSheet = 1000,
    kOptColumns,
    kOptDelay,
    kOptHold,
    kOptFrames,
    kOptSize,
    kOptMode,
    kOptPattern,
    kOptAmplitude,
    kOptPhaseStep,
    kOptKey,
    kOptHelp,
};

const option kOptions[] = {
    {"sheet", no_argument, nullptr, kOptSheet},
    {"columns", required_argument, nullptr, kOptColumns},
    {"delay", required_argument, nullptr, kOptDelay},
    {"hold", required_argument, nullptr, kOptHold},
    {"frames", required_argument, nullptr, kOptFrames},
    {"size", required_argument, nullptr, kOptSize},
    {"mode", required_argument, nullptr, kOptMode},
    {"pattern", required_argument, nullptr, kOptPattern},
    {"amplitude", required_argument, nullptr, kOptAmplitude},
    {"phase-step", required_argument, nullptr, kOptPhaseStep},
    {"key", required_argument, nullptr, kOptKey},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int id) {
    for (const option& o : kOptions)
        if (o.name && o.val == id) return std::string("--") + o.name;
    return "?";
}

// The effects each option applies to; options not listed apply to all.
bool Applies(int id, Effect effect, bool sheet) {
    switch (id) {
    case kOptColumns:
        return sheet;
    case kOptHold:
    case kOptMode:
    case kOptPattern:
        return effect == Effect::Transition;
    case kOptFrames:
        return effect != Effect::Transition;
    case kOptSize:
        return effect == Effect::Wave || effect == Effect::Scroll;
    case kOptAmplitude:
    case kOptPhaseStep:
        return effect == Effect::Wave;
    case kOptKey:
        return effect == Effect::Sprite;
    default:
        return true;
    }
}

// The whole of `text` as a number of type T in base `base`, or nullopt.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <typename T>
T NumberOption(int id, const std::string& text, int64_t low, int64_t high) {
    const auto value = WholeNumber<int64_t>(text);
    if (!value || *value < low || *value > high)
        throw UsageError{OptionName(id) + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'"};
    return T(*value);
}

uint16_t PatternOption(const std::string& text) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const auto value = WholeNumber<uint32_t>(hex ? std::string_view(text).substr(2) : std::string_view(text), hex ? 16 : 10);
    if (!value || *value > 0xFFFF)
        throw UsageError{"--pattern takes a 16-bit pattern, 0 to 65535 or 0x0000 to 0xFFFF, not '" + text + "'"};
    return uint16_t(*value);
}

FrameSize SizeOption(const std::string& text) {
    const size_t x = text.find('x');
    const auto width = x == std::string::npos ? std::nullopt : WholeNumber<uint32_t>(std::string_view(text).substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : WholeNumber<uint32_t>(std::string_view(text).substr(x + 1));
    if (!width || !height || *width < 4 || *width > 65532 || *width % 4 != 0 || *height < 1 || *height > 65535)
        throw UsageError{"--size takes WIDTHxHEIGHT, the width a multiple of 4 from 4 to 65532 and the height "
                         "from 1 to 65535, not '" + text + "'"};
    return {*width, *height};
}

KeyColour KeyOption(const std::string& text) {
    if (text.size() == 7 && text[0] == '#') {
        if (const auto rgb = WholeNumber<uint32_t>(std::string_view(text).substr(1), 16))
            return {Rgb{uint8_t(*rgb >> 16), uint8_t(*rgb >> 8), uint8_t(*rgb)}, std::nullopt};
    } else if (const auto index = WholeNumber<uint32_t>(text); index && *index <= 255) {
        return {std::nullopt, uint8_t(*index)};
    }
    throw UsageError{"--key takes a colour as #RRGGBB or a palette index from 0 to 255, not '" + text + "'"};
}

uint32_t ModeOption(const std::string& text) {
    if (text == "reveal") return kMaskReveal;
    if (text == "hide") return kMaskHide;
    throw UsageError{"--mode takes reveal or hide, not '" + text + "'"};
}

struct CommandLine {
    AnimateSettings settings;
    bool help = false;
    bool sheet = false;
    std::optional<uint32_t> columns;
    std::vector<std::string> files;  // the inputs, then the output
};

void SetOption(CommandLine& line, int id, const std::string& value) {
    AnimateSettings& s = line.settings;
    switch (id) {
    case kOptSheet:
        line.sheet = true;
        break;
    case kOptColumns:
        line.columns = NumberOption<uint32_t>(id, value, 1, kMaxFrames);
        break;
    case kOptDelay:
        s.delay = NumberOption<uint16_t>(id, value, 1, 65535);
        break;
    case kOptHold:
        s.hold = NumberOption<uint16_t>(id, value, 1, 65535);
        break;
    case kOptFrames:
        s.frames = NumberOption<uint32_t>(id, value, 1, kMaxFrames);
        break;
    case kOptSize:
        s.size = SizeOption(value);
        break;
    case kOptMode:
        s.maskMode = ModeOption(value);
        break;
    case kOptPattern:
        s.pattern = PatternOption(value);
        break;
    case kOptAmplitude:
        s.amplitude = NumberOption<int32_t>(id, value, -1000000, 1000000);
        break;
    case kOptPhaseStep:
        s.phaseStep = NumberOption<int32_t>(id, value, std::numeric_limits<int32_t>::min() + 4,
                                            std::numeric_limits<int32_t>::max() - 3);
        if (s.phaseStep % 4 != 0) throw UsageError{"--phase-step takes a multiple of 4, not '" + value + "'"};
        break;
    case kOptKey:
        s.key = KeyOption(value);
        break;
    case kOptHelp:
        line.help = true;
        break;
    }
}

CommandLine Parse(const std::vector<std::string>& args) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    CommandLine line;
    std::vector<int> given;
    optind = 0;  // glibc: start afresh, whoever parsed before
    opterr = 0;  // the messages below name the option
    for (;;) {
        const int id = getopt_long(int(copies.size()), argv.data(), ":", kOptions, nullptr);
        if (id == -1) break;
        const bool shortOption = optopt > 0 && optopt < 128;
        const std::string seen = shortOption ? std::string("-") + char(optopt) : argv[size_t(optind) - 1];
        if (id == ':') throw UsageError{seen + " needs a value"};
        if (id == '?') throw UsageError{"unknown option " + seen};
        SetOption(line, id, optarg ? optarg : "");
        given.push_back(id);
    }
    // getopt_long has moved the operands behind the options in argv.
    for (size_t i = size_t(optind); i < copies.size(); ++i) line.files.push_back(argv[i]);
    if (line.help) return line;

    if (line.files.empty()) throw UsageError{"'animate' needs an effect: transition, wave, sprite or scroll"};
    const auto effect = EffectNamed(line.files[0]);
    if (!effect) throw UsageError{"unknown effect '" + line.files[0] + "'"};
    line.settings.effect = *effect;
    line.files.erase(line.files.begin());
    const uint32_t inputs = EffectInputs(*effect);
    if (line.files.size() != inputs + 1)
        throw UsageError{std::string("'") + EffectName(*effect) + "' takes " +
                         (inputs == 1 ? "one picture" : "two pictures") + " and the output file"};
    for (int id : given)
        if (!Applies(id, *effect, line.sheet))
            throw UsageError{OptionName(id) + (id == kOptColumns ? " applies only with --sheet"
                                                                 : std::string(" does not apply to ") + EffectName(*effect))};
    return line;
}

// Stops at once when the output cannot be written where it is asked for,
// before any rendering.
void CheckOutputPlace(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) throw Error("cannot write " + path + ": there is no folder " + folder.string());
    if (fs::is_directory(target, error)) throw Error("cannot write " + path + ": it is a folder");
}

// Reads one input; its errors name the file.
PngPicture ReadInput(const std::string& path) {
    const std::vector<uint8_t> data = ReadFile(path);
    try {
        PngPicture picture = ReadInputPicture(data);
        CheckBlockSize(picture.indexed ? picture.palettized.width : picture.rgb.width,
                       picture.indexed ? picture.palettized.height : picture.rgb.height);
        return picture;
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

std::vector<IndexedImage> FitInputs(const CommandLine& line, ProgressMode progress) {
    std::vector<PngPicture> pictures;
    for (size_t i = 0; i + 1 < line.files.size(); ++i) pictures.push_back(ReadInput(line.files[i]));
    ProgressBar bar("fit colours", progress);
    if (line.settings.effect != Effect::Sprite) return FitTogether(pictures, bar.Callback());
    try {
        return FitSpriteScene(pictures[0], pictures[1], line.settings.key, bar.Callback());
    } catch (const Error& e) {
        throw Error(line.files[1] + ": " + e.what());
    }
}

std::vector<uint8_t> RenderGif(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                               const AnimationPlan& plan, ProgressMode progress) {
    GifWriter gif(plan.frame.width, plan.frame.height, pictures[0].palette, kSpareIndex);
    ProgressBar bar("render", progress);
    RenderAnimation(
        settings, pictures, plan, [&](const std::vector<uint8_t>& frame, uint16_t delay) { gif.AddFrame(frame, delay); },
        bar.Callback());
    return gif.Finish();
}

std::vector<uint8_t> RenderSheet(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                                 const AnimationPlan& plan, uint32_t columns, ProgressMode progress) {
    const FrameSize size = SheetSize(plan, columns);
    IndexedImage sheet{size.width, size.height, std::vector<uint8_t>(size_t(size.width) * size.height, kSpareIndex),
                       pictures[0].palette};
    ProgressBar bar("render", progress);
    uint32_t index = 0;
    RenderAnimation(
        settings, pictures, plan,
        [&](const std::vector<uint8_t>& frame, uint16_t) { PasteFrame(sheet, plan, columns, index++, frame); },
        bar.Callback());
    return EncodePalettePng(sheet);
}

}  // namespace

void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (target.parent_path() / hidden).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw Error("cannot write " + path + ": " + std::strerror(errno));

    const mode_t mask = umask(0);  // mkstemp makes the file private; give it the usual mode
    umask(mask);
    bool written = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    written = written && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) written = false, error = errno;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return;
    if (written) error = errno;
    unlink(temporary.c_str());
    throw Error("cannot write " + path + ": " + std::strerror(error));
}

int AnimateCommand(const std::vector<std::string>& args, ProgressMode progress) {
    CommandLine line;
    try {
        line = Parse(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pictool: %s\n%s", e.message.c_str(), kAnimateUsage);
        return kExitUsage;
    }
    if (line.help) {
        std::printf("%s%s", kAnimateUsage, kAnimateHelp);
        return 0;
    }
    const std::string& output = line.files.back();
    CheckOutputPlace(output);
    const std::vector<IndexedImage> pictures = FitInputs(line, progress);
    const AnimationPlan plan = PlanAnimation(line.settings, pictures);
    const std::vector<uint8_t> bytes =
        line.sheet ? RenderSheet(line.settings, pictures, plan, line.columns.value_or(DefaultSheetColumns(plan.frames)), progress)
                   : RenderGif(line.settings, pictures, plan, progress);
    WriteOutputFile(output, bytes);
    return 0;
}

}  // namespace pictool
