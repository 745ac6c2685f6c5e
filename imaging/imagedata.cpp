// ImageData: the property through which components hand images to each
// other. It owns at most one RawImage, filled in one call, handed over whole
// or stored in bands, and fires "OnImageDataChange" after each completed
// change; consumers pull private copies of the image or of a region.
//
// A region with no pixels (right not beyond left, or bottom not below top)
// is answered with no image and no message: there is nothing to copy. The
// last byte of a copied region of 1 or 4 bits keeps only the pixels left of
// the right column, so the fill bits of every copied line are 0.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>

#include "imaging/pixels.h"

namespace {
using namespace vexo::imaging;
using vx::raise;

struct ImageDataSlice {
  // Not 0 between beginStoreImageData and either of the end methods; the band methods refuse to
  // write outside that time.
  uint16_t storing;
  // Owned, or null when there is no image. Whatever replaces it must delete the old one first,
  // through dropImage or clearImageNoNotify.
  ObjectRecord* image;
};

ClassRecord* implImageData = nullptr;

// Subscribers give this name as a string, as FileTO does when it is linked, so changing it here
// alone would cut them off.
constexpr const char kChanged[] = "OnImageDataChange";

// The fifteen arguments of beginStoreImageData and setImageData.
struct ImageArgs {
  // The order of these members is the order of the arguments. C++ initialises members as they are
  // declared, whatever the initialiser list says, and each vxArg takes the next argument, so
  // moving a member would exchange values.
  VXWORD bytesPerLine, width, height, bitsPerSample, samplesPerPixel, photometric, inverted,
      rotation, horizFlipped, vertFlipped, scaleToGrey, xResolution, yResolution, paletteCount,
      palette;
  // Leaves `args` after the fifteenth argument, where setImageData reads its pixel pointer.
  explicit ImageArgs(ArgList* args) noexcept
      : bytesPerLine(vxArg(args)),
        width(vxArg(args)),
        height(vxArg(args)),
        bitsPerSample(vxArg(args)),
        samplesPerPixel(vxArg(args)),
        photometric(vxArg(args)),
        inverted(vxArg(args)),
        rotation(vxArg(args)),
        horizFlipped(vxArg(args)),
        vertFlipped(vxArg(args)),
        scaleToGrey(vxArg(args)),
        xResolution(vxArg(args)),
        yResolution(vxArg(args)),
        paletteCount(vxArg(args)),
        palette(vxArg(args)) {}
};

VXWORD get(ObjectRecord** errorSlot, ObjectRecord* image, const char* method) {
  return vxSendMeth(errorSlot, image, method);
}

// Writable: a block the image holds alone.
uint8_t* pixelsOf(ObjectRecord** errorSlot, ObjectRecord* image) {
  return reinterpret_cast<uint8_t*>(get(errorSlot, image, "getImageDataPointer"));
}

// For reading only: never copies pixels the image has lent.
const uint8_t* lentPixelsOf(ObjectRecord** errorSlot, ObjectRecord* image) {
  return reinterpret_cast<const uint8_t*>(get(errorSlot, image, "getImageDataForReading"));
}

// A new RawImage owned by the ImageData object, or null once it has been
// refused (the image's own error, then VX_MSG_NO_REQUIRED_OBJECT).
ObjectRecord* newImage(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD bytesPerLine,
                       VXWORD height, VXWORD bitsPerSample, VXWORD samplesPerPixel) {
  ObjectRecord* image = vxNewObject(errorSlot, "RawImage", bytesPerLine, height, bitsPerSample,
                                    samplesPerPixel, object, "RawImage", 0, 0x26);
  // The pixels are asked for at once, because an image object without a pixel block is of no use
  // to the callers, which write to it without testing the pointer again.
  if (image && pixelsOf(errorSlot, image)) return image;
  vxDelObject(errorSlot, image);
  raise(errorSlot, object, implImageData, VX_MSG_NO_REQUIRED_OBJECT);
  return nullptr;
}

// The image of the arguments with its attributes set, in their order.
ObjectRecord* imageOf(ObjectRecord** errorSlot, ObjectRecord* object, const ImageArgs& a) {
  // The line length, not the width, sizes the image; the width in pixels is set afterwards like
  // the other attributes.
  ObjectRecord* image =
      newImage(errorSlot, object, a.bytesPerLine, a.height, a.bitsPerSample, a.samplesPerPixel);
  if (!image) return nullptr;
  const struct {
    const char* setter;
    VXWORD value;
  } attributes[] = {{"setImageWidth", a.width},          {"setPhotoMetricInterp", a.photometric},
                    {"setInverted", a.inverted},         {"setRotation", a.rotation},
                    {"setHorizFlipped", a.horizFlipped}, {"setVertFlipped", a.vertFlipped},
                    {"setScaleToGrey", a.scaleToGrey},   {"setXResolution", a.xResolution},
                    {"setYResolution", a.yResolution}};
  for (const auto& attribute : attributes)
    vxSendMeth(errorSlot, image, attribute.setter, attribute.value);
  return image;
}

void setPalette(ObjectRecord** errorSlot, ObjectRecord* object, const ImageArgs& a) {
  // An image without palette arguments is normal here, whereas setImagePaletteEntries would report
  // an error for them. It works on the object's own image, so self->image must be set before this
  // is called.
  if (a.paletteCount > 0 && a.palette)
    vxSendMeth(errorSlot, object, "setImagePaletteEntries", a.paletteCount, a.palette);
}

void dropImage(ObjectRecord** errorSlot, ImageDataSlice* self) {
  ObjectRecord* image = self->image;
  // Cleared before the deletion, so nothing that runs during it finds an image that is going away.
  // No notification is fired; that is left to the callers.
  self->image = nullptr;
  vxDelObject(errorSlot, image);
}

// Pulling a copy: the region and photometric code asked for, checked.
struct Region {
  // Right and bottom are exclusive: left 2 and right 5 mean columns 2, 3 and 4.
  int32_t left, top, right, bottom, photometric;
  bool invert;          // a bitonal copy in the other code
  bool markedInverted;  // a colour copy asked for in another code
};

bool regionOf(ObjectRecord** errorSlot, ObjectRecord* object, const ArgList* args,
              ObjectRecord* image, Region* region) {
  auto width = static_cast<int32_t>(get(errorSlot, image, "getImageWidth"));
  auto height = static_cast<int32_t>(get(errorSlot, image, "getImageHeight"));
  auto code = static_cast<int32_t>(get(errorSlot, image, "getPhotoMetricInterp"));
  // Parameters that were not given fall back to the whole image in its own code, so a call without
  // any copies everything.
  auto param = [&](int16_t key, int32_t fallback) {
    return static_cast<int32_t>(vxGetParam(args, key, fallback));
  };
  *region = Region{param(VX_REGION_LEFT, 0),
                   param(VX_REGION_TOP, 0),
                   param(VX_REGION_RIGHT, width),
                   param(VX_REGION_BOTTOM, height),
                   param(VX_REGION_PHOTOMETRIC, code),
                   false,
                   false};
  const Region& r = *region;
  // An edge equal to the width or height is allowed, since right and bottom are exclusive. A
  // region that is empty but within bounds passes here and is left to getRawImageObject.
  if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0 || r.left > width || r.right > width ||
      r.top > height || r.bottom > height) {
    raise(errorSlot, object, implImageData, VX_MSG_INVALID_IMAGE_REGION);
    return false;
  }
  if (r.photometric == code) return true;
  // With one bit per pixel the two codes differ only in which value is black, so inverting the
  // bits converts one to the other; no other code can be reached that way.
  if (get(errorSlot, image, "getBitsPerPixel") == 1) {
    if (r.photometric != VX_PMI_WHITE_IS_ZERO && r.photometric != VX_PMI_BLACK_IS_ZERO) {
      raise(errorSlot, object, implImageData, VX_MSG_INVALID_BITONAL_CONVERSION, VXWORD{code},
            VXWORD{r.photometric});
      return false;
    }
    region->invert = true;
  } else {
    if (r.photometric != VX_PMI_RGB && r.photometric != VX_PMI_PALETTE &&
        r.photometric != VX_PMI_BGR) {
      raise(errorSlot, object, implImageData, VX_MSG_INVALID_COLOR_CONVERSION, VXWORD{code},
            VXWORD{r.photometric});
      return false;
    }
    // Colour pixels are not converted. The copy keeps the image's own code and is merely marked
    // through setInverted.
    region->markedInverted = true;
  }
  return true;
}

