// ClipboardTO: the clipboard engine (VXCLIP.DLL), a CutPasTO over the
// process's clipboard.
//
// copy puts the image of the linked "ImageDataSource" (the region
// SourceRegLeft..SourceRegBottom when it is not empty, else all of it) on
// the clipboard as a packed DIB; cut does the same and then paints the
// region white in the source. paste takes the clipboard's DIB into the
// image of the display linked through "ImageDataDest" (the ImageData that
// display shows, which then tells it), else into the engine's own
// "ImageData" property, offered as the service "ImageData", so that a
// display linked to it shows what was pasted. With the region
// DestRegLeft..DestRegBottom not empty, the pasted image goes into the
// image there, cut to the region and to the image and brought to its pixel
// format (RawImage's mergeBitmap); otherwise it replaces the image.
#include <algorithm>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/clipboard.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>

namespace {

struct ClipboardSlice {
  ObjectRecord* imageData;  // owned by the module's collection
};

ClassRecord* implClipboardTO = nullptr;

struct Region {
  int32_t left, top, right, bottom;
};

// A region bound of the engine's own, a missing or disabled one reported.
int32_t boundOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  return static_cast<int32_t>(
      vx::fetchOwnProperty(errorSlot, object, name, vx::IfMissing::kReport));
}

// The linked image source, or null after raising.
ObjectRecord* imageSource(ObjectRecord** errorSlot, ObjectRecord* object) {
  if (ObjectRecord* link = vx::linkedSource(object, "LinkToImageDataSource")) return link;
  vx::raise(errorSlot, object, implClipboardTO, VX_MSG_REQUIRED_LINK_MISSING);
  return nullptr;
}

Region sourceRegion(ObjectRecord** errorSlot, ObjectRecord* object) {
  return {boundOf(errorSlot, object, "SourceRegLeft"), boundOf(errorSlot, object, "SourceRegTop"),
          boundOf(errorSlot, object, "SourceRegRight"),
          boundOf(errorSlot, object, "SourceRegBottom")};
}

bool isEmpty(const Region& region) {
  return region.right <= region.left || region.bottom <= region.top;
}

ObjectRecord* copyOf(ObjectRecord** errorSlot, ObjectRecord* source, const Region& region) {
  VXWORD raw = isEmpty(region) ? vxSendMeth(errorSlot, source, "getRawImageObject", -1)
                               : vxSendMeth(errorSlot, source, "getRawImageObject", VX_REGION_LEFT,
                                            region.left, VX_REGION_TOP, region.top, VX_REGION_RIGHT,
                                            region.right, VX_REGION_BOTTOM, region.bottom, -1);
  return reinterpret_cast<ObjectRecord*>(raw);
}

// Puts the image (or its region) on the clipboard; the clipboard owns the DIB.
VXWORD copyToClipboard(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* source,
                       const Region& region) {
  ObjectRecord* raw = copyOf(errorSlot, source, region);
  if (!raw) {
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_NO_VALID_SOURCE_IMAGE);
    return 0;
  }
  auto dib = reinterpret_cast<VXHGLOBAL>(vxSendMeth(errorSlot, raw, "getDIB"));
  vxDelObject(nullptr, raw);
  if (!dib) return 0;
  if (!vxOpenClipboard(object)) {
    vxGlobalFree(dib);
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_ERROR, "the clipboard is open elsewhere");
    return 0;
  }
  vxEmptyClipboard();
  bool put = vxSetClipboardData(VX_CF_DIB, dib) == dib;
  vxCloseClipboard();
  if (!put) {
    vxGlobalFree(dib);
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_OUT_OF_MEMORY);
  }
  return put;
}

// The value of a white pixel of the image's format.
uint32_t whiteOf(ObjectRecord** errorSlot, ObjectRecord* raw, int bits, int photometric) {
  if (photometric == VX_PMI_WHITE_IS_ZERO) return 0;
  if (photometric != VX_PMI_PALETTE) return bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
  auto size = static_cast<int32_t>(vxSendMeth(errorSlot, raw, "getPaletteSize"));
  auto* palette =
      reinterpret_cast<const VxPaletteEntry*>(vxSendMeth(errorSlot, raw, "getPalettePointer"));
  uint32_t best = 0, brightest = 0;
  for (int32_t i = 0; palette && i < size; ++i) {
    uint32_t sum = (palette[i].red & 255) + (palette[i].green & 255) + (palette[i].blue & 255);
    if (sum > brightest) brightest = sum, best = static_cast<uint32_t>(i);
  }
  return best;
}

