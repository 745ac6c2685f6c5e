// FileTO: the technology module of document engines. A document is an
// ordered list of pages, each a page of some file with its own SidebandData
// and tag; this class edits that list and tracks the current page, and
// leaves reading and writing files to the engine derived from it.
//
// The page list is the IntListProp "PageIndexTable". Its 32-bit values
// cannot hold a record's address on a 64-bit machine, so each value is the
// record's number in the module's record table (its slot + 1), unique within
// the document while the page exists.
//
// Positions given to the page operations are 1-based. Every refused
// operation leaves the page list as it was.
#include <unistd.h>

#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>

#include "imaging/modules.h"
#include "platform/platform.h"

namespace {
using vexo::imaging::addProperty;
using vexo::imaging::kReadableBindable;
using vexo::imaging::kReadWriteBindable;
using vexo::imaging::storedValue;
using vexo::platform::memAllocZero;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vx::isEmpty;
using vx::objectArg;
using vx::textArg;

// One page of the document. Its position is not kept here but follows from where its number stands
// in PageIndexTable, so moving a page leaves its record untouched.
struct PageRecord {
  // 0-based index into FilenameTable. Pages of one file share it, and it stays valid because names
  // are removed singly only to undo a failed addition, and otherwise all together once the last
  // page is gone.
  int16_t fileIndex;
  int32_t pageNumber;
  ObjectRecord* sideband;  // owned, or null
  // Written by OnPageTagChanged while the page is current, and shown again through PageTag when
  // the page becomes current.
  int32_t tag;
};

// The properties are owned by the module's collection; the slice keeps the
// ones its methods use on every call.
struct FileTOSlice {
  // The array may move when newRecord enlarges it, but the records are separate blocks, so a
  // PageRecord pointer outlives the growth.
  PageRecord** records;  // by record number - 1; null slots are free
  // Length of the array, free slots included; it is not the page count.
  int32_t recordSlots;
  ObjectRecord* imageDataSource;
  ObjectRecord* imageRegionSource;
  ObjectRecord* pageCount;
  ObjectRecord* pageIndex;
  ObjectRecord* pageTag;
  ObjectRecord* dirty;
  ObjectRecord* filenameTable;
  ObjectRecord* pageIndexTable;
  ObjectRecord* curFileName;
  ObjectRecord* curFilePageNumber;
  ObjectRecord* curFileStatus;
  ObjectRecord* linkedImage;  // the linked image source whose "OnImageDataChange" is heard
};

ClassRecord* implFileTO = nullptr;

constexpr int32_t kTagsToRead[] = {65535, 32932, 34820, 33581};
constexpr int32_t kTagsToWrite[] = {65535, 32932};

// A property that could not be created reads as 0.
VXWORD valueOf(ObjectRecord** errorSlot, ObjectRecord* property) {
  return property ? vxSendMeth(errorSlot, property, "fetchData") : 0;
}

// PageIndex and PageTag have "OnStore" subscriptions in this class, so storing them through here
// can run OnPageIndexChanged or OnPageTagChanged. Where that is unwanted the methods use
// storePropertyQuietly.
void store(ObjectRecord** errorSlot, ObjectRecord* property, VXWORD value) {
  if (property) vxSendMeth(errorSlot, property, "storeData", value);
}

// The list itself is the authority on the count. The PageCount property is a published copy that
// setCount and deletePage bring up to date afterwards.
int32_t pageCountOf(ObjectRecord** errorSlot, const FileTOSlice* self) {
  return self->pageIndexTable
             ? static_cast<int32_t>(vxSendMeth(errorSlot, self->pageIndexTable, "getCount"))
             : 0;
}

// 1-based, with 0 for no current page. Callers subtract 1 for recordAt, so no current page becomes
// -1 and finds no record.
int32_t currentPage(ObjectRecord** errorSlot, const FileTOSlice* self) {
  return static_cast<int32_t>(valueOf(errorSlot, self->pageIndex));
}

// The record of a 0-based position, or null outside the list.
PageRecord* recordAt(ObjectRecord** errorSlot, const FileTOSlice* self, int32_t index) {
  if (index < 0 || index >= pageCountOf(errorSlot, self)) return nullptr;
  auto number =
      static_cast<int32_t>(vxSendMeth(errorSlot, self->pageIndexTable, "getValue", index));
  // Record number 3 is found in slot 2. Numbers outside the table give null, as a free slot does,
  // so callers need a single test.
  return number >= 1 && number <= self->recordSlots ? self->records[number - 1] : nullptr;
}

// A record in a free slot; its number, or 0 without memory.
int32_t newRecord(FileTOSlice* self, const PageRecord& fields) {
  // The first free slot is taken, so the number of a deleted page can be given to a later one. Do
  // not keep a number beyond the life of its page.
  int32_t slot = 0;
  while (slot < self->recordSlots && self->records[slot]) ++slot;
  if (slot == self->recordSlots) {
    // The table starts with 16 slots and doubles: with 16 pages all slots are taken, it grows to
    // 32 and the new page gets slot 16, number 17.
    int32_t slots = self->recordSlots ? self->recordSlots * 2 : 16;
    auto* grown = static_cast<PageRecord**>(memRealloc(self->records, sizeof(PageRecord*) * slots));
    // The slice is changed only after the growth has succeeded, so a refusal leaves the table
    // pointer and its length matching.
    if (!grown) return 0;
    // The added slots must be null, because a slot that is not null counts as taken and would be
    // followed as a pointer.
    for (int32_t i = self->recordSlots; i < slots; ++i) grown[i] = nullptr;
    self->records = grown;
    self->recordSlots = slots;
  }
  auto* record = static_cast<PageRecord*>(memAllocZero(sizeof(PageRecord)));
  // The slot is still null here and so remains free; a table enlarged just before simply stays
  // larger.
  if (!record) return 0;
  *record = fields;
  self->records[slot] = record;
  // The + 1 keeps 0 free to mean failure.
  return slot + 1;
}

// Frees a record; its sideband object goes with it unless the caller keeps
// it (a failed addition leaves the caller's object alone).
void freeRecord(FileTOSlice* self, int32_t number, bool deleteSideband) {
  // A reference to the slot itself, so that setting it to null at the end frees the slot for
  // newRecord. The number must belong to an existing record; the callers make sure of that.
  PageRecord*& record = self->records[number - 1];
  if (deleteSideband && record->sideband) vxDelObject(nullptr, record->sideband);
  memFree(record);
  record = nullptr;
}

// Keeps PageCount and the upper limit of PageIndex in step after an addition. deletePage does the
// same two steps itself, because there PageIndex has to be stored between them.
void setCount(ObjectRecord** errorSlot, const FileTOSlice* self, int32_t count) {
  store(errorSlot, self->pageCount, count);
  if (self->pageIndex) vxSendMeth(errorSlot, self->pageIndex, "setMax", count);
}

// The index of a file name in FilenameTable, added when absent; the status
// becomes its key either way. -1 when it cannot be added.
int32_t fileIndexFor(ObjectRecord** errorSlot, const FileTOSlice* self, const char* name,
                     VXWORD status, bool& added) {
  auto index = static_cast<int32_t>(vxSendMeth(errorSlot, self->filenameTable, "findString", name));
  added = index < 0;
  if (!added) {
    // The status belongs to the name, not to the page: adding page 2 of a file with a new status
    // changes what is reported for page 1 of that file too.
    vxSendMeth(errorSlot, self->filenameTable, "setKey", index, status);
    return index;
  }
  if (vxSendMeth(errorSlot, self->filenameTable, "addKey", name, status) < 0) return -1;
  // Relies on addKey putting the name last: with three names before, the count is now 4 and the
  // new index 3.
  return static_cast<int32_t>(vxSendMeth(errorSlot, self->filenameTable, "getCount")) - 1;
}

// Undoes an addition by fileIndexFor. Use it only when that call reported the name as added, since
// other pages may hold the index of a name that was there before.
void forgetFileName(const FileTOSlice* self, const char* name) {
  vxSendMeth(nullptr, self->filenameTable, "delKey", name);
}

// A target outside 1 .. count + 1 is refused (page manipulation error).
bool checkTarget(ObjectRecord** errorSlot, ObjectRecord* object, const FileTOSlice* self,
                 const char* operation, VXWORD target) {
  int32_t count = pageCountOf(errorSlot, self);
  // With 3 pages, targets 1 to 4 pass and 0 and 5 are refused; in an empty document only 1 passes.
  // The comparison uses the full VXWORD, before callers narrow the target to 32 bits.
  if (target >= 1 && target <= count + 1) return true;
  vx::raise(errorSlot, object, implFileTO, VX_MSG_INVALID_PAGE_OPERATION, operation, target,
            static_cast<VXWORD>(count));
  return false;
}

// Adds a page record before the 0-based position `at` (count: append).
// False, with nothing changed, when the name or the record cannot be kept.
bool addRecordAt(ObjectRecord** errorSlot, ObjectRecord* object, FileTOSlice* self, ArgList* args,
                 int32_t at) {
  // Each read moves the argument list on, so these four must stay in this order: name, page
  // number, sideband object, status.
  const char* name = textArg(args);
  auto pageNumber = static_cast<int32_t>(vxArg(args));
  ObjectRecord* sideband = objectArg(args);
  VXWORD status = vxArg(args);
  bool added = false;
  int32_t fileIndex = fileIndexFor(errorSlot, self, name ? name : "", status, added);
  if (fileIndex < 0) return false;
  // From here the record holds the caller's sideband object, and the tag starts at 0. The object
  // becomes the document's for good only when the list has taken the number.
  int32_t number = newRecord(self, {static_cast<int16_t>(fileIndex), pageNumber, sideband, 0});
  // The record comes first: without one there is no number to insert, and the list is not touched.
  // addValueAt answers 1 for success.
  if (!number || vxSendMeth(errorSlot, self->pageIndexTable, "addValueAt", at, number) != 1) {
    if (number) freeRecord(self, number, false);
    // A name that was in the table before stays, because other pages may refer to it.
    if (added) forgetFileName(self, name ? name : "");
    if (!number) vx::raise(errorSlot, object, implFileTO, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  setCount(errorSlot, self, pageCountOf(errorSlot, self));
  return true;
}

// The Cur... properties of the current page's record.
void showCurrentFile(ObjectRecord** errorSlot, const FileTOSlice* self, const PageRecord* record) {
  // The Cur... properties are copies of the record and its table entries, so they must be shown
  // again whenever the current page or its file changes.
  vxSendMeth(errorSlot, self->filenameTable, "setCurIndex", record->fileIndex);
  store(errorSlot, self->curFileName,
        vxSendMeth(errorSlot, self->filenameTable, "getString", record->fileIndex));
  store(errorSlot, self->curFileStatus,
        vxSendMeth(errorSlot, self->filenameTable, "getKey", record->fileIndex));
  store(errorSlot, self->curFilePageNumber, record->pageNumber);
}

// Both names have to match, so the other link of this class, LinkToImageRegionList with the
// service RegionList, is not taken for an image source.
bool isImageDataLink(ObjectRecord** errorSlot, ObjectRecord* link) {
  const char* service =
      reinterpret_cast<const char*>(vxSendMeth(errorSlot, link, "getServiceName"));
  const char* name = reinterpret_cast<const char*>(vxSendMeth(errorSlot, link, "getName"));
  return service && name && std::strcmp(service, "ImageData") == 0 &&
         std::strcmp(name, "LinkToImageData") == 0;
}
}  // namespace

// ---- Life ------------------------------------------------------------------

VX_METHOD(FileTO, objInit, FileTOSlice) {
  // The parent is set up first, before this class adds properties to the object.
  vxSendParentMethNA(errorSlot, implFileTO, object, "objInit", args);
  *self = FileTOSlice{};
  // The values ahead of `object` depend on the property class: IRngProp gets four numbers, IntProp
  // one and StrListProp none. After it come the name, a number that no other property here shares,
  // and the flags.
  auto add = [&](const char* cls, auto... values) {
    return addProperty(errorSlot, object, cls, values...);
  };
  self->imageDataSource = add("SourceProperty", "LinkToImageData", "ImageData", object,
                              "ImageDataSource", 0, kReadWriteBindable);
  self->imageRegionSource = add("SourceProperty", "LinkToImageRegionList", "RegionList", object,
                                "ImageRegionSource", 1, 0);
  add("StrProp", "", object, "InputFileName", 3, kReadWriteBindable);
  add("StrProp", "", object, "InputFileFormat", 4, kReadableBindable);
  const char* pageFields[] = {"PageWidth", "PageHeight",        "PageByteWidth",      "PageXRes",
                              "PageYRes",  "PageBitsPerSample", "PageSamplesPerPixel"};
  // The place in the array decides the number: PageWidth gets 5 and PageSamplesPerPixel 11. Adding
  // a name in the middle would renumber those after it and collide with PagePhotoInterp at 12.
  for (int i = 0; i < 7; ++i) add("IntProp", 0, object, pageFields[i], 5 + i, kReadableBindable);
  add("IntProp", 0, object, "PagePhotoInterp", 12, kReadWriteBindable);
  self->pageCount = add("IntProp", 0, object, "PageCount", 13, kReadableBindable);
  self->pageIndex = add("IRngProp", 0, 0, 1, 0, object, "PageIndex", 14, kReadWriteBindable);
  self->pageTag = add("IntProp", 0, object, "PageTag", 15, kReadWriteBindable);
  add("StrEnumProp", object, "OutputFileFormat", 2, kReadWriteBindable);
  add("BoolProp", object, "OutputFileAppend", 16, kReadWriteBindable);
  add("IntProp", 0, object, "OutputScalingNum", 17, kReadWriteBindable);
  add("IntProp", 0, object, "OutputScalingDen", 18, kReadWriteBindable);
  add("StrEnumProp", object, "OutputPhotoInterp", 19, kReadWriteBindable);
  add("StrEnumProp", object, "OutputBitsPerSample", 20, kReadWriteBindable);
  add("StrEnumProp", object, "OutputSamplesPerPixel", 21, kReadWriteBindable);
  add("BoolProp", object, "OutputInvert", 22, kReadWriteBindable);
  add("StrEnumProp", object, "OutputRotation", 23, kReadWriteBindable);
  self->dirty = add("BoolProp", object, "Dirty", 24, kReadableBindable);
  self->filenameTable = add("StrListProp", object, "FilenameTable", 25, 0);
  self->pageIndexTable = add("IntListProp", object, "PageIndexTable", 26, 0);
  self->curFileName = add("StrProp", "", object, "CurFileName", 27, 0);
  self->curFilePageNumber = add("IntProp", 0, object, "CurFilePageNumber", 28, 0);
  // -1 is the status without a current file; resetSelectionState puts the same value back.
  self->curFileStatus = add("IntProp", -1, object, "CurFileStatus", 29, 0);
  ObjectRecord* tagsToRead = add("IntListProp", object, "TagsToRead", 31, 0);
  ObjectRecord* tagsToWrite = add("IntListProp", object, "TagsToWrite", 32, 0);
  for (int32_t tag : kTagsToRead)
    if (tagsToRead) vxSendMeth(errorSlot, tagsToRead, "addValue", tag);
  for (int32_t tag : kTagsToWrite)
    if (tagsToWrite) vxSendMeth(errorSlot, tagsToWrite, "addValue", tag);
  // The subscriptions are made last, when the slice is complete, since their handlers use several
  // of its properties. objTerm must remove each with the same event and handler names.
  if (self->imageDataSource)
    vxAddNotification(errorSlot, self->imageDataSource, "OnStore", object,
                      "OnImageDataSourceChanged", 0);
  if (self->pageIndex)
    vxAddNotification(errorSlot, self->pageIndex, "OnStore", object, "OnPageIndexChanged", 0);
  if (self->pageTag)
    vxAddNotification(errorSlot, self->pageTag, "OnStore", object, "OnPageTagChanged", 0);
  return 0;
}

VX_METHOD(FileTO, objTerm, FileTOSlice) {
  // Done first, while the properties, the slice and the page list are all still in place, because
  // deleting pages needs them.
  vxSendMeth(errorSlot, object, "clearDocument");
  // The link goes with the properties, after the slice: its OnUnlinked
  // would find nothing to unsubscribe then.
  if (self->linkedImage)
    vxDeleteNotification(nullptr, self->linkedImage, "OnImageDataChange", object,
                         "OnImageDataChanged");
  if (self->imageDataSource)
    vxDeleteNotification(errorSlot, self->imageDataSource, "OnStore", object,
                         "OnImageDataSourceChanged");
  if (self->pageIndex)
    vxDeleteNotification(errorSlot, self->pageIndex, "OnStore", object, "OnPageIndexChanged");
  if (self->pageTag)
    vxDeleteNotification(errorSlot, self->pageTag, "OnStore", object, "OnPageTagChanged");
  // clearDocument stops early when a page cannot be deleted, so records may be left over; they go
  // here together with their sideband objects.
  for (int32_t i = 0; i < self->recordSlots; ++i)
    if (self->records[i]) freeRecord(self, i + 1, true);
  // The array goes after its records, since it is the only way to reach them.
  memFree(self->records);
  *self = FileTOSlice{};
  return vxSendParentMeth(errorSlot, implFileTO, object, "objTerm");
}

// ---- Page list ---------------------------------------------------------------

VX_METHOD(FileTO, addFilePage, FileTOSlice) {
  // Position count is the end of the list. The result is 0 whether or not the page was added,
  // unlike that of addFilePageAt.
  addRecordAt(errorSlot, object, self, args, pageCountOf(errorSlot, self));
  return 0;
}

// A position outside 1 .. count + 1 is refused like the other
// page operations' targets.
VX_METHOD(FileTO, addFilePageAt, FileTOSlice) {
  // A copy that still stands at the first argument. The position is the fifth, so `args` is read
  // past the other four to check it, and addRecordAt then reads those four from the copy.
  ArgList fields = *args;
  for (int i = 0; i < 4; ++i) vxArg(args);
  VXWORD position = vxArg(args);
  if (!checkTarget(errorSlot, object, self, "addFilePageAt", position)) return 0;
  // From 1-based to 0-based: with 3 pages, position 4 becomes 3, which appends.
  return addRecordAt(errorSlot, object, self, &fields, static_cast<int32_t>(position - 1));
}

// Gives an existing page another file, page number and sideband object. The page keeps its record
// number, position and tag.
VX_METHOD(FileTO, replaceFilePageAt, FileTOSlice) {
  const char* name = textArg(args);
  auto pageNumber = static_cast<int32_t>(vxArg(args));
  ObjectRecord* sideband = objectArg(args);
  VXWORD status = vxArg(args);
  VXWORD position = vxArg(args);
  int32_t count = pageCountOf(errorSlot, self);
  // The position must name a page that exists: with 3 pages, 4 is refused here although
  // addFilePageAt would accept it.
  PageRecord* record = recordAt(errorSlot, self, static_cast<int32_t>(position - 1));
  if (!record) {
    vx::raise(errorSlot, object, implFileTO, VX_MSG_INVALID_PAGE_OPERATION, "replaceFilePageAt",
              position, static_cast<VXWORD>(count));
    return 0;
  }
  bool added = false;
  int32_t fileIndex = fileIndexFor(errorSlot, self, name ? name : "", status, added);
  // Left before the record is touched, so the page keeps its old file and sideband object.
  if (fileIndex < 0) return 0;
  record->fileIndex = static_cast<int16_t>(fileIndex);
  record->pageNumber = pageNumber;
  // The old object goes unless the caller handed the same one back, which would leave the record
  // with a deleted object. A null argument deletes the old data and leaves the page without any.
  if (record->sideband && record->sideband != sideband) vxDelObject(nullptr, record->sideband);
  record->sideband = sideband;
  // The current page replaced: the Cur... properties name its new file, so
  // that an engine reading the current page reads the new one.
  if (position == currentPage(errorSlot, self)) showCurrentFile(errorSlot, self, record);
  store(errorSlot, self->dirty, 1);
  return 1;
}

// Removes the current page and makes a neighbour current. The result is 1 when a page went and 0
// otherwise, which clearDocument uses to end its loop.
VX_METHOD(FileTO, deletePage, FileTOSlice) {
  // Without a current page this is -1, which is refused below even if the document has pages.
  int32_t i = currentPage(errorSlot, self) - 1;
  int32_t count = pageCountOf(errorSlot, self);
  if (i < 0 || i >= count) {
    vx::raise(errorSlot, object, implFileTO, VX_MSG_EMPTY_DOCUMENT, "deletePage");
    return 0;
  }
  auto number = static_cast<int32_t>(vxSendMeth(errorSlot, self->pageIndexTable, "getValue", i));
  // delValue looks for the value, not the position, which finds the right entry because record
  // numbers are unique in the list. Here 0 means success, whereas addValueAt and moveValueTo
  // answer 1.
  if (vxSendMeth(errorSlot, self->pageIndexTable, "delValue", number) != 0) return 0;
  // Freed only after the list has let go of the number, so no entry refers to a freed record.
  if (number >= 1 && number <= self->recordSlots && self->records[number - 1])
    freeRecord(self, number, true);
  int32_t n = count - 1;
  store(errorSlot, self->pageCount, n);
  store(errorSlot, self->dirty, 1);
  // The last page is gone. The selection is reset directly, because OnPageIndexChanged returns at
  // once for an empty list, and the names can go now that no record holds an index into them.
  if (n == 0) {
    vxSendMeth(errorSlot, object, "resetSelectionState");
    vxSendMeth(errorSlot, self->filenameTable, "resetContents");
    store(errorSlot, self->pageIndex, 0);
  } else {
    // The next page moves up into the gap: deleting page 2 of 5 leaves 2 current. After the last
    // page the one before it becomes current: deleting page 5 of 5 gives 4.
    store(errorSlot, self->pageIndex, i < n ? i + 1 : n);
  }
  // Comes after PageIndex has been lowered. Deleting page 3 of 3 would otherwise set the limit to
  // 2 while the index was still 3.
  vxSendMeth(errorSlot, self->pageIndex, "setMax", n);
  return 1;
}

// A target of count + 1 (after the last page) moves the page to the end.
VX_METHOD(FileTO, movePage, FileTOSlice) {
  VXWORD target = vxArg(args);
  int32_t current = currentPage(errorSlot, self);
  int32_t count = pageCountOf(errorSlot, self);
  if (current == 0) {
    vx::raise(errorSlot, object, implFileTO, VX_MSG_INVALID_PAGE_INDEX, VXWORD{0}, "movePage");
    return 0;
  }
  if (count == 0) {
    vx::raise(errorSlot, object, implFileTO, VX_MSG_EMPTY_DOCUMENT, "movePage");
    return 0;
  }
  if (!checkTarget(errorSlot, object, self, "movePage", target)) return 0;
  // The move does not lengthen the list, so count + 1 and count both mean the last place: with 3
  // pages, target 4 becomes 3.
  auto to = static_cast<int32_t>(target > count ? count : target);
  // moveValueTo takes only a destination and moves the table's current entry, so the page has to
  // be selected first. Afterwards the selection is set to its new place.
  vxSendMeth(errorSlot, self->pageIndexTable, "setCurIndex", current - 1);
  if (vxSendMeth(errorSlot, self->pageIndexTable, "moveValueTo", to - 1) != 1) return 0;
  vxSendMeth(errorSlot, self->pageIndexTable, "setCurIndex", to - 1);
  store(errorSlot, self->dirty, 1);
  // The same page is still current under another number, so its Cur... properties and tag are
  // already right and OnPageIndexChanged need not run.
  vx::storePropertyQuietly(errorSlot, self->pageIndex, to);
  return 0;
}

VX_METHOD(FileTO, copyPage, FileTOSlice) {
  VXWORD target = vxArg(args);
  if (!checkTarget(errorSlot, object, self, "copyPage", target)) return 0;
  int32_t current = currentPage(errorSlot, self);
  // Read before anything is allocated, so a refusal here has nothing to undo.
  PageRecord* original = recordAt(errorSlot, self, current - 1);
  if (current == 0 || !original) {
    vx::raise(errorSlot, object, implFileTO, VX_MSG_INVALID_PAGE_INDEX,
              static_cast<VXWORD>(current), "copyPage");
    return 0;
  }
  // Every copy has sideband data of its own, empty when the page had none.
  ObjectRecord* sideband = vxNewObject(errorSlot, "SidebandData", nullptr, nullptr, 0, 0);
  if (!sideband) return 0;
  if (original->sideband) vxSendMeth(errorSlot, sideband, "copyDataFrom", original->sideband);
  // The copy shares the file, page number and tag. Its sideband pointer must be replaced before it
  // is stored, or two records would own and delete one object.
  PageRecord copy = *original;
  copy.sideband = sideband;
  int32_t number = newRecord(self, copy);
  if (!number ||
      vxSendMeth(errorSlot, self->pageIndexTable, "addValueAt", target - 1, number) != 1) {
    // With a record, freeing it takes the new sideband object along; without one the object has no
    // owner yet and is deleted directly. It was made here, so unlike in addRecordAt no caller
    // keeps it.
    if (number)
      freeRecord(self, number, true);
    else
      vxDelObject(nullptr, sideband);
    if (!number) vx::raise(errorSlot, object, implFileTO, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  // Raises the limit of PageIndex before the index itself: copying page 3 of 3 to position 1 makes
  // the original page 4.
  setCount(errorSlot, self, pageCountOf(errorSlot, self));
  // A copy placed at or before the current page pushes the original back by one. Copying page 2 to
  // 1 or 2 makes the original page 3; copying it to 3 leaves it page 2.
  if (target <= current) vx::storePropertyQuietly(errorSlot, self->pageIndex, current + 1);
  store(errorSlot, self->dirty, 1);
  return 0;
}

VX_METHOD(FileTO, clearDocument, FileTOSlice) {
  // Held until the method returns, so the repeated stores of PageIndex in deletePage do not show
  // the file of each page about to go. The Cur... properties are still reset, because the last
  // deletePage sends resetSelectionState itself.
  vx::NotificationsHeld tagHeld(self->pageTag), indexHeld(self->pageIndex);
  if (pageCountOf(errorSlot, self) > 0) {
    // deletePage works on the current page, and there may be none yet. After each deletion the
    // next page moves up to 1, so this one store serves the whole loop.
    store(errorSlot, self->pageIndex, 1);
    // A deletion that fails leaves the count as it was, so without the break the loop would not
    // end.
    while (pageCountOf(errorSlot, self) > 0)
      if (!vxSendMeth(errorSlot, object, "deletePage")) break;
  }
  // Has to come last, since each deletePage sets Dirty.
  store(errorSlot, self->dirty, 0);
  return 0;
}

// ---- Current page --------------------------------------------------------------

VX_METHOD(FileTO, OnPageIndexChanged, FileTOSlice) {
  // Brings everything that depends on the current page in line with a stored PageIndex: the
  // positions of both tables, the Cur... properties and PageTag.
  VXWORD page = storedValue(args);
  if (page < 0 || pageCountOf(errorSlot, self) == 0) return 0;
  // 0 selects no page although the document has some.
  if (page == 0) return vxSendMeth(errorSlot, object, "resetSelectionState");
  PageRecord* record = recordAt(errorSlot, self, static_cast<int32_t>(page - 1));
  if (!record) return 0;
  vxSendMeth(errorSlot, self->pageIndexTable, "setCurIndex", page - 1);
  showCurrentFile(errorSlot, self, record);
  // Quietly, because the tag comes from the record; OnPageTagChanged is there to carry a tag the
  // other way.
  vx::storePropertyQuietly(errorSlot, self->pageTag, record->tag);
  return 0;
}

VX_METHOD(FileTO, resetSelectionState, FileTOSlice) {
  if (self->pageIndexTable) vxSendMeth(errorSlot, self->pageIndexTable, "clearSelection");
  if (self->filenameTable) vxSendMeth(errorSlot, self->filenameTable, "clearSelection");
  store(errorSlot, self->curFileName, 0);
  store(errorSlot, self->curFileStatus, -1);
  store(errorSlot, self->curFilePageNumber, 0);
  // A plain store would run OnPageTagChanged, which could write 0 over the tag of the page that
  // PageIndex still names.
  vx::storePropertyQuietly(errorSlot, self->pageTag, 0);
  return 1;
}

VX_METHOD(FileTO, OnPageTagChanged, FileTOSlice) {
  auto tag = static_cast<int32_t>(storedValue(args));
  // The tag goes to the page current at the time of the store; without a current page it is not
  // kept in any record.
  PageRecord* record = recordAt(errorSlot, self, currentPage(errorSlot, self) - 1);
  if (!record) return 0;
  record->tag = tag;
  return 1;
}

// ---- Queries -----------------------------------------------------------------

VX_METHOD(FileTO, fetchCurFilename, FileTOSlice) { return valueOf(errorSlot, self->curFileName); }
VX_METHOD(FileTO, fetchCurFileStatus, FileTOSlice) {
  return valueOf(errorSlot, self->curFileStatus);
}
VX_METHOD(FileTO, fetchCurFilePageNumber, FileTOSlice) {
  return valueOf(errorSlot, self->curFilePageNumber);
}

VX_METHOD(FileTO, getSidebandDataObjectAtIndex, FileTOSlice) {
  PageRecord* record = recordAt(errorSlot, self, static_cast<int32_t>(vxArg(args) - 1));
  // The record still owns the object: deleting the page or replacing its sideband object makes the
  // pointer invalid. 0 can mean either no such page or a page without sideband data.
  return record ? reinterpret_cast<VXWORD>(record->sideband) : 0;
}

VX_METHOD(FileTO, getSidebandDataObject, FileTOSlice) {
  PageRecord* record = recordAt(errorSlot, self, currentPage(errorSlot, self) - 1);
  return record ? reinterpret_cast<VXWORD>(record->sideband) : 0;
}

VX_METHOD(FileTO, getFileNameAndStatusAtPageIndex, FileTOSlice) {
  PageRecord* record = recordAt(errorSlot, self, static_cast<int32_t>(vxArg(args) - 1));
  // Both arguments are read before the page is tested. The caller's status is left unwritten when
  // there is no such page, and the pointer may be null.
  auto* status = reinterpret_cast<int32_t*>(vxArg(args));
  if (!record) return 0;
  if (status)
    *status = static_cast<int32_t>(
        vxSendMeth(errorSlot, self->filenameTable, "getKey", record->fileIndex));
  return vxSendMeth(errorSlot, self->filenameTable, "getString", record->fileIndex);
}

// Beside the queries of the current page: the number within its file of any
// page (1-based), which a document engine needs to copy pages; 0 without it.
VX_METHOD(FileTO, getFilePageNumberAtPageIndex, FileTOSlice) {
  PageRecord* record = recordAt(errorSlot, self, static_cast<int32_t>(vxArg(args) - 1));
  // Document page 1 may well be page 4 of its file; this gives the 4.
  return record ? record->pageNumber : 0;
}

VX_METHOD(FileTO, doesFileExist, FileTOSlice) {
  const char* path = textArg(args);
  if (isEmpty(path)) return 0;
  char mapped[vexo::platform::kMaxPath];
  // F_OK asks only whether the mapped path exists, so a directory or a file that cannot be read
  // also counts.
  return vexo::platform::mapPath(path, mapped, sizeof mapped) && access(mapped, F_OK) == 0;
}

// Takes two steps: the linked list is asked for its current region, then that region for its
// value. A missing link, method or region gives 0.
VX_METHOD(FileTO, fetchCurRegFromRegionSource, FileTOSlice) {
  ObjectRecord* link = vx::linkedSource(object, "LinkToImageRegionList");
  if (!link || !vxSendMeth(errorSlot, link, "respondsTo", "getCurrent")) return 0;
  auto* region = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getCurrent"));
  return region ? vxSendMeth(errorSlot, region, "fetchData") : 0;
}

VX_METHOD(FileTO, isFeatureAvailable, FileTOSlice) { return 0; }
VX_METHOD(FileTO, setPropertyDefaults, FileTOSlice) { return 0; }

// ---- Links and services -----------------------------------------------------------

// The subscription is made on the linked object itself: a link forwards
// "addNotification" as a method, which an ImageData property does not have.
VX_METHOD(FileTO, OnLinked, FileTOSlice) {
  ObjectRecord* link = objectArg(args);
  vxSendParentMeth(errorSlot, implFileTO, object, "OnLinked", link);
  if (!link || !isImageDataLink(errorSlot, link)) return 0;
  auto* source = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getLinkedObject"));
  // Linking the same source again keeps the one subscription, so a change is not reported twice.
  if (!source || source == self->linkedImage) return 0;
  if (self->linkedImage)
    vxDeleteNotification(nullptr, self->linkedImage, "OnImageDataChange", object,
                         "OnImageDataChanged");
  // Cleared before the attempt, so that after a refused subscription nothing later tries to remove
  // one that does not exist.
  self->linkedImage = nullptr;
  if (vxAddNotification(errorSlot, source, "OnImageDataChange", object, "OnImageDataChanged", 0) >=
      0)
    self->linkedImage = source;
  return 0;
}

VX_METHOD(FileTO, OnUnlinked, FileTOSlice) {
  ObjectRecord* link = objectArg(args);
  if (link && self->linkedImage && isImageDataLink(errorSlot, link)) {
    // Uses the remembered object rather than asking the link, and comes before the parent handles
    // the unlinking.
    vxDeleteNotification(nullptr, self->linkedImage, "OnImageDataChange", object,
                         "OnImageDataChanged");
    self->linkedImage = nullptr;
  }
  return vxSendParentMeth(errorSlot, implFileTO, object, "OnUnlinked", link);
}

VX_METHOD(FileTO, OnImageDataChanged, FileTOSlice) {
  // No event is fired while getPM answers 0.
  if (vxSendMeth(errorSlot, object, "getPM")) vxSendMeth(errorSlot, object, "fireEvent", 301);
  return 0;
}

VX_METHOD(FileTO, OnImageDataSourceChanged, FileTOSlice) {
  // The region source follows the image source, so storing ImageDataSource replaces whatever
  // ImageRegionSource held before.
  store(errorSlot, self->imageRegionSource, storedValue(args));
  return 0;
}

VX_METHOD(FileTO, registerProperties, FileTOSlice) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implFileTO, object, "registerProperties", fqn);
  // Offers this object under the service name SidebandData, after the parent has registered under
  // the same argument.
  return vxSendMeth(errorSlot, object, "addService", "SidebandData", object, fqn, object);
}

// ---- What a document engine provides -------------------------------------------------

VX_ABSTRACT_METHOD(FileTO, appendFile)
VX_ABSTRACT_METHOD(FileTO, appendPage)
VX_ABSTRACT_METHOD(FileTO, insertFile)
VX_ABSTRACT_METHOD(FileTO, insertPage)
VX_ABSTRACT_METHOD(FileTO, insertRegion)
VX_ABSTRACT_METHOD(FileTO, loadFile)
VX_ABSTRACT_METHOD(FileTO, loadPage)
VX_ABSTRACT_METHOD(FileTO, replacePage)
VX_ABSTRACT_METHOD(FileTO, replaceRegion)
VX_ABSTRACT_METHOD(FileTO, save)
VX_ABSTRACT_METHOD(FileTO, saveDocument)
VX_ABSTRACT_METHOD(FileTO, savePage)
VX_ABSTRACT_METHOD(FileTO, saveRegion)
VX_ABSTRACT_METHOD(FileTO, setup)

VX_METHOD_TABLE(fileTOMethods, {"OnImageDataChanged", 0, 2}, {"OnImageDataSourceChanged", 0, 3},
                {"OnLinked", 0, 1}, {"OnPageIndexChanged", 0, 3}, {"OnPageTagChanged", 0, 3},
                {"OnUnlinked", 0, 1}, {"addFilePage", 0, 4}, {"addFilePageAt", 0, 5},
                {"appendFile", 0, 1}, {"appendPage", 0, 0}, {"clearDocument", 0, 0},
                {"copyPage", 0, 1}, {"deletePage", 0, 0}, {"doesFileExist", 0, 1},
                {"fetchCurFilePageNumber", 0, 0}, {"fetchCurFileStatus", 0, 0},
                {"fetchCurFilename", 0, 0}, {"fetchCurRegFromRegionSource", 0, 0},
                {"getFileNameAndStatusAtPageIndex", 0, 2}, {"getFilePageNumberAtPageIndex", 0, 1},
                {"getSidebandDataObject", 0, 0}, {"getSidebandDataObjectAtIndex", 0, 1},
                {"insertFile", 0, 1}, {"insertPage", 0, 0}, {"insertRegion", 0, 0},
                {"isFeatureAvailable", 0, 1}, {"loadFile", 0, 1}, {"loadPage", 0, 0},
                {"movePage", 0, 1}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"registerProperties", 0, 1}, {"replaceFilePageAt", 0, 5}, {"replacePage", 0, 0},
                {"replaceRegion", 0, 0}, {"resetSelectionState", 0, 0}, {"save", 0, 1},
                {"saveDocument", 0, 1}, {"savePage", 0, 1}, {"saveRegion", 0, 1},
                {"setPropertyDefaults", 0, 0}, {"setup", 0, 0});

// Fills implFileTO, which the methods pass with each parent call and raised message. The size must
// be that of the slice type named in the VX_METHOD definitions.
VX_REGISTER(FileTO) {
  return vx::registerClass(&implFileTO, "FileTO", "TM", sizeof(FileTOSlice), &fileTOMethods,
                           nullptr);
}
