// CutPasTO: the technology module of clipboard engines. It fixes the
// properties through which an application names the image to cut or copy
// from, the display to paste into and the regions of both, and finds the
// image behind the display pasted into (getDestImageData); the cutting,
// copying and pasting belong to the engine derived from it.
#include <cstdio>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "imaging/modules.h"

namespace {
using vexo::imaging::addProperty;
using vexo::imaging::kReadWriteBindable;

// The properties the methods use, owned by the module's collection.
struct CutPasTOSlice {
  ObjectRecord* imageDataSource;
  ObjectRecord* imageDisplaySource;
};

ClassRecord* implCutPasTO = nullptr;
}  // namespace

VX_METHOD(CutPasTO, objInit, CutPasTOSlice) {
  vxSendParentMethNA(errorSlot, implCutPasTO, object, "objInit", args);
  auto add = [&](const char* cls, auto... values) {
    return addProperty(errorSlot, object, cls, values...);
  };
  self->imageDataSource =
      add("SourceProperty", "LinkToImageDataSource", "ImageData", object, "ImageDataSource", 0, 0);
  add("SourceProperty", "LinkToImageDataDest", "ImageDisplay", object, "ImageDataDest", 1, 0);
  self->imageDisplaySource = add("SourceProperty", "LinkToImageDisplaySource", "ImageDisplay",
                                 object, "ImageDisplaySource", 14, 0);
  const char* sides[] = {"Left", "Top", "Right", "Bottom"};
  char name[32];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(name, sizeof name, "SourceReg%s", sides[i]);
    add("IntProp", 0, object, name, 2 + i, kReadWriteBindable);
    std::snprintf(name, sizeof name, "DestReg%s", sides[i]);
    add("IntProp", 0, object, name, 7 + i, kReadWriteBindable);
  }
  add("StrEnumProp", object, "SourceRegOption", 6, kReadWriteBindable);
  add("StrEnumProp", object, "DestRegOption", 11, kReadWriteBindable);
  add("StrEnumProp", object, "StretchMode", 12, kReadWriteBindable);
  add("StrEnumProp", object, "PasteMode", 13, kReadWriteBindable);
  if (self->imageDataSource)
    vxAddNotification(errorSlot, self->imageDataSource, "OnStore", object,
                      "OnImageDataSourceChanged", 0);
  return 0;
}

VX_METHOD(CutPasTO, objTerm, CutPasTOSlice) {
  if (self->imageDataSource)
    vxDeleteNotification(errorSlot, self->imageDataSource, "OnStore", object,
                         "OnImageDataSourceChanged");
  *self = CutPasTOSlice{};
  return vxSendParentMeth(errorSlot, implCutPasTO, object, "objTerm");
}

// The display to paste into follows the image source.
VX_METHOD(CutPasTO, OnImageDataSourceChanged, CutPasTOSlice) {
  VXWORD value = vexo::imaging::storedValue(args);
  if (self->imageDisplaySource) vxSendMeth(errorSlot, self->imageDisplaySource, "storeData", value);
  return 0;
}

namespace {
// The object `component`'s link of that name reaches, or null when unlinked.
ObjectRecord* linkedObjectOf(ObjectRecord** errorSlot, ObjectRecord* component, const char* link) {
  ObjectRecord* source = vx::linkedSource(component, link);
  return source ? reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, source, "getLinkedObject"))
                : nullptr;
}

bool isImageData(ObjectRecord** errorSlot, ObjectRecord* candidate) {
  return candidate && vxSendMeth(errorSlot, candidate, "respondsTo", "setRawImageObject") == 1;
}
}  // namespace

// The image a paste goes into when ImageDataDest is linked: the ImageData
// the linked display shows (the one its own "LinkToImageData" link reaches,
// as DispTM's ImageDataSource makes it), or the linked object itself when
// it is an ImageData. 0 when ImageDataDest is not linked; 0 after
// VX_MSG_REQUIRED_LINK_MISSING when the destination is linked
// but shows no linked image.
VX_METHOD(CutPasTO, getDestImageData, CutPasTOSlice) {
  ObjectRecord* destination = linkedObjectOf(errorSlot, object, "LinkToImageDataDest");
  if (!destination) return 0;
  if (isImageData(errorSlot, destination)) return reinterpret_cast<VXWORD>(destination);
  ObjectRecord* image = linkedObjectOf(errorSlot, destination, "LinkToImageData");
  if (isImageData(errorSlot, image)) return reinterpret_cast<VXWORD>(image);
  vx::raise(errorSlot, object, implCutPasTO, VX_MSG_REQUIRED_LINK_MISSING);
  return 0;
}

VX_ABSTRACT_METHOD(CutPasTO, copy)
VX_ABSTRACT_METHOD(CutPasTO, cut)
VX_ABSTRACT_METHOD(CutPasTO, paste)

VX_METHOD_TABLE(cutPasTOMethods, {"OnImageDataSourceChanged", 0, 3}, {"copy", 0, 0}, {"cut", 0, 0},
                {"getDestImageData", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0}, {"paste", 0, 0});

VX_REGISTER(CutPasTO) {
  return vx::registerClass(&implCutPasTO, "CutPasTO", "TM", sizeof(CutPasTOSlice), &cutPasTOMethods,
                           nullptr);
}