// Paints the region white in a full copy of the source, which then replaces
// the source's image.
VXWORD eraseRegion(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* source,
                   const Region& wanted) {
  ObjectRecord* raw = copyOf(errorSlot, source, Region{});
  if (!raw) return 0;
  auto get = [&](const char* method) {
    return static_cast<int32_t>(vxSendMeth(errorSlot, raw, method));
  };
  int32_t width = get("getImageWidth"), height = get("getImageHeight"),
          line = get("getBytesPerLine");
  int bits = get("getBitsPerPixel");
  auto* pixels = reinterpret_cast<uint8_t*>(vxSendMeth(errorSlot, raw, "getImageDataPointer"));
  Region region = isEmpty(wanted) ? Region{0, 0, width, height} : wanted;
  region = {std::max(region.left, 0), std::max(region.top, 0), std::min(region.right, width),
            std::min(region.bottom, height)};
  if (!pixels || bits == 16) {
    vxDelObject(nullptr, raw);
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_ERROR, "the image cannot be cut");
    return 0;
  }
  uint32_t white = whiteOf(errorSlot, raw, bits, get("getPhotoMetricInterp"));
  for (int32_t y = region.top; y < region.bottom; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(line);
    for (int32_t x = region.left; x < region.right; ++x) {
      if (bits == 24) {
        std::memset(row + 3 * x, static_cast<int>(white & 255), 3);
        continue;
      }
      int32_t bit = x * bits;
      int shift = 8 - bits - bit % 8;
      auto mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
      row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((white << shift) & mask));
    }
  }
  return vxSendMeth(errorSlot, source, "setRawImageObject", raw);
}

}  // namespace

VX_METHOD(ClipboardTO, objInit, ClipboardSlice) {
  vxSendParentMethNA(errorSlot, implClipboardTO, object, "objInit", args);
  self->imageData =
      vxNewObject(errorSlot, "ImageData", object, "ImageData", 15, PROP_READABLE | PROP_BINDABLE);
  if (self->imageData && vxSendMeth(errorSlot, object, "addProperty", self->imageData) != 0) {
    vxDelObject(nullptr, self->imageData);
    self->imageData = nullptr;
  }
  return 0;
}

VX_METHOD(ClipboardTO, registerProperties, ClipboardSlice) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implClipboardTO, object, "registerProperties", fqn);
  if (self->imageData)
    vxSendMeth(errorSlot, object, "addService", "ImageData", object, fqn, self->imageData);
  return 0;
}

VX_METHOD(ClipboardTO, copy, ClipboardSlice) {
  ObjectRecord* source = imageSource(errorSlot, object);
  return source ? copyToClipboard(errorSlot, object, source, sourceRegion(errorSlot, object)) : 0;
}

VX_METHOD(ClipboardTO, cut, ClipboardSlice) {
  ObjectRecord* source = imageSource(errorSlot, object);
  Region region = sourceRegion(errorSlot, object);
  return source && copyToClipboard(errorSlot, object, source, region) &&
         eraseRegion(errorSlot, object, source, region);
}

