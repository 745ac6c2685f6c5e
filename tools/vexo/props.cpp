// vexo props: what a persisted property collection stream holds.
//
// Each property is one line: class, name, id, its property flag bits, and
// its value as text; the properties of a nested collection follow it,
// indented. Names and texts come from the file, so bytes outside printable
// ASCII are shown as \xNN; flags are the property bits (the kernel's bits
// belong to the running object, not to the file). A stream the reader refuses ends the listing
// with the error it met (exit status 1).
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/host.h>
#include <vexo/kernel.h>
#include <vexo/properties.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
namespace {

// Prints a property collection depth first, one line per property, by sending messages by method
// name and turning the answers into text. runProps brackets the work with the kernel's start and
// end; showFile opens the stream, tests its first bytes, reads the collection and hands it to
// list. For each property list asks valueText, which picks a formatter by class, and then calls
// itself on a nested collection. An answer is one VXWORD, so the caller must cast it to the
// pointer or integer that the method returns. Messages sent through this helper carry no error
// slot; only showFile passes one, for opening and reading.
VXWORD send(ObjectRecord* object, const char* method) {
  return vxSendMeth(nullptr, object, method);
}

// A null text comes back without quotes, so it can be told from a property that really holds the
// text (null).
std::string quoted(const char* text) {
  if (!text) return "(null)";
  std::string out(1, '"');
  out.append(printable(text)).push_back('"');
  return out;
}

// The bytes of a property's own stream record.
std::string recordOf(ObjectRecord* property) {
  ObjectRecord* stream = vxNewObject(nullptr, "MemStream", 0, 0);
  vxSendMeth(nullptr, property, "writeToStream", stream);
  auto* data = reinterpret_cast<const char*>(send(stream, "getDataPtr"));
  // The explicit length keeps zero bytes inside the record, and the bytes are copied here because
  // the next step deletes the stream that holds them.
  std::string bytes(data ? data : "", static_cast<size_t>(send(stream, "getLength")));
  vxDelObject(nullptr, stream);
  return bytes;
}

// Reads four bytes with the lowest first: 2c 01 00 00 gives 0x12c, or 300. Bytes past the end
// count as zero, so a short or empty record is never read beyond its size.
uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
    value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// A UniProp tells its kind only through its record: flags, type, value.
std::string uniPropText(ObjectRecord* property) {
  std::string record = recordOf(property);
  // The record starts with two bytes of flags, so the type is at offset 2 and the value at offset
  // 6.
  uint32_t word = le32(record, 6);
  switch (le32(record, 2)) {
    case UNIPROP_STRING:
      // The text is asked from the property itself; the word taken from the record is not used for
      // this kind.
      return "string " + quoted(reinterpret_cast<const char*>(send(property, "fetchData")));
    case UNIPROP_INT:
      return "integer " + std::to_string(static_cast<int32_t>(word));
    case UNIPROP_INDEX:
      return "index " + std::to_string(static_cast<int32_t>(word));
    case UNIPROP_REAL: {
      float single;
      // The four bytes are the bit pattern of a float, so they are copied and not converted:
      // 0x3f800000 prints as real 1.
      std::memcpy(&single, &word, sizeof single);
      char text[32];
      std::snprintf(text, sizeof text, "real %g", static_cast<double>(single));
      return text;
    }
    default:
      return "empty";
  }
}

// Shows the size and at most the first 16 bytes in hex; a blob of 20 bytes reads "20 bytes", 16
// pairs and then "...". Without a descriptor the text is "0 bytes" and nothing is dereferenced.
std::string blobText(ObjectRecord* property) {
  auto* blob = reinterpret_cast<const BlobDesc*>(send(property, "fetchData"));
  std::string text = std::to_string(blob ? blob->size : 0) + " bytes";
  for (uint32_t i = 0; blob && i < blob->size && i < 16; ++i) {
    char hex[4];
    // The unsigned type matters: a negative char would widen to ffffffff and not fit the buffer,
    // which has room for a space, two digits and the terminator.
    std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char*>(blob->data)[i]);
    text += hex;
  }
  return blob && blob->size > 16 ? text + " ..." : text;
}

std::string rangeText(ObjectRecord* property) {
  return "(range " + std::to_string(static_cast<int32_t>(send(property, "getMin"))) + ".." +
         std::to_string(static_cast<int32_t>(send(property, "getMax"))) + " step " +
         std::to_string(static_cast<int32_t>(send(property, "getStep"))) + ")";
}

