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
extern const char kReduceUsage[] =
    "usage: vexo reduce IN OUT [--bits 1|4|8] [--palette white|black|adaptive|refined]\n"
    "                          [--dither none|noise|ordered|diffusion] [--format bmp|png]\n"
    "                          [--compression fast|small] [--threads N]\n"
    "\n"
    "Reduces the BMP or PNG image IN (4, 8 or 24 bits per pixel; PNG is read as\n"
    "24-bit colour) to 1, 4 or 8 bits and writes OUT as BMP or PNG, by its\n"
    "extension or --format. IN - reads standard input, OUT - writes standard\n"
    "output (PNG unless --format bmp).\n"
    "Defaults: --bits 8 --palette adaptive --dither none.\n"
    "  --palette white     grey ramp, index 0 white\n"
    "  --palette black     grey ramp, index 0 black\n"
    "  --palette adaptive  the image's own colours (octree)\n"
    "  --palette refined   the octree's colours refined by k-means, each pixel\n"
    "                      mapped to its nearest colour: better, a little slower\n"
    "  --dither noise      threshold and noise; ordered: an 8 x 8 matrix\n"
    "  --dither diffusion  Floyd-Steinberg error diffusion (serpentine)\n"
    "8-bit images are never dithered by noise or ordered with the white, black\n"
    "or adaptive palette.\n"
    "  --compression fast  quick PNG deflate (the default); small: the smallest file\n"
    "  --threads N         at most N threads (1: none started); default VEXO_THREADS,\n"
    "                      else the cores online\n";

namespace {

// Larger images are refused before any pixel is read: 16384 x 16384.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// Images from this size on show a progress bar when standard error is a terminal.
constexpr uint64_t kProgressPixels = 1000000;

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
constexpr Choice kThreads[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4},
                               {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
enum Format { kByName = -1, kBmp = 0, kPng = 1 };
constexpr Choice kFormats[] = {{"bmp", kBmp}, {"png", kPng}};

struct Option {
  const char* name;
  const Choice* choices;
  size_t count;
  const char* allowed;
  int* value;
};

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

// Exit status 2, with what is wrong.
int usageError(const char* what, const char* detail) {
  std::fprintf(stderr, "vexo reduce: %s%s (see 'vexo reduce --help')\n", what, detail);
  return 2;
}

bool pick(const Option& option, const char* text) {
  for (size_t i = 0; i < option.count; ++i)
    if (std::strcmp(option.choices[i].name, text) == 0) {
      *option.value = option.choices[i].value;
      return true;
    }
  return false;
}

// 0 when the arguments make a request, else the exit status (usage printed).
int parse(int argc, char** argv, Request* request) {
  const Option options[] = {
      {"--bits", kBits, 3, "1, 4 or 8", &request->bits},
      {"--palette", kPalettes, 4, "white, black, adaptive or refined", &request->palette},
      {"--dither", kDithers, 4, "none, noise, ordered or diffusion", &request->dither},
      {"--format", kFormats, 2, "bmp or png", &request->format},
      {"--compression", kCompressions, 2, "fast or small", &request->compression},
      {"--threads", kThreads, 8, "1 to 8", &request->threads},
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kReduceUsage, stdout);
      return -1;
    }
    if (arg[0] == '-' && arg[1] != '\0') {
      const Option* option = nullptr;
      for (const Option& candidate : options)
        if (std::strcmp(candidate.name, arg) == 0) option = &candidate;
      if (!option) return usageError("unknown option ", arg);
      if (i + 1 == argc) return usageError("a value is needed after ", arg);
      if (!pick(*option, argv[++i])) {
        std::fprintf(stderr, "vexo reduce: bad %s value '%s' (%s)\n", option->name, argv[i],
                     option->allowed);
        return 2;
      }
    } else if (!request->in) {
      request->in = arg;
    } else if (!request->out) {
      request->out = arg;
    } else {
      return usageError("unexpected argument ", arg);
    }
  }
  if (!request->out) return usageError("IN and OUT are needed", "");
  return 0;
}

} // namespace

int runReduce(int argc, char** argv) {
  Request request;
  if (int status = parse(argc, argv, &request)) return status < 0 ? 0 : status;
  bool png = request.format == kPng;
  if (request.format == kByName && !outputFormat(request.out, &png))
    return usageError("the output name must end in .bmp or .png (or give --format): ", request.out);

  if (!outputIsNoInput("reduce", request.out, std::span(&request.in, 1))) return 1;
  FileError error{};
  VXHGLOBAL source = readImageFile(request.in, {kMaxPixels}, &error);
  if (!source) {
    std::fprintf(stderr, "vexo reduce: %s\n", error.text);
    return 1;
  }

  ProgressBar bar{"reducing"};
  bool showProgress = bar.enabled && pixelsOf(source) >= kProgressPixels;
  VxReduceSettings settings{request.palette,
                            request.dither,
                            request.bits,
                            static_cast<uint32_t>(request.threads),
                            showProgress ? ProgressBar::update : nullptr,
                            &bar};
  VXHGLOBAL reduced = vxDIBReduceWith(source, &settings);
  bar.clear();
  vxGlobalFree(source);
  if (!reduced) {
    std::fprintf(stderr, "vexo reduce: out of memory reducing '%s'\n", request.in);
    return 1;
  }
  bool written = writeImageFile(
      request.out, reduced, png, &error,
      PngSettings{static_cast<PngCompression>(request.compression),
                  static_cast<unsigned>(request.threads)});
  vxGlobalFree(reduced);
  if (!written) std::fprintf(stderr, "vexo reduce: %s\n", error.text);
  return written ? 0 : 1;
}

} // namespace vexo::tool
