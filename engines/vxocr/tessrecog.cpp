// TessRecogTO: the recognition engine (VXOCR.DLL), a RecogTO over Tesseract.
//
// recognize reads the text of the image of the linked "ImageDataSource",
// region by region when a region list is linked, into "RecognitionData"
// (the regions' texts one after another). It reports its own progress
// (feature 0): event 501 with the percentage of the whole request, fired
// through the personality module as Tesseract's monitor moves. "Language"
// names Tesseract's language data ("eng").
//
// Tesseract runs in a worker process (vxocr-worker, installed beside the
// engine in vexo/), kept while the language stays. Each recognition has a
// budget: "TimeBudget" (ms, default 120 s) after which the worker is killed,
// and "MemoryBudget" (MiB, default 2048) of address space it may add to the
// worker; 0 lifts either. Past either, recognition raises VX_MSG_ERROR that
// names the budget.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>
#include <vexo/worker.h>

#include "engines/vxocr/ocrclient.h"

namespace {
using namespace vxocr;

// Connects the object system to a recognizer in another process. The slice holds that recognizer,
// the language it was opened with and the progress of the current request. ensureRecognizer,
// reached from setup or recognizeSingle, reuses or replaces the recognizer; recognizeSingle then
// describes the linked image to it and appends the answer through appendText. recognize wraps the
// parent's method of the same name: it empties the old text and sets part, parts and reported,
// from which onProgress works out one percentage for the whole request.
constexpr int32_t kProgressEvent = 501;
constexpr int32_t kDefaultTimeBudgetMs = 120000;
constexpr int32_t kDefaultMemoryBudgetMiB = 2048;
constexpr uint16_t kReadWrite = PROP_READABLE | PROP_WRITABLE | PROP_BINDABLE;

struct TessRecogSlice {
  RemoteRecognizer* recognizer;
  char* language;  // the language the recognizer has loaded
  ObjectRecord* pm;
  int32_t part;  // the region being recognised, and how many there are
  int32_t parts;
  int32_t reported;
};

// Filled in by the registration at the end; parent calls and raised messages name this class
// through it.
ClassRecord* implTessRecogTO = nullptr;

struct ProgressContext {
  ObjectRecord* object;
  TessRecogSlice* self;
};

void onProgress(void* context, int percent) {
  auto* progress = static_cast<ProgressContext*>(context);
  TessRecogSlice* self = progress->self;
  // Each region has an equal share: with part 1 of 4 at 20 percent this is (100 + 20) / 4 = 30.
  // parts is still 0 if recognizeSingle runs before any recognize, hence the fallback to 1.
  int32_t overall = (self->part * 100 + percent) / (self->parts > 0 ? self->parts : 1);
  // reported makes the percentage strictly rise within a request, so a region starting at 0 does
  // not fire again the value its predecessor ended on.
  if (overall <= self->reported || !self->pm) return;
  self->reported = overall;
  vxSendMeth(nullptr, self->pm, "fireEvent", kProgressEvent, overall);
}

// Returns true with a live recognizer for the wanted language, or raises the reason and returns
// false. A worker that has ended is replaced here on the next call, as is one with another
// language.
bool ensureRecognizer(ObjectRecord** errorSlot, ObjectRecord* object, TessRecogSlice* self) {
  auto* wanted = reinterpret_cast<const char*>(
      vx::fetchOwnProperty(errorSlot, object, "Language", vx::IfMissing::kReport));
  const char* language = wanted && *wanted ? wanted : "eng";
  // A recognizer is opened only once language has been allocated, so a live one has a text to
  // compare.
  if (remoteRecognizerLives(self->recognizer) && std::strcmp(self->language, language) == 0)
    return true;
  // The old recognizer goes before the new one is tried, so a failed change of language leaves
  // none, and the next call tries again.
  closeRemoteRecognizer(self->recognizer);
  self->recognizer = nullptr;
  vxFree(self->language);
  self->language = static_cast<char*>(vxAlloc(std::strlen(language) + 1));
  Failure failure{};
  char program[4096];
  if (!self->language)
    std::snprintf(failure.text, sizeof failure.text, "out of memory");
  else if (!vxWorkerProgram(reinterpret_cast<const void*>(&ensureRecognizer), "vxocr-worker",
                            program, sizeof program))
    std::snprintf(failure.text, sizeof failure.text, "cannot find the recognition worker program");
  else
    self->recognizer = openRemoteRecognizer(program, language, failure);
  // Recorded even when opening failed; that does no harm, as the null recognizer still forces a
  // new attempt.
  if (self->language) std::strcpy(self->language, language);
  if (!self->recognizer) vx::raise(errorSlot, object, implTessRecogTO, VX_MSG_ERROR, failure.text);
  return self->recognizer != nullptr;
}

// Appends a text to RecognitionData.
void appendText(ObjectRecord** errorSlot, ObjectRecord* object, const char* text) {
  ObjectRecord* data = vx::findOwnProperty(errorSlot, object, "RecognitionData");
  if (!data) return;
  auto* held = reinterpret_cast<const char*>(vxSendMeth(errorSlot, data, "fetchData"));
  // A null text counts as empty, which is how the first region finds the property after recognize
  // stored 0 in it.
  size_t a = held ? std::strlen(held) : 0, b = std::strlen(text);
  auto* joined = static_cast<char*>(vxAlloc(a + b + 1));
  if (!joined) {
    vx::raise(errorSlot, object, implTessRecogTO, VX_MSG_OUT_OF_MEMORY);
    return;
  }
  if (a) std::memcpy(joined, held, a);
  // b + 1 brings the closing zero along: "ab" and "cd" fill 5 bytes.
  std::memcpy(joined + a, text, b + 1);
  vxSendMeth(errorSlot, data, "storeData", joined);
  // Freed at once, so storeData must not hold on to the pointer.
  vxFree(joined);
}

}  // namespace