ObjectRecord* copyRegion(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* image,
                         const Region& r) {
  auto bits = static_cast<size_t>(get(errorSlot, image, "getBitsPerPixel"));
  auto sourceLine = static_cast<size_t>(get(errorSlot, image, "getBytesPerLine"));
  // The copy starts at a whole byte. With 1-bit pixels, left 10 and right 21, first is 1 and count
  // is (21 - 8 + 7) / 8 = 2, so bytes 1 and 2 are copied, which hold columns 8 to 23.
  size_t first = size_t(r.left) * bits / 8;
  size_t count = (size_t(r.right) * bits - 8 * first + 7) / 8;
  // A width set beyond what the lines hold ends the copy at the line's end.
  if (first >= sourceLine) {
    raise(errorSlot, object, implImageData, VX_MSG_INVALID_IMAGE_REGION);
    return nullptr;
  }
  if (count > sourceLine - first) count = sourceLine - first;
  // The copy's line length is count, with no padding, and the copying loop steps through the
  // target by that amount.
  ObjectRecord* copy = newImage(errorSlot, object, static_cast<VXWORD>(count), r.bottom - r.top,
                                get(errorSlot, image, "getBitsPerSample"),
                                get(errorSlot, image, "getSamplesPerPixel"));
  if (!copy) return nullptr;
  // The code first: the pixels copied next are already in it (a bitonal copy
  // in the other code is inverted while copying).
  vxSendMeth(errorSlot, copy, "setPhotoMetricInterp",
             bits == 1 ? r.photometric : get(errorSlot, image, "getPhotoMetricInterp"));
  uint8_t firstMask = 0xFF, lastMask = 0xFF;
  if (bits < 8) {
    // For left 10 with 1-bit pixels, 10 % 8 = 2 gives 0x3F, which leaves out columns 8 and 9. With
    // 4-bit pixels and left 3, 12 % 8 = 4 gives 0x0F.
    firstMask = static_cast<uint8_t>(0xFFu >> (size_t(r.left) * bits % 8));
    size_t rightBits = size_t(r.right) * bits % 8;
    // For right 21 with 1-bit pixels, rightBits is 5 and the mask 0xF8. When rightBits is 0 the
    // last byte is wholly inside the region, and shifting by 8 would have cleared it.
    if (rightBits) lastMask = static_cast<uint8_t>(0xFFu << (8 - rightBits));
  }
  // The source is only read, so its pixels are borrowed; the copy needs a pointer it may write to.
  const uint8_t* from = lentPixelsOf(errorSlot, image);
  uint8_t* to = pixelsOf(errorSlot, copy);
  for (int32_t i = 0; i < r.bottom - r.top; ++i)
    copyRegionLine(from + size_t(r.top + i) * sourceLine + first, count, r.invert, firstMask,
                   lastMask, to + size_t(i) * count);
  // Counted from the byte boundary, not from left: for columns 10 to 20 at 1 bit the width is 21 -
  // 8 = 13, with the two masked columns in front. With pixels of 8 or 24 bits it is exactly right
  // - left.
  vxSendMeth(errorSlot, copy, "setImageWidth",
             static_cast<VXWORD>(size_t(r.right) - 8 * first / bits));
  vxSendMeth(errorSlot, copy, "setInverted", r.markedInverted ? 1 : 0);
  vxSendMeth(errorSlot, copy, "setXResolution", get(errorSlot, image, "getXResolution"));
  vxSendMeth(errorSlot, copy, "setYResolution", get(errorSlot, image, "getYResolution"));
  VXWORD paletteSize = get(errorSlot, image, "getPaletteSize");
  auto* palette =
      reinterpret_cast<const VxPaletteEntry*>(get(errorSlot, image, "getPalettePointer"));
  auto* copyPalette = reinterpret_cast<VxPaletteEntry*>(get(errorSlot, copy, "getPalettePointer"));
  // The sizes must agree, because the whole palette is copied in one piece into the block the copy
  // already has.
  if (palette && copyPalette && paletteSize == get(errorSlot, copy, "getPaletteSize"))
    std::memcpy(copyPalette, palette, size_t(paletteSize) * sizeof(VxPaletteEntry));
  return copy;
}

}  // namespace

