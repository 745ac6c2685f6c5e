// Fuzz target: the INI reader and writer (platform/ini.cpp).
//
// Input: section NUL key NUL value NUL text (missing parts take "s", "k",
// "v"; with fewer than three NULs the whole input is the text). Beyond
// staying in bounds, it checks what a write promises: the written value
// reads back, and another entry keeps its value; and that a lookup through
// an index of the text finds what a lookup in the text finds.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"

using vexo::platform::ini::Span;
namespace ini = vexo::platform::ini;

namespace {

std::string expectedValue(const char* value) {
  Span v = ini::trimmed({value, std::strlen(value)});
  if (v.size >= 2 && (v.data[0] == '"' || v.data[0] == '\'') && v.data[v.size - 1] == v.data[0])
    v = {v.data + 1, v.size - 2};
  return {v.data, v.size};
}

std::string lookup(const std::string& text, const char* section, const char* key) {
  Span value;
  if (!ini::findValue({text.data(), text.size()}, section, key, &value)) return "<absent>";
  return {value.data, value.size};
}

// The model's own fold, apart from vexo/ascii.h: an oracle shares no code
// with what it checks (the fuzzer sets no locale, so tolower is ASCII here).
bool sameName(const char* a, const char* b) {
  Span x = ini::trimmed({a, std::strlen(a)}), y = ini::trimmed({b, std::strlen(b)});
  if (x.size != y.size) return false;
  for (size_t i = 0; i < x.size; ++i)
    if (std::tolower(x.data[i] & 0xFF) != std::tolower(y.data[i] & 0xFF)) return false;
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

std::string indexedLookup(const std::string& text, const char* section, const char* key) {
  Span span{text.data(), text.size()};
  std::vector<ini::IndexEntry> entries(ini::lineCount(span));
  size_t count = ini::buildIndex(span, entries.data());
  check(count <= entries.size());
  Span value;
  if (!ini::findIndexedValue(entries.data(), count, section, key, &value)) return "<absent>";
  return {value.data, value.size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3] = {"s", "k", "v"};
  size_t at = 0;
  for (std::string& part : parts) {
    size_t nul = input.find('\0', at);
    if (nul == std::string::npos) {
      at = 0;
      parts[0] = "s", parts[1] = "k", parts[2] = "v";
      break;
    }
    part = input.substr(at, nul - at);
    at = nul + 1;
  }
  std::string text = input.substr(at);
  const char* section = parts[0].c_str();
  const char* key = parts[1].c_str();
  const char* value = parts[2].c_str();
  const char* otherSection = "Protocols";
  const char* otherKey = "total";

  std::string before = lookup(text, otherSection, otherKey);
  check(indexedLookup(text, otherSection, otherKey) == before);
  check(indexedLookup(text, section, key) == lookup(text, section, key));
  if (!ini::isSectionName(section) || !ini::isKeyName(key) || !ini::isValue(value)) return 0;

  ini::Edit edit = ini::planWrite({text.data(), text.size()}, section, key);
  check(edit.cutStart <= edit.cutEnd && edit.cutEnd <= text.size());
  std::string end = edit.lineEnd;
  std::string written = text.substr(0, edit.cutStart);
  for (int i = 0; i < edit.breaks; ++i) written += end;
  Span sectionName = ini::trimmed({section, std::strlen(section)});
  Span keyName = ini::trimmed({key, std::strlen(key)});
  if (edit.header) written += "[" + std::string(sectionName.data, sectionName.size) + "]" + end;
  written += std::string(keyName.data, keyName.size) + "=" + value + end;
  written += text.substr(edit.cutEnd);

  check(lookup(written, section, key) == expectedValue(value));
  // A last line without its line end gains one; a CR it ended in then ends it.
  bool lastLineChanged = !text.empty() && text.back() == '\r';
  if (!lastLineChanged && !(sameName(section, otherSection) && sameName(key, otherKey)))
    check(lookup(written, otherSection, otherKey) == before);
  return 0;
}