std::string regionText(ObjectRecord* property) {
  auto* r = reinterpret_cast<const VxRect*>(send(property, "fetchData"));
  char text[64];
  std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", static_cast<long>(r->left),
                static_cast<long>(r->top), static_cast<long>(r->right),
                static_cast<long>(r->bottom));
  return text;
}

std::string pointText(ObjectRecord* property) {
  auto* p = reinterpret_cast<const VxPoint*>(send(property, "fetchData"));
  return std::to_string(p->x) + "," + std::to_string(p->y);
}

VXWORD sendIndexed(ObjectRecord* object, const char* method, VXWORD index) {
  return vxSendMeth(nullptr, object, method, index);
}

std::string entriesText(VXWORD count) {
  return "(" + std::to_string(count) + (count == 1 ? " entry)" : " entries)");
}

// The current cookie and its display string.
std::string enumText(ObjectRecord* property) {
  VXWORD count = send(property, "getCount");
  // An empty enumeration is never asked for its index; -1 stands in, and any negative index ends
  // in the text without a current entry.
  VXWORD current = count > 0 ? send(property, "getCurIndex") : -1;
  if (current < 0) return "no current entry " + entriesText(count);
  VXWORD cookie = sendIndexed(property, "getIndexedCookie", current);
  // The mode decides what the cookie is: with this bit set it is a pointer to text, otherwise a
  // number. Reading it the wrong way would follow a number as an address.
  std::string text = (send(property, "getMode") & ENUM_STRINGCOOKIES)
                         ? quoted(reinterpret_cast<const char*>(cookie))
                         : std::to_string(static_cast<int32_t>(cookie));
  text += " " +
          quoted(reinterpret_cast<const char*>(sendIndexed(property, "getIndexedString", current)));
  return text + " " + entriesText(count);
}

// Gives text such as "3 integers: 5 6 7, current 0". At most 16 values are listed, while the count
// in front is the full one.
std::string intListText(ObjectRecord* property) {
  VXWORD count = send(property, "getCount");
  std::string text = std::to_string(count) + (count == 1 ? " integer" : " integers");
  for (VXWORD i = 0; i < count && i < 16; ++i)
    text += (i ? " " : ": ") +
            std::to_string(static_cast<int32_t>(sendIndexed(property, "getValue", i)));
  if (count > 16) text += " ...";
  // The index is cut to 16 bits with a sign, so an answer of 0xffff shows as -1.
  return text + ", current " + std::to_string(static_cast<int16_t>(send(property, "getCurIndex")));
}

std::string bitsText(ObjectRecord* property) {
  char text[16];
  // Cut to 32 bits first, so that a wider word with its sign extended still prints as eight
  // digits.
  std::snprintf(text, sizeof text, "0x%08lx",
                static_cast<unsigned long>(static_cast<uint32_t>(send(property, "fetchData"))));
  return text;
}

bool isA(ObjectRecord* object, const char* cls) {
  return vxSendMeth(nullptr, object, "isA", cls) != 0;
}

// An indirect property's value lives in its owner, which a file does not have.
bool isIndirect(ObjectRecord* property) {
  for (const char* cls :
       {"IndBoolProp", "IndInt16Prop", "IndInt32Prop", "IndStrProp", "IndCArrayProp"})
    if (isA(property, cls)) return true;
  return false;
}

// The first class that matches decides the text, so the order of the tests is part of the result.
// A new class belongs before any later test that would also accept it.
std::string valueText(ObjectRecord* property) {
  if (isA(property, "CollectProp")) {
    VXWORD count = send(property, "getPropCount");
    return std::to_string(count) + (count == 1 ? " property" : " properties");
  }
  if (isA(property, "StrListProp")) {
    auto* list = reinterpret_cast<char*>(send(property, "fetchAsStringList"));
    std::string text = quoted(list);
    // The list is released here by its receiver, after quoted has copied it into the string.
    vxFree(list);
    return text;
  }
  if (isA(property, "RegProp")) return regionText(property);
  if (isA(property, "PointProp")) return pointText(property);
  if (isA(property, "StrEnumProp")) return enumText(property);
  if (isA(property, "IntListProp")) return intListText(property);
  if (isA(property, "BitField")) return bitsText(property);
  // This has to come before the fetches below, which would ask for a value that is not there.
  if (isIndirect(property)) return "(indirect)";
  if (isA(property, "UniProp")) return uniPropText(property);
  if (isA(property, "BlobProp")) return blobText(property);
  if (isA(property, "StrProp"))
    return quoted(reinterpret_cast<const char*>(send(property, "fetchAsString")));
  // A class that cannot give its value as text shows a dash and is not sent the message.
  if (!vxSendMeth(nullptr, property, "respondsTo", "fetchAsString")) return "-";
  std::string text = printable(reinterpret_cast<const char*>(send(property, "fetchAsString")));
  return isA(property, "IRngProp") ? text + " " + rangeText(property) : text;
}