VX_METHOD(ImageData, objInit, ImageDataSlice) {
  // Hands on the arguments not yet read, so the parent sees its own list from the start of the
  // rest.
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implImageData, object, "objInit", &rest);
  *self = ImageDataSlice{0, nullptr};
  return 0;
}

VX_METHOD(ImageData, objTerm, ImageDataSlice) {
  dropImage(errorSlot, self);
  return vxSendParentMeth(errorSlot, implImageData, object, "objTerm");
}

// ---- Storing ----

VX_METHOD(ImageData, beginStoreImageData, ImageDataSlice) {
  // Starts an image that arrives in bands. The old image goes at once, but consumers hear of the
  // change only from endStoreImageData.
  ImageArgs a(args);
  dropImage(errorSlot, self);
  self->image = imageOf(errorSlot, object, a);
  // With no image in place, the band methods return 0.
  if (!self->image) return 0;
  setPalette(errorSlot, object, a);
  self->storing = 1;
  // The caller gets the image to work on, but it still belongs to this object and goes with the
  // next change of image.
  return reinterpret_cast<VXWORD>(self->image);
}

// Copies `count` whole lines to the image from line `first` on. The caller's lines must have the
// image's own length in bytes, as there is no stride argument.
VX_METHOD(ImageData, storeImageData, ImageDataSlice) {
  auto* lines = reinterpret_cast<const uint8_t*>(vxArg(args));
  auto count = static_cast<int32_t>(vxArg(args));
  auto first = static_cast<int32_t>(vxArg(args));
  if (!self->image || !self->storing || !lines || first < 0) return 0;
  auto height = static_cast<int32_t>(get(errorSlot, self->image, "getImageHeight"));
  auto bytesPerLine = static_cast<size_t>(get(errorSlot, self->image, "getBytesPerLine"));
  if (count > height - first) count = height - first;
  if (count < 1) return 1;
  std::memcpy(pixelsOf(errorSlot, self->image) + size_t(first) * bytesPerLine, lines,
              size_t(count) * bytesPerLine);
  return 1;
}

