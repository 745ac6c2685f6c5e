// A formatter of our own: message texts may come from files and other
// modules, so a text must never be able to read what the caller did not pass
// (as the C library's printf would, from the stack).
#include "errors/format.h"

#include <cstdio>
#include <cstring>

namespace vexo::errors {
namespace {
struct Output {
  char* out;
  size_t size;
  size_t used = 0;
  void put(char c) {
    if (used + 1 < size) out[used++] = c;
  }
  void put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put(text[i]);
  }
};

bool isFlag(char c) { return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#'; }

// Reads up to three digits of a width or precision.
int readNumber(const char*& p) {
  int n = 0;
  for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
    if (digits++ < 3) n = n * 10 + (*p - '0');
  return n;
}
}  // namespace

// The conversion specs handed to snprintf are built here from the flags,
// digits and conversion letters checked above, never taken from the text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
size_t formatMessage(char* out, size_t size, const char* text, ArgList* values) noexcept {
  if (!out || size == 0) return 0;
  Output o{out, size};
  ArgList own = values ? *values : ArgList{nullptr, 0, 0};
  for (const char* p = text ? text : ""; *p;) {
    if (*p != '%') {
      o.put(*p++);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      o.put('%');
      ++p;
      continue;
    }
    char spec[16] = "%";
    size_t s = 1;
    while (isFlag(*p) && s < 6) spec[s++] = *p++;
    while (isFlag(*p)) ++p;
    int width = readNumber(p);
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = readNumber(p);
    }
    bool isLong = false;
    while (*p == 'l' || *p == 'h') isLong |= (*p++ == 'l');
    char conversion = *p;
    if (!std::strchr("sciduxX", conversion) || conversion == 0) {
      o.put(start, static_cast<size_t>(p - start));  // not ours: copy as it stands
      continue;
    }
    ++p;
    char piece[512];
    int written;
    if (conversion == 's') {
      const char* string = reinterpret_cast<const char*>(vxArg(&own));
      std::snprintf(spec + s, sizeof spec - s, "*.*s");
      size_t length = string ? std::strlen(string) : 0;
      if (precision >= 0 && static_cast<size_t>(precision) < length) length = precision;
      // Long strings are copied directly; the width only pads short ones.
      if (length >= sizeof piece - 1) {
        o.put(string, length);
        continue;
      }
      written = std::snprintf(piece, sizeof piece, spec, width, static_cast<int>(length),
                              string ? string : "");
    } else if (conversion == 'c') {
      std::snprintf(spec + s, sizeof spec - s, "*c");
      written =
          std::snprintf(piece, sizeof piece, spec, width, static_cast<int>(vxArg(&own) & 0xFF));
    } else {
      VXWORD value = vxArg(&own);
      std::snprintf(spec + s, sizeof spec - s, "*.*l%c", conversion == 'i' ? 'd' : conversion);
      long number = isLong ? static_cast<long>(value)
                           : (conversion == 'd' || conversion == 'i'
                                  ? static_cast<long>(static_cast<int32_t>(value))
                                  : static_cast<long>(static_cast<uint32_t>(value)));
      written = std::snprintf(piece, sizeof piece, spec, width, precision, number);
    }
    if (written > 0)
      o.put(piece, static_cast<size_t>(written) < sizeof piece ? written : sizeof piece - 1);
  }
  out[o.used] = 0;
  return o.used;
}
#pragma GCC diagnostic pop

}  // namespace vexo::errors
