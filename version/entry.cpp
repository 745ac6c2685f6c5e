// Expected-version entries and version comparison.
#include "version/entry.h"

#include <cstring>

namespace vexo::version {
namespace {

// Parsing moves a Cursor through a bounded range of characters: readNumber and skip step over what
// they accept, readVersion joins them into four parts, and both parse functions accept a text only
// if the cursor ends at its end. There peek gives 0, which stops the digit loops. compareVersions
// needs no text, only the parsed parts.
struct Cursor {
  const char* at;
  const char* end;
  bool done() const { return at == end; }
  char peek() const { return at < end ? *at : 0; }
};

// A decimal number of at most `max`; false when it does not begin with a
// digit or exceeds `max`.
bool readNumber(Cursor& in, uint32_t max, uint32_t& value) {
  if (in.peek() < '0' || in.peek() > '9') return false;
  uint64_t number = 0;
  while (in.peek() >= '0' && in.peek() <= '9') {
    number = number * 10 + static_cast<uint64_t>(in.peek() - '0');
    // Testing after each digit keeps the 64-bit number from overflowing, however long the text is;
    // with a max of 65535, "65536" fails at its last digit.
    if (number > max) return false;
    ++in.at;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

bool skip(Cursor& in, char separator) {
  if (in.peek() != separator || in.done()) return false;
  ++in.at;
  return true;
}

// Four 16-bit numbers, the first separator of each pair one of `separators`.
bool readVersion(Cursor& in, const char* separators, uint16_t version[4]) {
  for (int part = 0; part < 4; ++part) {
    uint32_t value = 0;
    if (part > 0 && !(in.peek() && std::strchr(separators, in.peek()) && skip(in, in.peek())))
      return false;
    if (!readNumber(in, 0xFFFF, value)) return false;
    version[part] = static_cast<uint16_t>(value);
  }
  return true;
}
}  // namespace

bool parseExpectedEntry(const char* text, size_t length, ExpectedEntry& entry) noexcept {
  if (!text) return false;
  const void* nul = std::memchr(text, 0, length);
  Cursor in{text, nul ? static_cast<const char*>(nul) : text + length};
  const char* comma =
      static_cast<const char*>(std::memchr(in.at, ',', static_cast<size_t>(in.end - in.at)));
  if (!comma || comma == in.at || comma - in.at >= VX_VERSION_NAME_SIZE) return false;
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.fileName, in.at, static_cast<size_t>(comma - in.at));
  in.at = comma + 1;
  if (!readVersion(in, ".,", entry.version)) return false;
  for (uint32_t& extra : entry.extra) {
    if (in.done()) break;
    if (!skip(in, ',') || !readNumber(in, UINT32_MAX, extra)) return false;
  }
  return in.done();
}

bool parseDottedVersion(const char* text, uint16_t version[4]) noexcept {
  if (!text || !version) return false;
  Cursor in{text, text + std::strlen(text)};
  return readVersion(in, ".", version) && in.done();
}

int16_t compareVersions(const uint16_t expected[4], const uint16_t actual[4]) noexcept {
  if (!expected || !actual) return VX_VERSION_NOT_COMPARED;
  for (int part = 0; part < 4; ++part) {
    if (expected[part] == actual[part]) continue;
    auto weight = static_cast<int16_t>(4 - part);
    return expected[part] < actual[part] ? static_cast<int16_t>(-weight) : weight;
  }
  return 0;
}

}  // namespace vexo::version