VX_METHOD(TessRecogTO, objInit, TessRecogSlice) {
  vxSendParentMethNA(errorSlot, implTessRecogTO, object, "objInit", args);
  *self = TessRecogSlice{};
  // The personality module is looked up once and kept; while it is null, onProgress fires nothing.
  self->pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM"));
  ObjectRecord* made[] = {
      vxNewObject(errorSlot, "StrProp", "eng", object, "Language", 3, kReadWrite),
      vxNewObject(errorSlot, "IntProp", kDefaultTimeBudgetMs, object, "TimeBudget", 4, kReadWrite),
      vxNewObject(errorSlot, "IntProp", kDefaultMemoryBudgetMiB, object, "MemoryBudget", 5,
                  kReadWrite)};
  // A property that addProperty refuses has no owner and is deleted here; an accepted one is left
  // to the object.
  for (ObjectRecord* property : made)
    if (property && vxSendMeth(errorSlot, object, "addProperty", property) != 0)
      vxDelObject(nullptr, property);
  return 0;
}

// Gives up the worker and the language before the parent's objTerm, and clears the slice so that
// no stale pointer stays behind.
VX_METHOD(TessRecogTO, objTerm, TessRecogSlice) {
  closeRemoteRecognizer(self->recognizer);
  vxFree(self->language);
  *self = TessRecogSlice{};
  return vxSendParentMeth(errorSlot, implTessRecogTO, object, "objTerm");
}

VX_METHOD(TessRecogTO, isFeatureAvailable, TessRecogSlice) { return vxArg(args) == 0; }

// Lets a caller start the worker and load the language ahead of the first recognition;
// recognizeSingle then finds it ready.
VX_METHOD(TessRecogTO, setup, TessRecogSlice) { return ensureRecognizer(errorSlot, object, self); }

VX_METHOD(TessRecogTO, recognize, TessRecogSlice) {
  // appendText adds to what is held, so the last request's text must go first.
  if (ObjectRecord* data = vx::findOwnProperty(errorSlot, object, "RecognitionData"))
    vxSendMeth(errorSlot, data, "storeData", 0);
  ObjectRecord* regions = vx::linkedSource(object, "RegionList");
  VXWORD count = regions ? vxSendMeth(errorSlot, regions, "getPropCount") : 0;
  self->part = 0;
  // Without a region list, or with an empty one, the request counts as a single part.
  self->parts = count > 0 ? static_cast<int32_t>(count) : 1;
  // Below 0, so that the 0 percent sent next is fired.
  self->reported = -1;
  ProgressContext context{object, self};
  onProgress(&context, 0);
  VXWORD result = vxSendParentMeth(errorSlot, implTessRecogTO, object, "recognize");
  self->part = self->parts;
  onProgress(&context, 0);  // 100 when every region went through
  return result;
}

