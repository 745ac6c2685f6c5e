// The pieces of the property stream records and the decimal reading of the
// text forms, shared by the property classes.
#include <cstring>

#include "platform/platform.h"
#include "properties/property.h"

namespace vexo::properties {
namespace {
using platform::memAlloc;
using platform::memFree;
using platform::memRealloc;

// Without a length to check against, a block is read in steps of this size.
constexpr uint32_t kUnknownLengthStep = 64 * 1024;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool respondsTo(ObjectRecord* stream, const char* method) {
  return vxSendMeth(nullptr, stream, "respondsTo", method) != 0;
}
}  // namespace

// The value is 0 unless kNumber is returned; "-12ab" gives -12.
Decimal parseDecimal(const char* text, int32_t* value) noexcept {
  *value = 0;
  while (isSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return Decimal::kNoDigits;
  int64_t magnitude = 0;
  // The negative side reaches one further: 2147483648 passes only with a minus. Checking after
  // each digit also keeps the 64-bit magnitude from overflowing, however long the text.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : INT32_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) return Decimal::kOverflow;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return Decimal::kNumber;
}

void writeInt16(ObjectRecord** errorSlot, ObjectRecord* stream, int32_t value) noexcept {
  vxSendMeth(errorSlot, stream, "WriteInt16", value);
}

void writeInt32(ObjectRecord** errorSlot, ObjectRecord* stream, int32_t value) noexcept {
  vxSendMeth(errorSlot, stream, "WriteInt32", value);
}

void writeBytes(ObjectRecord** errorSlot, ObjectRecord* stream, const void* bytes,
                uint32_t count) noexcept {
  if (count) vxSendMeth(errorSlot, stream, "Write", bytes, count);
}

void writeFlags(ObjectRecord** errorSlot, ObjectRecord* stream,
                const ObjectRecord* property) noexcept {
  // The cast keeps the 16 bits: flags 0x8001 are passed as -32767.
  writeInt16(errorSlot, stream, static_cast<int16_t>(property->flags));
}

// Null and empty stay distinct: null writes only kNullText, an empty text only length 0.
void writeText(ObjectRecord** errorSlot, ObjectRecord* stream, const char* text) noexcept {
  auto length = static_cast<uint32_t>(text ? std::strlen(text) : kNullText);
  writeInt32(errorSlot, stream, static_cast<int32_t>(length));
  if (text) writeBytes(errorSlot, stream, text, length);
}

void RecordReader::truncated() noexcept {
  if (!failed_) raise(errorSlot_, property_, implClass_, VX_MSG_UNEXPECTED_END_OF_FILE);
  failed_ = true;
}

// A partial read counts as failure, though some bytes may already be in the buffer.
bool RecordReader::bytes(void* out, uint32_t count) noexcept {
  if (failed_) return false;
  if (count == 0) return true;
  if (vxSendMeth(errorSlot_, stream_, "Read", out, count) != VXWORD{count}) {
    truncated();
    return false;
  }
  return true;
}

bool RecordReader::u16(uint16_t* value) noexcept {
  unsigned char raw[2];
  if (!bytes(raw, 2)) return false;
  *value = getLe16(raw);
  return true;
}

bool RecordReader::u32(uint32_t* value) noexcept {
  unsigned char raw[4];
  if (!bytes(raw, 4)) return false;
  *value = getLe32(raw);
  return true;
}

int64_t RecordReader::remaining() noexcept {
  if (!respondsTo(stream_, "getLength") || !respondsTo(stream_, "getPos")) return -1;
  int64_t length = vxSendMeth(errorSlot_, stream_, "getLength");
  int64_t pos = vxSendMeth(errorSlot_, stream_, "getPos");
  return length < 0 || pos < 0 || pos > length ? -1 : length - pos;
}

// The caller owns the block and releases it with memFree. Length 0 still gives a block, holding
// just the terminator.
char* RecordReader::block(uint32_t length) noexcept {
  if (failed_) return nullptr;
  int64_t left = remaining();
  if (left >= 0 && length > left) {
    truncated();
    return nullptr;
  }
  uint32_t capacity = left >= 0 || length < kUnknownLengthStep ? length : kUnknownLengthStep;
  auto* text = static_cast<char*>(memAlloc(size_t{capacity} + 1));
  for (uint32_t have = 0; text && have < length;) {
    if (have == capacity) {
      // Subtracting avoids overflow in the doubling. With no known end, a length of 200000 grows
      // 65536, 131072, 200000, each step only after the previous one was filled.
      capacity = length - capacity < capacity ? length : 2 * capacity;
      auto* grown = static_cast<char*>(memRealloc(text, size_t{capacity} + 1));
      if (!grown) {
        memFree(text);
        text = nullptr;
        break;
      }
      text = grown;
    }
    // The error is already raised by bytes(), so only the block is left to release.
    if (!bytes(text + have, capacity - have)) {
      memFree(text);
      return nullptr;
    }
    have = capacity;
  }
  if (!text) {
    raise(errorSlot_, property_, implClass_, VX_MSG_OUT_OF_MEMORY);
    // Set by hand, since this error does not pass through truncated().
    failed_ = true;
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

bool RecordReader::text(char** out) noexcept {
  uint32_t length;
  *out = nullptr;
  if (!u32(&length)) return false;
  // Tested before block(), which would take the marker for a length of almost 4 GB.
  if (length == kNullText) return true;
  *out = block(length);
  return *out != nullptr;
}

}  // namespace vexo::properties
