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
namespace {

// What a RawImage holds: 32767 lines of at most 32767 pixels, and at most
// 32767 bytes of them a line. A file's header is held to that (at the depth
// asked for too) before its pixels are read.
constexpr uint32_t kRawSide = 32767;
constexpr uint32_t kRawLineBytes = 32767;
// The progress bar is switched off below this size: 999 x 1000 pixels stay silent, 1000 x 1000 may
// show it.
constexpr uint64_t kProgressPixels = 1000000;

struct Depth {
  const char* name;
  int bits;
};
// Values are matched as text, so 08 or +8 does not count as 8.
constexpr Depth kDepths[] = {{"1", 1}, {"4", 4}, {"8", 8}, {"24", 24}};

struct Request {
  const char* in = nullptr;
  const char* out = nullptr;
  int bits = 0;  // 0: as read
  bool cut = false;
  long region[4] = {};  // longs: they travel through a method's arguments
  bool invert = false;
};

// 0 when the arguments make a request, else the exit status.
int parse(const Arguments& arguments, Request& request) {
  if (int status = checkOperands(arguments, {"IN", "OUT"}, 2)) return status;
  request.in = arguments.operands[0];
  request.out = arguments.operands[1];
  request.invert = arguments.has("invert");
  if (const char* bits = arguments.value("bits")) {
    for (const Depth& depth : kDepths)
      if (std::strcmp(bits, depth.name) == 0) request.bits = depth.bits;
    if (!request.bits) return badValue("bits", bits, "1, 4, 8 or 24");
  }
  if (const char* region = arguments.value("region")) {
    int32_t sides[4];
    if (!rectangle(region, INT32_MIN, INT32_MAX, sides))
      return badValue("region", region, "L,T,R,B");
    for (int i = 0; i < 4; ++i) request.region[i] = sides[i];
    request.cut = true;
  }
  return 0;
}

VXWORD send(ObjectRecord** error, ObjectRecord* object, const char* method) {
  return vxSendMeth(error, object, method);
}

// Prints the errors of the slot (or `otherwise` without one) and clears it.
int failed(ObjectRecord*& error, const char* otherwise) {
  if (!reportErrors("convert", error)) complain("%s", otherwise);
  return 1;
}

// The region of the image as a new image (the old one deleted), or null.
ObjectRecord* cut(ObjectRecord** error, ObjectRecord* image, const long region[4]) {
  ObjectRecord* data = vxNewObject(error, "ImageData", nullptr, "ImageData", 0, 0x26);
  if (!data) {
    // The old image is given up on this path too, because the caller overwrites its pointer with
    // the null returned here.
    vxDelObject(error, image);
    return nullptr;
  }
  vxSendMeth(error, data, "setRawImageObjectNoNotify", image);
  auto* copy = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(error, data, "getRawImageObject", VX_REGION_LEFT, region[0], VX_REGION_TOP,
                 region[1], VX_REGION_RIGHT, region[2], VX_REGION_BOTTOM, region[3], -1));
  // The copy has to outlive data, so its owner is cleared before data is deleted.
  if (copy) vxSendMeth(error, copy, "setOwner", nullptr);
  vxDelObject(error, data);
  return copy;
}

// To `bits` bits per pixel; false when the image could not be brought there.
bool changeDepth(ObjectRecord** error, ObjectRecord* image, int bits) {
  // From 4 to 24 bits the image is promoted, from 24 to 8 demoted; at equal depths no message is
  // sent and the result is true.
  VXWORD current = send(error, image, "getBitsPerPixel");
  if (bits > current)
    vxSendMeth(error, image, "promoteImage", bits, bits == 24 ? VX_PMI_BGR : VX_PMI_PALETTE);
  else if (bits < current)
    vxSendMeth(error, image, "demoteImage", bits,
               bits == 1 ? VX_PMI_WHITE_IS_ZERO : VX_PMI_PALETTE);
  // What promoteImage and demoteImage return is ignored. The depth read back decides, so a call
  // that left the image as it was counts as failure.
  return send(error, image, "getBitsPerPixel") == bits;
}

// Palette images by their palette, the others by their pixels.
void invert(ObjectRecord** error, ObjectRecord* image) {
  auto* palette = reinterpret_cast<VxPaletteEntry*>(send(error, image, "getPalettePointer"));
  if (palette) {
    // Changing the colours negates the picture without touching its pixel indexes: red 10, green
    // 200, blue 255 becomes 245, 55, 0. The mask keeps each result within 0 to 255.
    for (VXWORD i = 0; i < send(error, image, "getPaletteSize"); ++i)
      palette[i] = VxPaletteEntry{255 - (palette[i].red & 255), 255 - (palette[i].green & 255),
                                  255 - (palette[i].blue & 255)};
    return;
  }
  auto* pixels = reinterpret_cast<uint8_t*>(send(error, image, "getImageDataPointer"));
  VXWORD size = send(error, image, "getImageByteSize");
  // Complementing a byte equals 255 minus its value, so 0x10 becomes 0xEF. Padding at the line
  // ends is flipped as well, and a null pointer skips the loop.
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
  if (!written) complain("%s", fileError.text);
  vx::discardErrors(error);
  return written ? 0 : 1;
}

}  // namespace

int runConvert(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  bool png;
  if (!outputFormat(request.out, &png))
    return usageError("%s: the output name must end in .bmp or .png", request.out);
  if (!outputIsNoInput("convert", request.out, std::span(&request.in, 1))) return 1;
  FileError error{};
  const ImageLimits limits{uint64_t{kRawSide} * kRawSide, kRawImageDepths, kRawSide, kRawLineBytes,
                           static_cast<unsigned>(request.bits)};
  VXHGLOBAL source = readImageFile(request.in, limits, &error);
  if (!source) {
    complain("%s", error.text);
    return 1;
  }
  vxInitialize();
  int status = convert(request, png, source);
  vxTerminate();
  return status;
}

}  // namespace vexo::tool