VX_METHOD(ImageData, storeImageDataEx, ImageDataSlice) {
  auto* pixels = reinterpret_cast<const uint8_t*>(vxArg(args));
  auto width = static_cast<int32_t>(vxArg(args));
  auto height = static_cast<int32_t>(vxArg(args));
  auto x = static_cast<int32_t>(vxArg(args));
  auto y = static_cast<int32_t>(vxArg(args));
  auto stride = static_cast<int32_t>(vxArg(args));
  if (width < 1 || height < 1 || x < 0 || y < 0 || stride < 0 || !self->image || !self->storing ||
      !pixels)
    return 0;
  ObjectRecord* image = self->image;
  auto imageWidth = static_cast<int32_t>(get(errorSlot, image, "getImageWidth"));
  auto imageHeight = static_cast<int32_t>(get(errorSlot, image, "getImageHeight"));
  auto bytesPerLine = static_cast<size_t>(get(errorSlot, image, "getBytesPerLine"));
  auto bits = static_cast<size_t>(get(errorSlot, image, "getBitsPerPixel"));
  // The rectangle is cut at the right and bottom edges. If nothing of it is left, the call
  // succeeds without writing.
  if (height > imageHeight - y) height = imageHeight - y;
  if (width > imageWidth - x) width = imageWidth - x;
  if (width < 1 || height < 1) return 1;
  uint8_t* to = pixelsOf(errorSlot, image) + size_t(y) * bytesPerLine;
  // Whole lines in one piece only when the caller's lines are the image's
  // (a stride of 0 says so): a longer stride read as packed lines would
  // shift every line after the first, a shorter one read past the buffer.
  if (width == imageWidth && (stride == 0 || size_t(stride) == bytesPerLine)) {
    std::memcpy(to, pixels, size_t(height) * bytesPerLine);
    return 1;
  }
  // The copy works in whole bytes, so x has to fall on a byte boundary: with 1-bit pixels x = 16
  // gives byte 2.
  size_t offset = size_t(x) * bits / 8;
  if (offset >= bytesPerLine) return 1;
  size_t count = bytesFor(size_t(width), static_cast<int>(bits));
  // Ends the copy at the end of the line, since the width in pixels may claim more than the line
  // holds; otherwise it would run into the next line, or past the block on the last one.
  if (count > bytesPerLine - offset) count = bytesPerLine - offset;
  for (int32_t i = 0; i < height; ++i)
    std::memcpy(to + size_t(i) * bytesPerLine + offset, pixels + size_t(i) * size_t(stride), count);
  return 1;
}