VX_METHOD(TessRecogTO, recognizeSingle, TessRecogSlice) {
  auto* region = vx::objectArg(args);
  ObjectRecord* source = vx::linkedSource(object, "ImageData");
  if (!source) {
    vx::raise(errorSlot, object, implTessRecogTO, VX_MSG_NO_VALID_SOURCE_IMAGE);
    return 0;
  }
  // Done before the raw image is fetched, so a failure here has nothing to delete.
  if (!ensureRecognizer(errorSlot, object, self)) return 0;
  auto* raw =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, source, "getRawImageObject", -1));
  if (!raw) {
    vx::raise(errorSlot, object, implTessRecogTO, VX_MSG_NO_VALID_SOURCE_IMAGE);
    return 0;
  }
  auto get = [&](const char* method) { return vxSendMeth(errorSlot, raw, method); };
  // Filled by position, so the order must follow OcrImage's fields. The palette starts as none and
  // is set below when usable.
  OcrImage image{static_cast<int32_t>(get("getImageWidth")),
                 static_cast<int32_t>(get("getImageHeight")),
                 static_cast<int32_t>(get("getBytesPerLine")),
                 static_cast<int16_t>(get("getBitsPerSample")),
                 static_cast<int16_t>(get("getSamplesPerPixel")),
                 static_cast<int16_t>(get("getPhotoMetricInterp")),
                 static_cast<int16_t>(get("getXResolution")),
                 0,
                 nullptr,
                 reinterpret_cast<const uint8_t*>(get("getImageDataPointer"))};
  // image.palette points into this array, so it must stay in scope until remoteRecognize returns.
  PaletteColor colours[256];
  auto paletteSize = static_cast<uint16_t>(get("getPaletteSize"));
  auto* palette = reinterpret_cast<const VxPaletteEntry*>(get("getPalettePointer"));
  if (palette && paletteSize > 0 && paletteSize <= 256) {
    for (uint16_t i = 0; i < paletteSize; ++i)
      colours[i] = {static_cast<uint8_t>(palette[i].red), static_cast<uint8_t>(palette[i].green),
                    static_cast<uint8_t>(palette[i].blue)};
    image.palette = colours;
    image.paletteSize = paletteSize;
  }
  // No region, or one without data, means the whole image; otherwise four integers are read as
  // left, top, right, bottom.
  const auto* rectangle =
      region ? reinterpret_cast<const int32_t*>(vxSendMeth(errorSlot, region, "fetchData"))
             : nullptr;
  Region area{};
  if (rectangle) area = {rectangle[0], rectangle[1], rectangle[2], rectangle[3]};
  ProgressContext context{object, self};
  Failure failure{};
  auto budget = [&](const char* name) {
    VXWORD value = vx::fetchOwnProperty(errorSlot, object, name, vx::IfMissing::kReport);
    // A negative budget becomes 0, which lifts the limit, and one too large for 32 bits becomes
    // INT32_MAX instead of wrapping.
    return static_cast<int32_t>(std::clamp<VXWORD>(value, 0, INT32_MAX));
  };
  Budget limits{budget("TimeBudget"), budget("MemoryBudget")};
  char* text = remoteRecognize(self->recognizer, image, rectangle ? &area : nullptr, limits,
                               onProgress, &context, failure);
  // Must follow remoteRecognize, as image.pixels came from this object.
  vxDelObject(nullptr, raw);
  // Counted before the result is looked at, so a failed region still uses up its share of the
  // progress.
  ++self->part;
  if (!text) {
    vx::raise(errorSlot, object, implTessRecogTO, VX_MSG_ERROR, failure.text);
    return 0;
  }
  appendText(errorSlot, object, text);
  vxFree(text);
  return 1;
}

VX_METHOD_TABLE(tessRecogTOMethods, {"isFeatureAvailable", 0, 1}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"recognize", 0, 0}, {"recognizeSingle", 0, 1}, {"setup", 0, 0});

// Slots the class under RecogTO, with room for a TessRecogSlice in each object.
VX_REGISTER(TessRecogTO) {
  return vx::registerClass(&implTessRecogTO, "TessRecogTO", "RecogTO", sizeof(TessRecogSlice),
                           &tessRecogTOMethods, nullptr);
}