namespace {

Region destRegion(ObjectRecord** errorSlot, ObjectRecord* object) {
  return {boundOf(errorSlot, object, "DestRegLeft"), boundOf(errorSlot, object, "DestRegTop"),
          boundOf(errorSlot, object, "DestRegRight"), boundOf(errorSlot, object, "DestRegBottom")};
}

// The ImageData a paste goes into: the linked destination's (CutPasTO's
// getDestImageData), else the engine's own; null after raising.
ObjectRecord* pasteTarget(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* own) {
  if (vx::linkedSource(object, "LinkToImageDataDest"))
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getDestImageData"));
  if (!own) vx::raise(errorSlot, object, implClipboardTO, VX_MSG_OUT_OF_MEMORY);
  return own;
}

// The top-left `width` x `height` of an image (all of it when smaller), as
// a new image owned by `owner`; the image given is gone either way.
ObjectRecord* cropped(ObjectRecord** errorSlot, ObjectRecord* raw, int32_t width, int32_t height,
                      ObjectRecord* owner) {
  if (vxSendMeth(errorSlot, raw, "getImageWidth") <= width &&
      vxSendMeth(errorSlot, raw, "getImageHeight") <= height)
    return raw;
  ObjectRecord* holder = vxNewObject(errorSlot, "ImageData", nullptr, "Pasted", 0, 0);
  if (!holder) {
    vxDelObject(nullptr, raw);
    return nullptr;
  }
  vxSendMeth(errorSlot, holder, "setRawImageObjectNoNotify", raw);
  width =
      static_cast<int32_t>(std::min<VXWORD>(width, vxSendMeth(errorSlot, raw, "getImageWidth")));
  height =
      static_cast<int32_t>(std::min<VXWORD>(height, vxSendMeth(errorSlot, raw, "getImageHeight")));
  auto* part = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, holder, "getRawImageObject",
                                                          VX_REGION_RIGHT, width, VX_REGION_BOTTOM,
                                                          height, -1));
  vxDelObject(nullptr, holder);
  if (part) vxSendMeth(errorSlot, part, "setOwner", owner);
  return part;
}

// Puts the pasted image into the target: in place of its image, or into a
// copy of it at the region, which then replaces it (either way the target
// tells its listeners, a linked display among them). A destination without
// an image takes the pasted one whole.
VXWORD place(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* target,
             ObjectRecord* raw, const Region& region) {
  ObjectRecord* base =
      isEmpty(region)
          ? nullptr
          : reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, target, "getRawImageObject", -1));
  if (!base) return vxSendMeth(errorSlot, target, "setRawImageObject", raw);
  raw = cropped(errorSlot, raw, region.right - region.left, region.bottom - region.top, target);
  // mergeBitmap takes the pasted image over, merged or not.
  if (!raw || !vxSendMeth(errorSlot, base, "mergeBitmap", raw, region.left, region.top)) {
    vxDelObject(nullptr, base);
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_ERROR,
              "the image cannot be pasted into the destination's pixel format");
    return 0;
  }
  return vxSendMeth(errorSlot, target, "setRawImageObject", base);
}

}  // namespace

// The clipboard keeps its DIB: the image is made from a copy of it.
VX_METHOD(ClipboardTO, paste, ClipboardSlice) {
  ObjectRecord* target = pasteTarget(errorSlot, object, self->imageData);
  if (!target) return 0;
  if (!vxOpenClipboard(object)) {
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_ERROR, "the clipboard is open elsewhere");
    return 0;
  }
  VXHGLOBAL held = vxGetClipboardData(VX_CF_DIB);
  size_t size = held ? vxGlobalSize(held) : 0;
  VXHGLOBAL copy = size ? vxGlobalAlloc(VX_GMEM_MOVEABLE, size) : nullptr;
  if (copy) {
    std::memcpy(vxGlobalLock(copy), vxGlobalLock(held), size);
    vxGlobalUnlock(copy);
    vxGlobalUnlock(held);
  }
  vxCloseClipboard();
  if (!copy) {
    vx::raise(errorSlot, object, implClipboardTO, VX_MSG_ERROR,
              held ? "out of memory" : "the clipboard holds no image");
    return 0;
  }
  ObjectRecord* raw = vxNewObject(errorSlot, "RawImage", 1, 1, 1, 1, target, nullptr, 0, 0);
  if (!raw || !vxSendMeth(errorSlot, raw, "setDIB", copy)) {
    if (raw) vxDelObject(nullptr, raw);
    vxGlobalFree(copy);
    return 0;
  }
  return place(errorSlot, object, target, raw, destRegion(errorSlot, object));
}

VX_METHOD_TABLE(clipboardTOMethods, {"copy", 0, 0}, {"cut", 0, 0}, {"objInit", 0, 0},
                {"paste", 0, 0}, {"registerProperties", 0, 1});

VX_REGISTER(ClipboardTO) {
  return vx::registerClass(&implClipboardTO, "ClipboardTO", "CutPasTO", sizeof(ClipboardSlice),
                           &clipboardTOMethods, nullptr);
}