VX_METHOD(ImageData, endStoreImageData, ImageDataSlice) {
  if (!self->storing) return 0;
  // Cleared before the notification, so a subscriber that begins a new store in its handler keeps
  // its flag. A second call finds it 0 and fires nothing.
  self->storing = 0;
  vxFireNotification(errorSlot, object, kChanged);
  return 0;
}

VX_METHOD(ImageData, endStoreImageDataNoNotify, ImageDataSlice) {
  self->storing = 0;
  return 0;
}

VX_METHOD(ImageData, setImageData, ImageDataSlice) {
  ImageArgs a(args);
  auto* pixels = reinterpret_cast<const uint8_t*>(vxArg(args));
  // The old image goes without a notification, so consumers hear once, when the new one is
  // complete.
  vxSendMeth(errorSlot, object, "clearImageNoNotify");
  self->image = imageOf(errorSlot, object, a);
  if (!self->image) return 0;
  uint8_t* to = pixelsOf(errorSlot, self->image);
  auto size = static_cast<size_t>(get(errorSlot, self->image, "getImageByteSize"));
  // Without pixels the image starts out blank: for BLACK_IS_ZERO white is all ones, hence 255, and
  // for WHITE_IS_ZERO it is 0. Images in other codes are filled with 0 as well.
  if (pixels)
    std::memcpy(to, pixels, size);
  else
    std::memset(to, a.photometric == VX_PMI_BLACK_IS_ZERO ? 255 : 0, size);
  // Before the notification, because consumers may pull the image, palette included, as soon as it
  // is fired.
  setPalette(errorSlot, object, a);
  vxFireNotification(errorSlot, object, kChanged);
  return 1;
}

VX_METHOD(ImageData, setRawImageObjectNoNotify, ImageDataSlice) {
  ObjectRecord* image = vx::objectArg(args);
  // Handing back the image already held must stop here, or the clearing below would delete the
  // very object about to be stored.
  if (image == self->image) return 1;
  vxSendMeth(errorSlot, object, "clearImageNoNotify");
  // The object takes the image over and will delete it later; the caller must not. A null argument
  // just leaves it empty.
  self->image = image;
  return 1;
}

