// vexo convert: a BMP or PNG file through a RawImage into a BMP or PNG file,
// optionally cut to a region, brought to another depth and inverted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/rawimage.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/imagefile.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
extern const char kConvertUsage[] =
    "usage: vexo convert IN OUT [--bits 1|4|8|24] [--region L,T,R,B] [--invert]\n"
    "\n"
    "Reads the BMP (1, 4, 8, 16 or 24 bits per pixel) or PNG image IN and writes\n"
    "it to OUT as BMP or PNG, by its extension.\n"
    "  --bits N          1, 4, 8 or 24 bits per pixel: deeper by promotion,\n"
    "                    shallower by colour reduction (1 bit: black and white,\n"
    "                    4 and 8 bits: the image's own colours)\n"
    "  --region L,T,R,B  only columns L to R - 1 and lines T to B - 1 (1- and\n"
    "                    4-bit images start at the byte that holds column L)\n"
    "  --invert          the negative of the image\n";

namespace {


// What a RawImage holds: 32767 lines of at most 32767 pixels, and at most
// 32767 bytes of them a line. A file's header is held to that (at the depth
// asked for too) before its pixels are read.
constexpr uint32_t kRawSide = 32767;
constexpr uint32_t kRawLineBytes = 32767;
constexpr uint64_t kProgressPixels = 1000000;

struct Depth {
  const char* name;
  int bits;
};
constexpr Depth kDepths[] = {{"1", 1}, {"4", 4}, {"8", 8}, {"24", 24}};

struct Request {
  const char* in = nullptr;
  const char* out = nullptr;
  int bits = 0; // 0: as read
  bool cut = false;
  long region[4] = {};
  bool invert = false;
};

int usageError(const char* what, const char* detail) {
  std::fprintf(stderr, "vexo convert: %s%s (see 'vexo convert --help')\n", what, detail);
  return 2;
}

// Four whole numbers separated by commas, nothing else.
bool parseRegion(const char* text, long region[4]) {
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    region[i] = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || region[i] < INT32_MIN || region[i] > INT32_MAX) return false;
    if (*end != (i < 3 ? ',' : '\0')) return false;
    text = end + 1;
  }
  return true;
}

