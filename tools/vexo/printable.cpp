// Text from files and other programs, made safe to print on a terminal:
// control bytes would move the cursor or rewrite the screen.
#include "tools/vexo/printable.h"

#include <cstdio>
#include <cstring>

namespace vexo::tool {

std::string printable(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

std::string printable(const char* text) {
  return text ? printable(text, std::strlen(text)) : "(null)";
}

}  // namespace vexo::tool
