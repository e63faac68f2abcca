// animate_command.cpp - `pictool animate`: its options, its inputs, the GIF
// or the contact sheet, and the output file.
#include "animate_command.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "animate.h"
#include "gif_writer.h"
#include "output_file.h"
#include "png_io.h"

namespace pictool {

// Turns one parsed command line into an animated GIF or a contact-sheet PNG. Animate first has
// ReadLine collect the settings, inputs and output name into an AnimateLine, then FitInputs brings
// the pictures into a shared palette, and only then can PlanAnimation check sizes and count
// frames, since it works on the fitted pictures. RenderAnimation hands over the frames in order:
// the GIF path passes each to the writer at once, the sheet path pastes them into one image and
// encodes it at the end. Bad option values are reported as UsageError before any picture is read.
const char* const kAnimateHelp =
    "    Draws one of the picture library's effects frame by frame with the\n"
    "    library's own routines and writes the frames as an animated GIF that\n"
    "    loops, or with --sheet as one contact-sheet PNG. The effects:\n"
    "      transition A B  From A to B through every step of the stipple mask\n"
    "                      (nine frames from an empty mask): each frame draws\n"
    "                      A, then B through the mask, which then steps on.\n"
    "                      A and B have one size.\n"
    "      wave PICTURE    The wave copy over one full turn of phases, in a\n"
    "                      window of the picture that leaves room for the\n"
    "                      rows' shifts. 32 frames by default.\n"
    "      sprite BACKGROUND SPRITE\n"
    "                      The sprite crosses the background from its left\n"
    "                      edge to its right on an arc, clipped at the edges,\n"
    "                      its key colour left out. 8 pixels a frame by\n"
    "                      default.\n"
    "      scroll PICTURE  A window moving right across the picture by whole\n"
    "                      columns, wrapping round past its right edge, one\n"
    "                      full turn over the frames. 8 pixels a frame by\n"
    "                      default.\n"
    "    Inputs are PNGs or the project's picture files (a BACKCG resource or a\n"
    "    column-RLE picture block); the pictures of one animation are fitted\n"
    "    together into one palette, as `pictool resource` fits one, so every\n"
    "    frame holds exactly the indices the library drew. Widths must be\n"
    "    multiples of 4. An option that does not apply to the effect is\n"
    "    refused.\n";

// Each entry holds the option's name, the placeholder for its value and its help text; sheet has a
// null placeholder because it is a plain switch. The names must match the strings compared in
// SetOption and Applies: SetOption does nothing with a name it does not know, and Applies lets
// such a name through for every effect.
std::vector<CommandOption> AnimateOptions() {
    return {
        {"delay", "CS", "hundredths of a second per frame, 1..65535 (default 8)"},
        {"frames", "N", "wave, sprite, scroll: frames in the turn, 1..10000"},
        {"size", "WxH",
         "wave, scroll: the window, W a multiple of 4, centred\n"
         "in the picture (default: the whole picture; for the\n"
         "wave as much as its amplitude leaves)"},
        {"mode", "MODE",
         "transition: reveal (B appears over A; the default) or\n"
         "hide (A disappears from over B)"},
        {"pattern", "N",
         "transition: the starting pattern, 0..65535 or\n"
         "0x0000..0xFFFF (default 0 to reveal, 0xFFFF to hide)"},
        {"hold", "CS",
         "transition: how long the first and last frames show,\n"
         "1..65535 (default 100)"},
        {"amplitude", "N",
         "wave: the largest shift in tenths of a pixel, either\n"
         "sign (default 80: 8 pixels each way)"},
        {"phase-step", "N",
         "wave: the table offset added per row, a multiple of 4,\n"
         "either sign (default 32: one wave every 64 rows)"},
        {"key", "KEY",
         "sprite: the key colour as '#RRGGBB', or an index of a\n"
         "palette sprite's palette, 0..255 (default: the\n"
         "sprite's top-left pixel); it must occur in the sprite"},
        {"sheet", nullptr,
         "write a contact-sheet PNG: the frames in reading\n"
         "order, 4 pixels of palette index 0 between them"},
        {"columns", "N", "with --sheet: frames per row (default: about a square)"},
        {"max-pixels", "N",
         "read pictures and draw contact sheets of at most N\n"
         "pixels each (default 67108864, 8192 x 8192)"},
    };
}

namespace {

// The effects each option applies to; options not named apply to all.
bool Applies(std::string_view option, Effect effect, bool sheet) {
    // Depends on the output form alone, so it is decided before the tests on the effect.
    if (option == "columns") return sheet;
    if (option == "hold" || option == "mode" || option == "pattern") return effect == Effect::Transition;
    if (option == "frames") return effect != Effect::Transition;
    if (option == "size") return effect == Effect::Wave || effect == Effect::Scroll;
    if (option == "amplitude" || option == "phase-step") return effect == Effect::Wave;
    if (option == "key") return effect == Effect::Sprite;
    // delay, sheet and max-pixels end up here.
    return true;
}

// All of `text` as a number in `base`, or nullopt (also beyond 64 bits).
std::optional<uint64_t> Digits(std::string_view text, int base) {
    uint64_t value = 0;
    // from_chars takes no leading space, plus sign or 0x prefix, and for an unsigned value no
    // minus sign, so callers strip any prefix first. It stops at the first character that is not a
    // digit: for "12x" it succeeds with 12, and only the comparison of end with the end of the
    // text rejects it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decimal text goes through ParseNumber; a 0x or 0X prefix selects the hexadecimal path below,
// which has its own checks and messages.
uint16_t PatternOption(const std::string& text) {
    constexpr std::string_view kWhat = "a 16-bit pattern, 0..65535 or 0x0000..0xFFFF";
    if (!text.starts_with("0x") && !text.starts_with("0X")) return uint16_t(ParseNumber("--pattern", text, kWhat, 0, 0xFFFF));
    const std::string_view hex = std::string_view(text).substr(2);
    // Testing the characters separately keeps the two errors apart: "0x" and "0xFG" fail here as
    // malformed, while "0x1FFFF" passes and is reported below as out of range.
    if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        throw UsageError("--pattern takes " + std::string(kWhat) + ", not '" + text + "'");
    const auto value = Digits(hex, 16);  // none beyond 64 bits
    if (!value || *value > 0xFFFF) throw UsageError("--pattern " + text + " is out of range: at most 0xFFFF");
    return uint16_t(*value);
}

// Splits at the first lower-case x, and both halves must be numbers throughout: "320x200" gives
// 320 by 200, while "320x200x2" fails because "200x2" is not a number.
FrameSize SizeOption(const std::string& text) {
    const size_t x = text.find('x');
    // The test for a missing x has to come before the substr calls. Without it x + 1 would wrap to
    // 0, both halves would be the whole text, and "320" would be read as 320 by 320.
    const auto width = x == std::string::npos ? std::nullopt : Digits(std::string_view(text).substr(0, x), 10);
    const auto height = x == std::string::npos ? std::nullopt : Digits(std::string_view(text).substr(x + 1), 10);
    // The empty checks stand first so that the values are read only when both exist. 65532 is the
    // largest multiple of 4 that fits in 16 bits, and the limits make the casts below exact.
    if (!width || !height || *width < 4 || *width > 65532 || *width % 4 != 0 || *height < 1 || *height > 65535)
        throw UsageError("--size takes WIDTHxHEIGHT, the width a multiple of 4 from 4 to 65532 and the height "
                         "from 1 to 65535, not '" + text + "'");
    return {uint32_t(*width), uint32_t(*height)};
}

// Fills exactly one of the two members: the index for plain text, the colour for text that starts
// with #.
KeyColour KeyOption(const std::string& text) {
    constexpr std::string_view kWhat = "a colour as #RRGGBB or a palette index 0..255";
    if (!text.starts_with('#')) return {std::nullopt, uint8_t(ParseNumber("--key", text, kWhat, 0, 255))};
    // Seven characters means # and six digits; a shorter form such as #FFF is refused instead of
    // being read as a small number.
    const auto rgb = text.size() == 7 ? Digits(std::string_view(text).substr(1), 16) : std::nullopt;
    if (!rgb) throw UsageError("--key takes " + std::string(kWhat) + ", not '" + text + "'");
    // The casts keep the low byte of each shift: for #FF8040 the shifts give 0xFF, 0xFF80 and
    // 0xFF8040, so the parts are 0xFF, 0x80 and 0x40.
    return {Rgb{uint8_t(*rgb >> 16), uint8_t(*rgb >> 8), uint8_t(*rgb)}, std::nullopt};
}

uint32_t ModeOption(const std::string& text) {
    if (text == "reveal") return kMaskReveal;
    if (text == "hide") return kMaskHide;
    throw UsageError("--mode takes reveal or hide, not '" + text + "'");
}

// The command line read for one animation.
struct AnimateLine {
    AnimateSettings settings;
    bool sheet = false;
    // Empty unless --columns was given; Animate then takes DefaultSheetColumns for the planned
    // frame count.
    std::optional<uint32_t> columns;
    // One limit with two uses: it bounds each input picture in FitInputs and the finished sheet in
    // RenderSheet.
    uint64_t maxPixels = kDefaultMaxPixels;
    // In command-line order, which FitInputs relies on: for a sprite the background is first and
    // the sprite second.
    std::vector<std::string> inputs;
    std::string output;
};

// Stores one option, named without its dashes. Each value is checked by itself here; whether it
// suits the effect is left to ReadLine, because the effect is not known yet. A repeated option
// overwrites the earlier value.
void SetOption(AnimateLine& line, const std::string& option, const std::string& value) {
    AnimateSettings& s = line.settings;
    if (option == "sheet") line.sheet = true;
    if (option == "columns") line.columns = uint32_t(ParseNumber("--columns", value, "a number of frames", 1, kMaxFrames));
    if (option == "delay") s.delay = uint16_t(ParseNumber("--delay", value, "hundredths of a second", 1, 65535));
    if (option == "hold") s.hold = uint16_t(ParseNumber("--hold", value, "hundredths of a second", 1, 65535));
    if (option == "frames") s.frames = uint32_t(ParseNumber("--frames", value, "a number of frames", 1, kMaxFrames));
    if (option == "size") s.size = SizeOption(value);
    if (option == "mode") s.maskMode = ModeOption(value);
    if (option == "pattern") s.pattern = PatternOption(value);
    if (option == "amplitude")
        s.amplitude = int32_t(ParseSignedNumber("--amplitude", value, "tenths of a pixel", -1000000, 1000000));
    if (option == "phase-step") {
        // The bounds are the outermost multiples of 4 whose negatives also fit in 32 bits,
        // -2147483644 and 2147483644.
        s.phaseStep = int32_t(ParseSignedNumber("--phase-step", value, "a table offset",
                                                std::numeric_limits<int32_t>::min() + 4,
                                                std::numeric_limits<int32_t>::max() - 3));
        // Works for either sign, since the remainder of a negative number is zero or negative: -32
        // gives 0 and passes, -30 gives -2 and is refused.
        if (s.phaseStep % 4 != 0) throw UsageError("--phase-step takes a multiple of 4, not '" + value + "'");
    }
    if (option == "key") s.key = KeyOption(value);
    if (option == "max-pixels") line.maxPixels = ParseMaxPixels(value);
}

// The options' values first, then the effect, its pictures, and whether
// every option given applies to it.
AnimateLine ReadLine(const Invocation& invocation) {
    AnimateLine line;
    for (const Argument& a : invocation.arguments)
        if (!a.option.empty()) SetOption(line, a.option, a.value);

    const std::vector<std::string>& operands = invocation.operands;
    const auto effect = EffectNamed(operands.at(0));
    if (!effect) throw UsageError("unknown effect '" + operands[0] + "': transition, wave, sprite or scroll");
    line.settings.effect = *effect;
    const uint32_t inputs = EffectInputs(*effect);
    // The two extra operands are the effect's name and the output file, so a transition needs four
    // in all. This also ensures that the first and last operands are different ones when the
    // inputs are cut out below.
    if (operands.size() != inputs + 2)
        throw UsageError(std::string("'") + EffectName(*effect) + "' takes " +
                         (inputs == 1 ? "one picture" : "two pictures") + " and the output file");
    // A second pass, because the answer needs both the effect and the sheet switch: --columns may
    // stand before --sheet on the command line.
    for (const Argument& a : invocation.arguments)
        if (!a.option.empty() && !Applies(a.option, *effect, line.sheet))
            throw UsageError("--" + a.option + (a.option == "columns" ? " applies only with --sheet"
                                                                       : std::string(" does not apply to ") + EffectName(*effect)));
    line.inputs.assign(operands.begin() + 1, operands.end() - 1);
    line.output = operands.back();
    return line;
}

// Reads all the inputs before fitting, since the shared palette depends on every picture. The
// result keeps the order of the inputs.
std::vector<IndexedImage> FitInputs(const AnimateLine& line, ProgressMode progress) {
    std::vector<PngPicture> pictures;
    for (const std::string& input : line.inputs)
        pictures.push_back(
            WithFile(input, [&](const std::vector<uint8_t>& data) { return ReadInputPicture(data, line.maxPixels); }));
    ProgressBar bar("fit colours", progress);
    // A sprite scene goes its own way because its key pixels must be set aside before colours are
    // fitted.
    if (line.settings.effect != Effect::Sprite) return FitTogether(pictures, bar.Callback());
    try {
        return FitSpriteScene(pictures[0], pictures[1], line.settings.key, bar.Callback());
    } catch (const Error& e) {
        // The key is looked up in the sprite, so the message is given the second input's name.
        throw Error(line.inputs[1] + ": " + e.what());
    }
}

// Each frame goes into the output as soon as it is drawn.
void RenderGif(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures, const AnimationPlan& plan,
               ProgressMode progress, OutputFile& out) {
    // The first picture's palette serves for all frames because the pictures were fitted together.
    // The lambda holds out by reference, so out must outlive the writer.
    GifWriter gif(plan.frame.width, plan.frame.height, pictures[0].palette, kSpareIndex,
                  [&](std::span<const uint8_t> bytes) { out.Write(bytes); });
    ProgressBar bar("render", progress);
    RenderAnimation(
        settings, pictures, plan, [&](const std::vector<uint8_t>& frame, uint16_t delay) { gif.AddFrame(frame, delay); },
        bar.Callback());
    // Must follow the last AddFrame, and comes before Animate commits the output.
    gif.Finish();
}

std::vector<uint8_t> RenderSheet(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                                 const AnimationPlan& plan, uint32_t columns, uint64_t maxPixels,
                                 ProgressMode progress) {
    const FrameSize size = SheetSize(plan, columns);
    // Stands before the allocation below, so a sheet above the limit is refused without reserving
    // its memory.
    CheckPixelLimit("the contact sheet", size.width, size.height, maxPixels, "drawing", 1);
    // Filling with kSpareIndex draws the gutters in advance, and also the empty places when the
    // last row is not full: 10 frames in 4 columns leave two.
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

int Animate(const Invocation& invocation) {
    const AnimateLine line = ReadLine(invocation);
    // Opened by its first write: an animation that fails or is interrupted
    // before it has anything to write leaves no file behind.
    OutputFile out(line.output);
    const std::vector<IndexedImage> pictures = FitInputs(line, invocation.progress);
    const AnimationPlan plan = PlanAnimation(line.settings, pictures);
    // The sheet is drawn and encoded completely before the first write, while the GIF is written
    // as it is rendered, so a failure halfway through a GIF can come after output has begun.
    if (line.sheet)
        out.Write(RenderSheet(line.settings, pictures, plan, line.columns.value_or(DefaultSheetColumns(plan.frames)),
                              line.maxPixels, invocation.progress));
    else
        RenderGif(line.settings, pictures, plan, invocation.progress, out);
    // Reached only when every step has succeeded, as an exception from any of them skips it.
    out.Commit();
    return 0;
}

}  // namespace pictool
