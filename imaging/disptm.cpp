// DispTM: the technology module display engines derive from. It owns the
// display's properties, the window binding and an off-screen cache DC, and
// runs the paint sequence every engine follows: the engine draws the image
// into the cache (paintPrime), listeners draw overlays under the same
// mapping ("OnPaint"), and the exposed rectangle is copied to the window.
// Here: the properties it makes and its life, the handlers of property
// changes, the method table and the register procedure; the mapping, the
// painting and the printing are in disptm_map.cpp, disptm_paint.cpp and
// disptm_print.cpp.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/classlocation.h>

#include "imaging/disptm.h"
#include "platform/windows.h"

using namespace vexo::imaging::disptm;

// Set by the register procedure at the end of the file. objInit and objTerm pass it with their
// parent calls, so that the search for the parent's method starts from this class and not from the
// object's own, possibly derived, class.
ClassRecord* vexo::imaging::disptm::implDispTM = nullptr;

namespace {
constexpr int16_t kShown = 38;  // readable, writable and bindable

// How a property's objInit takes its first value.
enum class Make { Plain, Zero, EmptyText, Source, RegionList };

// One row drives both ends of a property's life: objInit makes the property and subscribes its
// event, and objTerm removes the same subscription from the same fields. A row with a null event
// has no subscription of its own.
struct PropertySpec {
  const char* className;
  const char* name;
  // Unique within the table but not in row order: AcceptDragFiles has 46 and stands between 12 and
  // 13. Moving a row changes when the property is created, not its id.
  int16_t id;
  int16_t flags;
  Make make;
  const char* event;  // subscribed on the property (or on the module, `onModule`)
  const char* handler;
  // True for the two mouse button options alone. Their "OnIndexChange" is awaited from the display
  // object itself, not from the property.
  bool onModule;
};

// In the order objInit creates them.
constexpr PropertySpec kProperties[] = {
    {"SourceProperty", "ImageDataSource", 0, 0, Make::Source, "OnStore", "OnImageDataSourceChanged",
     false},
    {"IntProp", "PrintTargetLeft", 1, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetTop", 2, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetRight", 3, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetBottom", 4, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintPageWidth", 5, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintPageHeight", 6, kShown, Make::Zero, nullptr, nullptr, false},
    {"StrEnumProp", "Rotation", 7, kShown, Make::Plain, "OnIndexChange", "OnRotationChanged",
     false},
    {"BoolProp", "Invert", 8, kShown, Make::Plain, "OnStore", "OnInvertChanged", false},
    {"RegProp", "ZoomRegion", 9, kShown, Make::Plain, "OnStore", "OnZoomRegionChanged", false},
    {"RegProp", "DisplayRegion", 10, kShown, Make::Plain, "OnStore", "OnDisplayRegionChanged",
     false},
    {"StrEnumProp", "DisplayMode", 11, kShown, Make::Plain, "OnIndexChange", "OnDisplayModeChanged",
     false},
    {"BoolProp", "FireGUIEvents", 12, kShown, Make::Plain, "OnStore", "OnFireGUIEventsChanged",
     false},
    {"BoolProp", "AcceptDragFiles", 46, kShown, Make::Plain, "OnStore", "OnAcceptDragFilesChanged",
     false},
    {"SourceProperty", "ImageDisplaySource", 13, 0, Make::Source, nullptr, nullptr, false},
    {"SidebandData", "SidebandData", 14, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "ImageType", 15, 0, Make::Plain, "OnIndexChange", "OnImageTypeChanged", false},
    {"BoolProp", "ScaleToGray", 16, 0, Make::Plain, "OnStore", "OnScaleToGrayChanged", false},
    {"StrEnumProp", "ScaleToGrayLevel", 17, 0, Make::Plain, "OnIndexChange",
     "OnScaleToGrayLevelChanged", false},
    {"StrEnumProp", "ScaleQuality", 18, 0, Make::Plain, "OnIndexChange", "OnScaleQualityChanged",
     false},
    {"StrProp", "PrinterDevice", 19, 16, Make::EmptyText, "OnStore", "OnPrinterDeviceChanged",
     false},
    {"StrProp", "PrinterDriver", 20, 16, Make::EmptyText, "OnStore", "OnPrinterDriverChanged",
     false},
    {"StrProp", "PrinterPort", 21, 16, Make::EmptyText, "OnStore", "OnPrinterPortChanged", false},
    {"IntProp", "PrinterDC", 22, 16, Make::Zero, "OnFetch", "createWinPrinter", false},
    {"RegProp", "WorkingRegion", 23, 0, Make::Plain, "OnStore", "OnWorkingRegionChanged", false},
    {"RegListProp", "RegionList", 24, 0, Make::RegionList, nullptr, nullptr, false},
    {"StrEnumProp", "WorkingRegionStyle", 25, kShown, Make::Plain, "OnIndexChange",
     "OnWorkingRegionStyleChanged", false},
    {"StrEnumProp", "ScrollBars", 26, 0, Make::Plain, "OnIndexChange", "OnScrollBarsChanged",
     false},
    {"StrEnumProp", "LeftButtonOption", 27, 0, Make::Plain, "OnIndexChange",
     "OnLeftButtonOptionChanged", true},
    {"StrEnumProp", "RightButtonOption", 28, 0, Make::Plain, "OnIndexChange",
     "OnRightButtonOptionChanged", true},
    {"StrEnumProp", "LeftMouseBoxStyle", 29, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "RightMouseBoxStyle", 30, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "ColorReductionType", 31, 0, Make::Plain, "OnIndexChange",
     "OnColorReductionTypeChanged", false},
    {"StrEnumProp", "ColorScalingMethod", 32, 0, Make::Plain, "OnIndexChange",
     "OnColorScalingMethodChanged", false},
    {"StrEnumProp", "ColorPaletteType", 33, 0, Make::Plain, "OnIndexChange",
     "OnColorPaletteTypeChanged", false},
    {"RealProp", "ZoomPercent", 34, 0, Make::Plain, "OnStore", "OnZoomPercentChanged", false},
    {"IntProp", "BackColor", 35, 0, Make::Zero, "OnStore", "OnBackColorChanged", false},
    {"IntProp", "ThumbnailByteSize", 36, 0, Make::Zero, nullptr, nullptr, false},
    {"RealProp", "ZoomRatio", 37, 0, Make::Plain, "OnStore", "OnZoomRatioChanged", false},
    {"RealProp", "ZoomInOutChange", 38, 0, Make::Plain, nullptr, nullptr, false},
    {"IntProp", "ImageWidth", 39, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageHeight", 40, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageXResolution", 41, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageYResolution", 42, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageBitsPerSample", 43, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageSamplesPerPixel", 44, 0, Make::Zero, nullptr, nullptr, false},
    {"BoolProp", "AutoRefresh", 45, kShown, Make::Plain, "OnStore", "OnAutoRefreshChanged", false},
    {"RealProp", "RBandAspect", 47, 0, Make::Plain, nullptr, nullptr, false},
    {"BoolProp", "UsePrintAccel", 48, kShown, Make::Plain, nullptr, nullptr, false},
    {"BoolProp", "ZoomPercentToImage", 49, kShown, Make::Plain, "OnStore",
     "OnZoomPercentToImageChanged", false},
};

// A class that is registered, lives in the kernel library or has a library
// in the class location table: asked without trying to load it.
bool classAvailable(const char* name) {
  if (vxFindClass(name) || vxTableFind_CLASSLOCATION(name)) return true;
  // The list of names ends with a null pointer.
  for (const char* const* known = vxLibraryClassNames(); *known; ++known)
    if (std::strcmp(*known, name) == 0) return true;
  return false;
}

// A property whose class is not there is skipped without a word.
ObjectRecord* makeProperty(ObjectRecord** errorSlot, ObjectRecord* owner,
                           const PropertySpec& spec) {
  if (!classAvailable(spec.className)) return nullptr;
  // The argument lists differ because each kind of property takes its first value in its own way:
  // link and class names, a 0 or a text before the owner, or nothing before it. A new row needs
  // the Make that fits its class.
  switch (spec.make) {
    case Make::Source: {
      // The name decides which link is made: ImageDataSource links to an ImageData, and every
      // other Source row becomes a link to an ImageDisplay. A further Source row of another kind
      // would need its own case here.
      bool image = std::strcmp(spec.name, "ImageDataSource") == 0;
      return vxNewObject(
          errorSlot, "SourceProperty", image ? "LinkToImageData" : "LinkToImageDisplay",
          image ? "ImageData" : "ImageDisplay", owner, spec.name, spec.id, spec.flags);
    }
    case Make::Zero:
    case Make::RegionList:  // 0: the list does not own what it lists
      return vxNewObject(errorSlot, spec.className, 0, owner, spec.name, spec.id, spec.flags);
    case Make::EmptyText:
      return vxNewObject(errorSlot, spec.className, "", owner, spec.name, spec.id, spec.flags);
    case Make::Plain:
      break;
  }
  return vxNewObject(errorSlot, spec.className, owner, spec.name, spec.id, spec.flags);
}

// WorkingRegion is also one of the component's regions: listed in the
// component's "RegionList", which is made (not owning) when there is none.
void listWorkingRegion(ObjectRecord** errorSlot, ObjectRecord* object, const PropertySpec& spec) {
  // Finds the region only because its row stands before the RegionList row in kProperties and has
  // been added by then. When it could not be made, nothing is listed and no list is created.
  ObjectRecord* working = vx::findOwnProperty(object, "WorkingRegion");
  ObjectRecord* regions = vx::findOwnProperty(object, spec.name);
  if (!working) return;
  // A list the component already has is used as it is. Only a missing one is made, from the row
  // objInit passed in.
  if (!regions) {
    regions = makeProperty(errorSlot, object, spec);
    // A nonzero answer means the component did not take the list, so it is deleted here, and the
    // null pointer keeps the working region from being added to a deleted object.
    if (regions && vxSendMeth(errorSlot, object, "addProperty", regions) != 0) {
      vxDelObject(nullptr, regions);
      regions = nullptr;
    }
  }
  if (regions) vxSendMeth(errorSlot, regions, "addProperty", working);
}
}  // namespace

// ---- Life ----

VX_METHOD(DispTM, objInit, DispTMSlice) {
  // The parent goes first, since the loop below sends addProperty to this same object and needs
  // its inherited part ready.
  vxSendParentMethNA(errorSlot, implDispTM, object, "objInit", args);
  *self = DispTMSlice{};
  // The cache starts switched on; the other fields keep the values that DispTMSlice{} gives them.
  self->useCache = 1;
  // Each row is made, added and then subscribed. A row that fails at one of the first two steps is
  // passed over and the loop goes on, so a display can come up without some of its properties.
  // Code that uses a property must therefore be ready not to find it.
  for (const PropertySpec& spec : kProperties) {
    // Handled apart from the common path because the component may already have a list, and
    // because the working region must be entered in it.
    if (spec.make == Make::RegionList) {
      listWorkingRegion(errorSlot, object, spec);
      continue;
    }
    ObjectRecord* property = makeProperty(errorSlot, object, spec);
    if (!property) continue;
    // A property the component refuses is still owned here and is deleted at once. Going on to the
    // next row also keeps it from being subscribed.
    if (vxSendMeth(errorSlot, object, "addProperty", property) != 0) {
      vxDelObject(nullptr, property);
      continue;
    }
    // Reached only once the property has been added, so objTerm can find it again by name and undo
    // the subscription. The handler is given by name and belongs to this object in either case.
    if (spec.event)
      vxAddNotification(errorSlot, spec.onModule ? object : property, spec.event, object,
                        spec.handler, 0);
    // The three printer texts get a second subscription beside their "OnStore" one: fetching
    // PrinterDevice, PrinterDriver or PrinterPort sends createWinPrinter, as fetching PrinterDC
    // does through its own row.
    if (spec.make == Make::EmptyText)
      vxAddNotification(errorSlot, property, "OnFetch", object, "createWinPrinter", 0);
  }
  return 0;
}

// Takes down what objInit and later use built up, from the outside in: the region listing, the
// subscriptions, the image source, the printer and the cache DC. The parent's objTerm comes last,
// because the steps before it still look up properties and send messages to the object.
VX_METHOD(DispTM, objTerm, DispTMSlice) {
  // The region list must not outlive the working region it lists: the
  // properties go in their own order.
  ObjectRecord* working = vx::findOwnProperty(object, "WorkingRegion");
  // The list is looked for only when there is a working region to take out of it; if either is
  // absent the step is skipped.
  if (ObjectRecord* regions = working ? vx::findOwnProperty(object, "RegionList") : nullptr) {
    // A separate error slot, emptied straight away: a list that no longer holds the region is no
    // failure of the termination, and the caller's slot stays untouched.
    ObjectRecord* missing = nullptr;
    vxSendMeth(&missing, regions, "delProperty", working);
    vx::discardErrors(missing);
  }
  for (const PropertySpec& spec : kProperties) {
    // Looked up by name because objInit keeps no pointers to what it made. Rows that were skipped
    // there are simply not found here.
    ObjectRecord* property = vx::findOwnProperty(object, spec.name);
    if (!property) continue;
    // Sender, event, object and handler must be the same four that objInit passed. Changing the
    // choice of sender in one place means changing it in the other.
    if (spec.event)
      vxDeleteNotification(nullptr, spec.onModule ? object : property, spec.event, object,
                           spec.handler);
    // Removes the second subscription of the printer texts; the row's own event was dealt with
    // just above.
    if (spec.make == Make::EmptyText)
      vxDeleteNotification(nullptr, property, "OnFetch", object, "createWinPrinter");
  }
  // This subscription is on the linked image, not on a property, so the table loop does not reach
  // it. The image may outlive the display and must not go on notifying it.
  if (self->imageSource)
    vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object,
                         "OnImageDataChanged");
  self->imageSource = nullptr;
  // The slice owns the printer object, and clearing the pointer afterwards leaves nothing stale
  // for the calls that follow.
  if (self->printer) vxDelObject(nullptr, self->printer);
  self->printer = nullptr;
  // Sent while the slice and the object's inherited part are still in place.
  vxSendMeth(errorSlot, object, "freeCacheDC");
  return vxSendParentMeth(errorSlot, implDispTM, object, "objTerm");
}

// ---- Property changes ----

VX_METHOD(DispTM, OnFireGUIEventsChanged, DispTMSlice) {
  // Keeps a 0 or 1 copy in the slice, brought up to date when the property reports a store. Until
  // the first store the copy holds what objInit left there.
  self->fireGUIEvents = vx::fetchOwnProperty(errorSlot, object, "FireGUIEvents") ? 1 : 0;
  return 0;
}

VX_METHOD(DispTM, OnAcceptDragFilesChanged, DispTMSlice) {
  // Without a live window the new value is not applied here; it stays in the property alone.
  if (pf::IsWindow(self->window))
    pf::DragAcceptFiles(self->window,
                        vx::fetchOwnProperty(errorSlot, object, "AcceptDragFiles") ? 1 : 0);
  return 0;
}

VX_METHOD(DispTM, OnAutoRefreshChanged, DispTMSlice) {
  // Switching the property off also drops a forced repaint that is still pending. Switching it on
  // changes nothing here.
  if (!vx::fetchOwnProperty(errorSlot, object, "AutoRefresh")) self->forceRepaint = 0;
  return 0;
}

// The handlers that derived engines override.
#define VX_DISPTM_HOOK(meth) \
  VX_METHOD(DispTM, meth, DispTMSlice) { return 0; }
// These do nothing and return 0, but they give each subscribed name a method to reach. Since
// kProperties subscribes by name, an engine that overrides one receives the event without
// subscribing again. A new row with a handler needs a method of that name and an entry in the
// table below.
VX_DISPTM_HOOK(OnBackColorChanged)
VX_DISPTM_HOOK(OnDisplayModeChanged)
VX_DISPTM_HOOK(OnDisplayRegionChanged)
VX_DISPTM_HOOK(OnImageTypeChanged)
VX_DISPTM_HOOK(OnInvertChanged)
VX_DISPTM_HOOK(OnLeftButtonOptionChanged)
VX_DISPTM_HOOK(OnRightButtonOptionChanged)
VX_DISPTM_HOOK(OnRotationChanged)
VX_DISPTM_HOOK(OnScaleQualityChanged)
VX_DISPTM_HOOK(OnScaleToGrayChanged)
VX_DISPTM_HOOK(OnScaleToGrayLevelChanged)
VX_DISPTM_HOOK(OnWorkingRegionChanged)
VX_DISPTM_HOOK(OnWorkingRegionStyleChanged)
VX_DISPTM_HOOK(OnZoomPercentChanged)
VX_DISPTM_HOOK(OnZoomPercentToImageChanged)
VX_DISPTM_HOOK(OnZoomRatioChanged)
VX_DISPTM_HOOK(OnZoomRegionChanged)
#undef VX_DISPTM_HOOK

VX_METHOD_TABLE(dispTMMethods, {"BitmapToDIB", 0, 4}, {"OnAcceptDragFilesChanged", 0, 2},
                {"OnAutoRefreshChanged", 0, 2}, {"OnBackColorChanged", 0, 2},
                {"OnDisplayModeChanged", 0, 2}, {"OnDisplayRegionChanged", 0, 2},
                {"OnFireGUIEventsChanged", 0, 2}, {"OnImageDataChanged", 0, 2},
                {"OnImageDataSourceChanged", 0, 2}, {"OnImageTypeChanged", 0, 2},
                {"OnInvertChanged", 0, 2}, {"OnLeftButtonOptionChanged", 0, 2}, {"OnLinked", 0, 1},
                {"OnPrinterDeviceChanged", 0, 2}, {"OnPrinterDriverChanged", 0, 2},
                {"OnPrinterPortChanged", 0, 2}, {"OnRightButtonOptionChanged", 0, 2},
                {"OnRotationChanged", 0, 2}, {"OnScaleQualityChanged", 0, 2},
                {"OnScaleToGrayChanged", 0, 2}, {"OnScaleToGrayLevelChanged", 0, 2},
                {"OnUnlinked", 0, 1}, {"OnWorkingRegionChanged", 0, 2},
                {"OnWorkingRegionStyleChanged", 0, 2}, {"OnZoomPercentChanged", 0, 2},
                {"OnZoomPercentToImageChanged", 0, 2}, {"OnZoomRatioChanged", 0, 2},
                {"OnZoomRegionChanged", 0, 2}, {"cacheFromDC", 0, 5}, {"createWinPrinter", 0, 0},
                {"freeCacheDC", 0, 0}, {"getCacheDC", 0, 0}, {"getForceRepaint", 0, 0},
                {"getHWND", 0, 0}, {"getRawImageFromHDC", 0, 6}, {"getSidebandDataObject", 0, 0},
                {"getWinPrinterObject", 0, 0}, {"invalidateRect", 0, 2},
                {"isFeatureAvailable", 0, 1}, {"normalizeRect", 0, 1}, {"notifyOnBeginPrint", 0, 5},
                {"notifyOnEndPrint", 0, 5}, {"objInit", 0, 0}, {"objTerm", 0, 0}, {"paint", 0, 3},
                {"paintDone", 0, 3}, {"paintPrime", 0, 3}, {"print", 0, 2}, {"printImage", 0, 1},
                {"printRegion", 0, 1}, {"processWM_CHAR", 0, 3}, {"processWM_KEYDOWN", 0, 3},
                {"processWM_KEYUP", 0, 3}, {"processWM_KILLFOCUS", 0, 0},
                {"processWM_SETFOCUS", 0, 0}, {"processWindowMessage", 0, 4},
                {"reAllocateCacheDC", 0, 0}, {"registerProperties", 0, 1}, {"restoreToDC", 0, 5},
                {"selectPrinter", 0, 1}, {"setForceRepaint", 0, 1}, {"setHWND", 0, 1},
                {"setPropertyDefaults", 0, 0}, {"sizeWindow", 0, 0}, {"translateRect", 0, 3},
                {"updatePrinterDevNameProps", 0, 0}, {"updatePrinterProps", 0, 0},
                {"updateRBandAspectFromWindow", 0, 0}, {"updateSidebandDataFromSource", 0, 1});

// The slice's size is handed over with the class, so each object gets its own DispTMSlice. The
// method table above is in byte order of the names, capitals before small letters
// ("OnZoomRegionChanged" before "cacheFromDC"), and new entries should keep to it.
VX_REGISTER(DispTM) {
  return vx::registerClass(&implDispTM, "DispTM", "TM", sizeof(DispTMSlice), &dispTMMethods,
                           nullptr);
}