VX_METHOD(ImageData, setRawImageObject, ImageDataSlice) {
  // The inner method also answers 1 for the image already held, so consumers are notified then
  // too, for instance after its pixels were changed in place.
  if (vxSendMeth(errorSlot, object, "setRawImageObjectNoNotify", vxArg(args)))
    vxFireNotification(errorSlot, object, kChanged);
  return 1;
}

VX_METHOD(ImageData, clearImageNoNotify, ImageDataSlice) {
  dropImage(errorSlot, self);
  return 0;
}

VX_METHOD(ImageData, clearImage, ImageDataSlice) {
  dropImage(errorSlot, self);
  // Fired even if there was no image to clear.
  vxFireNotification(errorSlot, object, kChanged);
  return 0;
}

VX_METHOD(ImageData, setImagePaletteEntries, ImageDataSlice) {
  VXWORD count = vxArg(args);
  auto* entries = reinterpret_cast<const VxPaletteEntry*>(vxArg(args));
  ObjectRecord* image = self->image;
  // The tests run from the arguments to the image and then to its palette, and the first that
  // fails raises the one message for the call. The palette stays unchanged in all of these cases.
  if (count == 0 || !entries) {
    raise(errorSlot, object, implImageData, VX_MSG_INVALID_PALETTE);
    return 0;
  }
  if (!image) {
    raise(errorSlot, object, implImageData, VX_MSG_INVALID_BIT_RESOLUTION, VXWORD{0}, VXWORD{0});
    return 0;
  }
  VXWORD bitsPerSample = get(errorSlot, image, "getBitsPerSample");
  VXWORD samplesPerPixel = get(errorSlot, image, "getSamplesPerPixel");
  // Bits per pixel, for example 8 * 3 = 24, which has no palette; only 4 and 8 go on to the copy.
  VXWORD bits = bitsPerSample * samplesPerPixel;
  auto* palette = reinterpret_cast<VxPaletteEntry*>(get(errorSlot, image, "getPalettePointer"));
  VXWORD paletteSize = get(errorSlot, image, "getPaletteSize");
  if (bits < 1 || bits > VX_MAX_BITS_PER_PIXEL) {
    raise(errorSlot, object, implImageData, VX_MSG_INVALID_BIT_RESOLUTION, bitsPerSample,
          samplesPerPixel);
  } else if (bits != 4 && bits != 8) {
    raise(errorSlot, object, implImageData, VX_MSG_PALETTE_NOT_ALLOWED, bits);
  } else if (!palette) {
    raise(errorSlot, object, implImageData, VX_MSG_PALETTE_NOT_ALLOCATED);
  } else if (paletteSize != count) {
    raise(errorSlot, object, implImageData, VX_MSG_WRONG_PALETTE_SIZE, paletteSize, count);
  } else {
    // The count equals the palette's size here, so the palette is replaced as a whole; setting
    // some of its entries is not possible.
    std::memcpy(palette, entries, size_t(count) * sizeof(VxPaletteEntry));
    return 1;
  }
  return 0;
}

// ---- Reading ----

VX_METHOD(ImageData, getRawImageObject, ImageDataSlice) {
  if (!self->image) return 0;
  Region region;
  // The region comes as optional keyed parameters, which is why the method table lists no
  // arguments. A refused region has already raised its message.
  if (!regionOf(errorSlot, object, args, self->image, &region)) return 0;
  if (region.right <= region.left || region.bottom <= region.top) return 0;
  // A new image on each call, so the consumer may change it without affecting the one held here.
  return reinterpret_cast<VXWORD>(copyRegion(errorSlot, object, self->image, region));
}

// The image's pixels lent as getDIB would give them, in place (RawImage's
// lendPixels); 0 without an image or for one that lends none.
VX_METHOD(ImageData, lendImage, ImageDataSlice) {
  VXWORD loan = vxArg(args);
  return self->image ? vxSendMeth(errorSlot, self->image, "lendPixels", loan) : 0;
}