void list(ObjectRecord* collection, int depth) {
  for (VXWORD i = 0, n = send(collection, "getPropCount"); i < n; ++i) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, collection, "getProperty", i));
    std::string value = valueText(property);
    // The empty string padded to twice the depth makes the indent, so a property at depth 2 starts
    // after four spaces.
    std::printf("%*s%-12s %-20s %6d  0x%04x  %s\n", 2 * depth, "", property->cls->name,
                printable(reinterpret_cast<const char*>(send(property, "getName"))).c_str(),
                static_cast<int>(send(property, "getId")),
                static_cast<unsigned>(property->flags & ~VX_OBJ_KERNEL_BITS), value.c_str());
    if (isA(property, "CollectProp")) list(property, depth + 1);
  }
}

// True when the stream starts with the collection magic; the stream is
// put back to its start either way.
bool startsWithMagic(ObjectRecord* stream) {
  // The array starts as zeros, so a short read leaves defined bytes; the count must still be 4 for
  // the test to pass.
  unsigned char magic[4] = {};
  VXWORD got = vxSendMeth(nullptr, stream, "Read", magic, 4);
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  uint32_t value = uint32_t{magic[0]} | uint32_t{magic[1]} << 8 | uint32_t{magic[2]} << 16 |
                   uint32_t{magic[3]} << 24;
  return got == 4 && value == VX_PROP_STREAM_MAGIC;
}

void reportError(const char* file, ObjectRecord* error) {
  auto* message = reinterpret_cast<const char*>(send(error, "getMessage"));
  fileFault(file, printable(message).c_str());
}

// Deletes the whole chain. The next error is fetched before its holder is deleted, and the slot,
// taken by reference, ends as null so it can be used again.
void clear(ObjectRecord*& slot) {
  while (slot) {
    auto* older = reinterpret_cast<ObjectRecord*>(send(slot, "getNextESObj"));
    vxDelObject(nullptr, slot);
    slot = older;
  }
}

int showFile(const char* file) {
  ObjectRecord* error = nullptr;
  ObjectRecord* stream = vxNewObject(&error, "FileStream", file, "rb");
  // A stream object can exist without an open file, so its file pointer is checked too.
  if (error || !stream || !send(stream, "getFilePtr")) {
    if (error) reportError(file, error);
    clear(error);
    vxDelObject(nullptr, stream);
    return 1;
  }
  int status = 0;
  if (!startsWithMagic(stream)) {
    fileFault(file, "not a property collection stream");
    status = 1;
  } else {
    ObjectRecord* collection =
        vxNewObject(&error, "CollectProp", 1, nullptr, "vexo props", 0, PROP_PERSISTENT);
    VXWORD result = vxSendMeth(&error, collection, "readFromStream", stream);
    // Listed before the result is looked at, so the properties read ahead of an error are still
    // printed.
    list(collection, 0);
    if (result != 0 || error) {
      if (error) reportError(file, error);
      status = 1;
    }
    clear(error);
    vxDelObject(nullptr, collection);
  }
  vxDelObject(nullptr, stream);
  return status;
}
}  // namespace

int runProps(const Arguments& arguments) {
  if (int status = checkOperands(arguments, {"FILE"}, 1)) return status;
  const char* file = arguments.operands[0];
  if (!readableInput("props", file)) return 1;
  // The kernel is started only once the file has passed the check, and showFile has deleted its
  // objects by the time it is ended.
  vxInitialize();
  int status = showFile(file);
  vxTerminate();
  return status;
}
}  // namespace vexo::tool
