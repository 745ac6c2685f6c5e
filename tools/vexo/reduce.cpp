// vexo reduce: colour reduction of a BMP or PNG file into a BMP or PNG file.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <vexo/imaging.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/imagefile.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
namespace {

// Larger images are refused before any pixel is read: 16384 x 16384.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// Images from this size on show a progress bar when standard error is a terminal.
constexpr uint64_t kProgressPixels = 1000000;

// Pairs the word accepted on the command line with the value it stands for. The tables below are
// searched by pick; a new entry also needs its word added to the allowed text that parse passes
// for the error message.
struct Choice {
  const char* name;
  int value;
};
constexpr Choice kBits[] = {{"1", 1}, {"4", 4}, {"8", 8}};
constexpr Choice kPalettes[] = {{"white", VX_PALETTE_GREY_WHITE},
                                {"black", VX_PALETTE_GREY_BLACK},
                                {"adaptive", VX_PALETTE_ADAPTIVE},
                                {"refined", VX_PALETTE_REFINED}};
constexpr Choice kDithers[] = {{"none", VX_DITHER_NONE},
                               {"noise", VX_DITHER_NOISE},
                               {"ordered", VX_DITHER_ORDERED},
                               {"diffusion", VX_DITHER_DIFFUSION}};
constexpr Choice kCompressions[] = {{"fast", kPngFast}, {"small", kPngSmall}};
// kByName lies outside the real formats and is not in kFormats, so it can only mean that no format
// was given.
enum Format { kByName = -1, kBmp = 0, kPng = 1 };
constexpr Choice kFormats[] = {{"bmp", kBmp}, {"png", kPng}};

// The initial values are the defaults of the options, since pick leaves a field alone when its
// option is absent. The two names are borrowed from the arguments, which must outlive the request.
struct Request {
  const char* in = nullptr;
  const char* out = nullptr;
  int bits = 8;
  int palette = VX_PALETTE_ADAPTIVE;
  int dither = VX_DITHER_NONE;
  int format = kByName;
  int compression = kPngFast;
  int threads = 0;
};

// 0 when `text` (the value of option `name`, when given) is one of the
// choices, else the usage error.
template <size_t N>
int pick(const Arguments& arguments, const char* name, const Choice (&choices)[N],
         const char* allowed, int& value) {
  // An absent option is no error and keeps the default. The match is exact: "8" is taken for bits,
  // while "08" or "PNG" end in the usage error.
  const char* text = arguments.value(name);
  if (!text) return 0;
  for (const Choice& choice : choices)
    if (std::strcmp(choice.name, text) == 0) {
      value = choice.value;
      return 0;
    }
  return badValue(name, text, allowed);
}

// 0 when the arguments make a request, else the exit status.
int parse(const Arguments& arguments, Request& request) {
  if (int status = checkOperands(arguments, {"IN", "OUT"}, 2)) return status;
  request.in = arguments.operands[0];
  request.out = arguments.operands[1];
  if (int status = pick(arguments, "bits", kBits, "1, 4 or 8", request.bits)) return status;
  if (int status = pick(arguments, "palette", kPalettes, "white, black, adaptive or refined",
                        request.palette))
    return status;
  if (int status =
          pick(arguments, "dither", kDithers, "none, noise, ordered or diffusion", request.dither))
    return status;
  if (int status = pick(arguments, "format", kFormats, "bmp or png", request.format)) return status;
  if (int status =
          pick(arguments, "compression", kCompressions, "fast or small", request.compression))
    return status;
  // Stays 0 when the option is absent, a value that cannot be typed because 1 is the least
  // accepted.
  long threads = 0;
  if (const char* text = arguments.value("threads"); text && !wholeNumber(text, 1, 8, threads))
    return badValue("threads", text, "1 to 8");
  request.threads = static_cast<int>(threads);
  return 0;
}

}  // namespace

int runReduce(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  // An explicit format wins over the file name: with png given, out.bmp is written as PNG. The
  // name is looked at only when no format was given.
  bool png = request.format == kPng;
  if (request.format == kByName && !outputFormat(request.out, &png))
    return usageError("%s: the output name must end in .bmp or .png (or give --format)",
                      request.out);

  // Checked before the input is read, so a clash of the two names ends the command with no work
  // done.
  if (!outputIsNoInput("reduce", request.out, std::span(&request.in, 1))) return 1;
  FileError error{};
  VXHGLOBAL source = readImageFile(request.in, {kMaxPixels}, &error);
  if (!source) {
    complain("%s", error.text);
    return 1;
  }

  ProgressBar bar{"reducing"};
  // A 1000 x 1000 image just reaches the threshold. When this is false no callback is passed, the
  // bar is never drawn and clear prints nothing.
  bool showProgress = bar.enabled && pixelsOf(source) >= kProgressPixels;
  // The bar's address is the context that ProgressBar::update casts back, so the two must be
  // passed together and the bar must live until the reduction returns.
  VxReduceSettings settings{request.palette,
                            request.dither,
                            request.bits,
                            static_cast<uint32_t>(request.threads),
                            showProgress ? ProgressBar::update : nullptr,
                            &bar};
  VXHGLOBAL reduced = vxDIBReduceWith(source, &settings);
  // The bar is wiped before any message, which would otherwise land on the same terminal line.
  bar.clear();
  // The source is freed whether or not the reduction worked; from here only the reduced image is
  // held.
  vxGlobalFree(source);
  if (!reduced) {
    complain("%s: out of memory", request.in);
    return 1;
  }
  // The compression and thread settings are handed over for either format; png chooses which one
  // is written.
  bool written = writeImageFile(request.out, reduced, png, &error,
                                PngSettings{static_cast<PngCompression>(request.compression),
                                            static_cast<unsigned>(request.threads)});
  vxGlobalFree(reduced);
  if (!written) complain("%s", error.text);
  return written ? 0 : 1;
}

}  // namespace vexo::tool