VX_METHOD(ImageData, getBPSAndSPPFromBPP, ImageDataSlice) {
  VXWORD bits = vxArg(args);
  auto* bitsPerSample = reinterpret_cast<int32_t*>(vxArg(args));
  auto* samplesPerPixel = reinterpret_cast<int32_t*>(vxArg(args));
  int32_t sample, samples;
  // 1, 4 and 8 are a single sample of that many bits and 24 is three of 8. 16 answers three
  // samples of 4, so the two results multiplied do not give the argument back.
  switch (bits) {
    case 1:
    case 4:
    case 8:
      sample = static_cast<int32_t>(bits), samples = 1;
      break;
    case 16:
      sample = 4, samples = 3;
      break;
    case 24:
      sample = 8, samples = 3;
      break;
    default:
      // The caller's variables keep their values for an unsupported depth.
      return 0;
  }
  // Either pointer may be null when the caller wants just the other value.
  if (bitsPerSample) std::memcpy(bitsPerSample, &sample, sizeof sample);
  if (samplesPerPixel) std::memcpy(samplesPerPixel, &samples, sizeof samples);
  return 1;
}

VX_METHOD(ImageData, getSidebandDataObject, ImageDataSlice) {
  // The property has no sideband data of its own and passes the question to its owner. A document
  // engine answers with that of its current page; an owner without the method gives 0.
  auto* owner = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getOwner"));
  if (!owner || !vxSendMeth(errorSlot, owner, "respondsTo", "getSidebandDataObject")) return 0;
  return vxSendMeth(errorSlot, owner, "getSidebandDataObject");
}

// Defines a getter that passes the question to the image and answers 0 without one. The names can
// differ: getImageXResolution here is getXResolution on the image.
#define VX_IMAGE_VALUE(Name, getter)                                     \
  VX_METHOD(ImageData, Name, ImageDataSlice) {                           \
    return self->image ? vxSendMeth(errorSlot, self->image, getter) : 0; \
  }
VX_IMAGE_VALUE(getImageWidth, "getImageWidth")
VX_IMAGE_VALUE(getImageHeight, "getImageHeight")
VX_IMAGE_VALUE(getImageXResolution, "getXResolution")
VX_IMAGE_VALUE(getImageYResolution, "getYResolution")
VX_IMAGE_VALUE(getImageBitsPerSample, "getBitsPerSample")
VX_IMAGE_VALUE(getImageSamplesPerPixel, "getSamplesPerPixel")
#undef VX_IMAGE_VALUE

VX_METHOD_TABLE(imageDataMethods, {"beginStoreImageData", 0, 15}, {"clearImage", 0, 0},
                {"clearImageNoNotify", 0, 0}, {"endStoreImageData", 0, 0},
                {"endStoreImageDataNoNotify", 0, 0}, {"getBPSAndSPPFromBPP", 0, 3},
                {"getImageBitsPerSample", 0, 0}, {"getImageHeight", 0, 0},
                {"getImageSamplesPerPixel", 0, 0}, {"getImageWidth", 0, 0},
                {"getImageXResolution", 0, 0}, {"getImageYResolution", 0, 0},
                {"getRawImageObject", 0, 0}, {"getSidebandDataObject", 0, 0}, {"lendImage", 0, 1},
                {"objInit", 0, 0}, {"objTerm", 0, 0}, {"setImageData", 0, 16},
                {"setImagePaletteEntries", 0, 2}, {"setRawImageObject", 0, 1},
                {"setRawImageObjectNoNotify", 0, 1}, {"storeImageData", 0, 3},
                {"storeImageDataEx", 0, 6});

// Its fields hold pointers: its stream record is the flags word alone.
VX_REGISTER(ImageData) {
  ClassRecord* cls = vx::registerClass(&implImageData, "ImageData", "Property",
                                       sizeof(ImageDataSlice), &imageDataMethods, nullptr);
  // Set after registration, because the class record exists only then; it is null when
  // registration failed.
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