// 0 when the arguments make a request, else the exit status (-1: help shown).
int parse(int argc, char** argv, Request* request) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kConvertUsage, stdout);
      return -1;
    }
    if (std::strcmp(arg, "--invert") == 0) {
      request->invert = true;
    } else if (std::strcmp(arg, "--bits") == 0 || std::strcmp(arg, "--region") == 0) {
      if (i + 1 == argc) return usageError("a value is needed after ", arg);
      const char* value = argv[++i];
      if (arg[2] == 'b') {
        for (const Depth& depth : kDepths)
          if (std::strcmp(value, depth.name) == 0) request->bits = depth.bits;
        if (!request->bits) return usageError("bad --bits value (1, 4, 8 or 24): ", value);
      } else if (!parseRegion(value, request->region)) {
        return usageError("bad --region value (L,T,R,B): ", value);
      } else {
        request->cut = true;
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return usageError("unknown option ", arg);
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

VXWORD send(ObjectRecord** error, ObjectRecord* object, const char* method) {
  return vxSendMeth(error, object, method);
}

// Prints the errors of the slot (or `otherwise` without one) and clears it.
int failed(ObjectRecord*& error, const char* otherwise) {
  if (!reportErrors("convert", error)) std::fprintf(stderr, "vexo convert: %s\n", otherwise);
  return 1;
}

// The region of the image as a new image (the old one deleted), or null.
ObjectRecord* cut(ObjectRecord** error, ObjectRecord* image, const long region[4]) {
  ObjectRecord* data = vxNewObject(error, "ImageData", nullptr, "ImageData", 0, 0x26);
  if (!data) {
    vxDelObject(error, image);
    return nullptr;
  }
  vxSendMeth(error, data, "setRawImageObjectNoNotify", image);
  auto* copy = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(error, data, "getRawImageObject", VX_REGION_LEFT, region[0], VX_REGION_TOP,
                 region[1], VX_REGION_RIGHT, region[2], VX_REGION_BOTTOM, region[3], -1));
  if (copy) vxSendMeth(error, copy, "setOwner", nullptr);
  vxDelObject(error, data);
  return copy;
}

// To `bits` bits per pixel; false when the image could not be brought there.
bool changeDepth(ObjectRecord** error, ObjectRecord* image, int bits) {
  VXWORD current = send(error, image, "getBitsPerPixel");
  if (bits > current)
    vxSendMeth(error, image, "promoteImage", bits, bits == 24 ? VX_PMI_BGR : VX_PMI_PALETTE);
  else if (bits < current)
    vxSendMeth(error, image, "demoteImage", bits,
               bits == 1 ? VX_PMI_WHITE_IS_ZERO : VX_PMI_PALETTE);
  return send(error, image, "getBitsPerPixel") == bits;
}

// Palette images by their palette, the others by their pixels.
void invert(ObjectRecord** error, ObjectRecord* image) {
  auto* palette = reinterpret_cast<VxPaletteEntry*>(send(error, image, "getPalettePointer"));
  if (palette) {
    for (VXWORD i = 0; i < send(error, image, "getPaletteSize"); ++i)
      palette[i] = VxPaletteEntry{255 - (palette[i].red & 255), 255 - (palette[i].green & 255),
                                  255 - (palette[i].blue & 255)};
    return;
  }
  auto* pixels = reinterpret_cast<uint8_t*>(send(error, image, "getImageDataPointer"));
  VXWORD size = send(error, image, "getImageByteSize");
  for (VXWORD i = 0; pixels && i < size; ++i) pixels[i] = static_cast<uint8_t>(~pixels[i]);
}

int convert(const Request& request, bool png, VXHGLOBAL source) {
  ProgressBar bar{"converting"};
  bar.enabled = bar.enabled && pixelsOf(source) >= kProgressPixels;
  auto progress = [&](uint64_t step) { ProgressBar::update(&bar, step, 4); };
  progress(0);
  ObjectRecord* error = nullptr;
  ObjectRecord* image = vxNewObject(&error, "RawImage", 1, 1, 8, 1, nullptr, "Image", 0, 0x26);
  if (!image || !vxSendMeth(&error, image, "setDIB", source)) {
    vxGlobalFree(source);
    vxDelObject(nullptr, image);
    bar.clear();
    return failed(error, "the image cannot be taken in");
  }
  progress(1);
  if (request.cut && !(image = cut(&error, image, request.region))) {
    bar.clear();
    return failed(error, "the region holds no pixels");
  }
  progress(2);
  if (request.bits && !changeDepth(&error, image, request.bits)) {
    vxDelObject(nullptr, image);
    bar.clear();
    return failed(error, "the image cannot be brought to that depth");
  }
  if (request.invert) invert(&error, image);
  progress(3);
  auto dib = reinterpret_cast<VXHGLOBAL>(send(&error, image, "getDIB"));
  vxDelObject(nullptr, image);
  if (!dib) {
    bar.clear();
    return failed(error, "the image cannot be written");
  }
  FileError fileError{};
  bool written = writeImageFile(request.out, dib, png, &fileError);
  vxGlobalFree(dib);
  progress(4);
  bar.clear();
  if (!written) std::fprintf(stderr, "vexo convert: %s\n", fileError.text);
  vx::discardErrors(error);
  return written ? 0 : 1;
}

} // namespace

int runConvert(int argc, char** argv) {
  Request request;
  if (int status = parse(argc, argv, &request)) return status < 0 ? 0 : status;
  bool png;
  if (!outputFormat(request.out, &png))
    return usageError("the output name must end in .bmp or .png: ", request.out);
  if (!outputIsNoInput("convert", request.out, std::span(&request.in, 1))) return 1;
  FileError error{};
  const ImageLimits limits{uint64_t{kRawSide} * kRawSide, kRawImageDepths, kRawSide,
                           kRawLineBytes, static_cast<unsigned>(request.bits)};
  VXHGLOBAL source = readImageFile(request.in, limits, &error);
  if (!source) {
    std::fprintf(stderr, "vexo convert: %s\n", error.text);
    return 1;
  }
  vxInitialize();
  int status = convert(request, png, source);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
