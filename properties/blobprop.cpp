// BlobProp: a block of bytes owned by the property. Its slice is the BlobDesc
// that fetchData hands out. Its record is the flags word, the 32-bit size and
// the bytes (the data pointer itself means nothing in a stream).
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memAlloc;
using vexo::platform::memFree;

ClassRecord* implBlobProp = nullptr;

void release(BlobDesc* self) {
  memFree(self->data);
  *self = BlobDesc{};
}
}  // namespace

VX_METHOD(BlobProp, objInit, BlobDesc) {
  vxSendParentMethNA(errorSlot, implBlobProp, object, "objInit", args);
  *self = BlobDesc{};
  return 0;
}

VX_METHOD(BlobProp, objTerm, BlobDesc) {
  release(self);
  return vxSendParentMeth(errorSlot, implBlobProp, object, "objTerm");
}

// A descriptor without data (or of size 0) empties the property. The new
// block is copied before the old one goes, so a caller may hand back what
// fetchData gave it; out of memory keeps the old block (VX_MSG_OUT_OF_MEMORY, null result).
VX_METHOD(BlobProp, storeData, BlobDesc) {
  auto* given = reinterpret_cast<const BlobDesc*>(vxArg(args));
  BlobDesc stored{};
  if (given && given->data && given->size) {
    stored.data = memAlloc(given->size);
    if (!stored.data) {
      raise(errorSlot, object, implBlobProp, VX_MSG_OUT_OF_MEMORY);
      return 0;
    }
    std::memcpy(stored.data, given->data, given->size);
    stored.size = given->size;
  }
  release(self);
  *self = stored;
  VX_SEND_PARENT_HERE(errorSlot, implBlobProp, object, "storeData", given);
  return reinterpret_cast<VXWORD>(self->data);
}

VX_METHOD(BlobProp, fetchData, BlobDesc) {
  VX_SEND_PARENT_HERE(errorSlot, implBlobProp, object, "fetchData");
  return reinterpret_cast<VXWORD>(self);
}

VX_METHOD(BlobProp, getSize, BlobDesc) { return self->size; }

VX_METHOD(BlobProp, writeToStream, BlobDesc) {
  ObjectRecord* stream = objectArg(args);
  writeFlags(errorSlot, stream, object);
  writeInt32(errorSlot, stream, static_cast<int32_t>(self->size));
  writeBytes(errorSlot, stream, self->data, self->size);
  return 0;
}

VX_METHOD(BlobProp, readFromStream, BlobDesc) {
  RecordReader reader(errorSlot, objectArg(args), object, implBlobProp);
  uint16_t flags;
  uint32_t size;
  if (!reader.u16(&flags) || !reader.u32(&size)) return -1;
  char* bytes = reader.block(size);
  if (!bytes) return -1;
  release(self);
  if (size)
    *self = BlobDesc{bytes, size};
  else
    memFree(bytes);
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(blobPropMethods, {"fetchData", 0, 0}, {"getSize", 0, 0}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"readFromStream", 0, 1}, {"storeData", 0, 1},
                {"writeToStream", 0, 1});

VX_REGISTER(BlobProp) {
  return vx::registerClass(&implBlobProp, "BlobProp", "Property", sizeof(BlobDesc),
                           &blobPropMethods, nullptr);
}
