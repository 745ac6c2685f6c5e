// Stream: the abstract byte stream. Subclasses provide Read, Write and Seek;
// the typed primitives on top of them fix the byte format every persisting
// class relies on: 16- and 32-bit values least significant byte first, no
// alignment, tag or padding.
//
// The typed reads go through a local buffer and store into the caller's
// variable only when every byte arrived, so a read at the end of a stream
// leaves the variable as it was. They answer 0 whatever happens; failures
// reach the caller through the error slot alone. Rewind seeks to offset 0
// from the start.
#include <cstring>

#include <vexo/classdef.h>

#include "collections/report.h"

namespace {
using vexo::collections::pureVirtual;
using vexo::collections::raise;

ClassRecord* implStream = nullptr;

template <class Int>
void readLittleEndian(ObjectRecord** errorSlot, ObjectRecord* stream, ArgList* args) {
  auto* target = reinterpret_cast<Int*>(vxArg(args));
  if (!target) {
    raise(errorSlot, stream, implStream, VX_MSG_NULL_POINTER);
    return;
  }
  unsigned char bytes[sizeof(Int)] = {};
  if (vxSendMeth(errorSlot, stream, "Read", bytes, sizeof bytes) != VXWORD{sizeof bytes}) return;
  uint32_t value = 0;
  for (size_t i = 0; i < sizeof bytes; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  auto result = static_cast<Int>(value);
  std::memcpy(target, &result, sizeof result);  // the caller's variable may be unaligned
}

template <class Int>
void writeLittleEndian(ObjectRecord** errorSlot, ObjectRecord* stream, ArgList* args) {
  auto value = static_cast<uint32_t>(static_cast<Int>(vxArg(args)));
  unsigned char bytes[sizeof(Int)];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  vxSendMeth(errorSlot, stream, "Write", bytes, sizeof bytes);
}
}  // namespace

VX_METHOD_NODATA(Stream, Read) { return pureVirtual(errorSlot, object, implStream, "Read"); }
VX_METHOD_NODATA(Stream, Write) { return pureVirtual(errorSlot, object, implStream, "Write"); }
VX_METHOD_NODATA(Stream, Seek) { return pureVirtual(errorSlot, object, implStream, "Seek"); }

VX_METHOD_NODATA(Stream, Rewind) {
  vxSendMeth(errorSlot, object, "Seek", 0, 0);
  return 0;
}

VX_METHOD_NODATA(Stream, ReadInt16) {
  readLittleEndian<int16_t>(errorSlot, object, args);
  return 0;
}

VX_METHOD_NODATA(Stream, ReadInt32) {
  readLittleEndian<int32_t>(errorSlot, object, args);
  return 0;
}

VX_METHOD_NODATA(Stream, WriteInt16) {
  writeLittleEndian<int16_t>(errorSlot, object, args);
  return 0;
}

VX_METHOD_NODATA(Stream, WriteInt32) {
  writeLittleEndian<int32_t>(errorSlot, object, args);
  return 0;
}

VX_METHOD_TABLE(streamMethods, {"Read", VX_METHOD_NODATA, 2}, {"ReadInt16", VX_METHOD_NODATA, 1},
                {"ReadInt32", VX_METHOD_NODATA, 1}, {"Rewind", VX_METHOD_NODATA, 0},
                {"Seek", VX_METHOD_NODATA, 2}, {"Write", VX_METHOD_NODATA, 2},
                {"WriteInt16", VX_METHOD_NODATA, 1}, {"WriteInt32", VX_METHOD_NODATA, 1});

VX_REGISTER(Stream) {
  return vx::registerClass(&implStream, "Stream", "Object", 0, &streamMethods, nullptr);
}
