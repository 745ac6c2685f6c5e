// NoteIOProp: a BlobProp tied to a TIFF tag object, which it only carries
// (it makes no call on it) for the components that read and write the tag's
// data. Stores announce themselves twice, "OnStore" and then "OnPageLoad";
// "OnWillSave" asks watchers to store their data before it is saved.
//
// Its record is BlobProp's (flags, size, bytes): the tag reference is never
// written.
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

struct NoteIOPropSlice {
  ObjectRecord* tag;  // not owned
};

ClassRecord* implNoteIOProp = nullptr;
}  // namespace

VX_METHOD(NoteIOProp, objInit, NoteIOPropSlice) {
  vxSendParentMethNA(errorSlot, implNoteIOProp, object, "objInit", args);
  self->tag = nullptr;
  return 0;
}

VX_METHOD(NoteIOProp, setTiffTag, NoteIOPropSlice) {
  self->tag = objectArg(args);
  return 1;
}

VX_METHOD(NoteIOProp, getTiffTag, NoteIOPropSlice) { return reinterpret_cast<VXWORD>(self->tag); }

VX_METHOD(NoteIOProp, storeData, NoteIOPropSlice) {
  VXWORD given = vxArg(args);
  VXWORD data = VX_SEND_PARENT_HERE(errorSlot, implNoteIOProp, object, "storeData", given);
  vxFireNotification(errorSlot, object, "OnPageLoad", data);
  return data;
}

// The suppression bit is cleared afterwards whatever it was before.
VX_METHOD(NoteIOProp, storeDataNoNotify, NoteIOPropSlice) {
  object->flags |= VX_OBJ_NOTIFY_SUPPRESSED;
  VXWORD data = vxSendMeth(errorSlot, object, "storeData", vxArg(args));
  object->flags &= static_cast<uint16_t>(~VX_OBJ_NOTIFY_SUPPRESSED);
  return data;
}

VX_METHOD(NoteIOProp, refresh, NoteIOPropSlice) {
  vxFireNotification(errorSlot, object, "OnWillSave");
  return 0;
}

VX_METHOD_TABLE(noteIOPropMethods, {"getTiffTag", 0, 0}, {"objInit", 0, 0}, {"refresh", 0, 0},
                {"setTiffTag", 0, 1}, {"storeData", 0, 1}, {"storeDataNoNotify", 0, 1});

VX_REGISTER(NoteIOProp) {
  return vx::registerClass(&implNoteIOProp, "NoteIOProp", "BlobProp", sizeof(NoteIOPropSlice),
                           &noteIOPropMethods, nullptr);
}
