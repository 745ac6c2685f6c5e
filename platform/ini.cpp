// INI text: one pass over the lines serves both the reader and the writer.
// Every position is an offset into the caller's span and every scan is bounded
// by its size, so no input makes a read leave the span.
#include "platform/ini.h"

#include <algorithm>
#include <cstring>

#include <vexo/ascii.h>

namespace vexo::platform::ini {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// <0, 0, >0 as a folds before, with or after b.
int compareNames(Span a, Span b) {
  size_t common = a.size < b.size ? a.size : b.size;
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(vxAsciiLower(a.data[i]));
    auto y = static_cast<unsigned char>(vxAsciiLower(b.data[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size == b.size ? 0 : a.size < b.size ? -1 : 1;
}

Span nameOf(const char* name) { return trimmed({name, std::strlen(name)}); }

enum class Kind { other, blank, header, key };

struct Line {
  size_t start;  // first byte of the line
  size_t next;   // first byte of the next line (size at the end)
  bool ended;    // the line has a line end
  Kind kind;
  Span name;   // the section's or the key's name
  Span value;  // a key's value, trimmed
};

class Lines {
 public:
  explicit Lines(Span text) : text_(text) {
    if (text.size >= 3 && std::memcmp(text.data, "\xEF\xBB\xBF", 3) == 0) bom_ = 3;
  }

  // Reads the line at `at`; false at the end of the text.
  bool read(size_t at, Line& line) const {
    if (at >= text_.size) return false;
    const char* end = static_cast<const char*>(std::memchr(text_.data + at, '\n', text_.size - at));
    size_t contentEnd = end ? static_cast<size_t>(end - text_.data) : text_.size;
    line.start = at;
    line.ended = end != nullptr;
    line.next = end ? contentEnd + 1 : text_.size;
    if (end && contentEnd > at && text_.data[contentEnd - 1] == '\r') --contentEnd;
    size_t from = at == 0 ? bom_ : at;
    classify(trimmed({text_.data + from, contentEnd > from ? contentEnd - from : 0}), line);
    return true;
  }

 private:
  static void classify(Span content, Line& line) {
    line.kind = Kind::other;
    line.name = line.value = {content.data, 0};
    if (content.size == 0) {
      line.kind = Kind::blank;
      return;
    }
    if (content.data[0] == '[') {
      const void* close = std::memchr(content.data + 1, ']', content.size - 1);
      if (!close) return;
      line.kind = Kind::header;
      line.name = trimmed({content.data + 1, static_cast<size_t>(static_cast<const char*>(close) -
                                                                 content.data - 1)});
      return;
    }
    if (content.data[0] == ';') return;
    const void* equals = std::memchr(content.data, '=', content.size);
    if (!equals) return;
    size_t keyLength = static_cast<size_t>(static_cast<const char*>(equals) - content.data);
    line.kind = Kind::key;
    line.name = trimmed({content.data, keyLength});
    line.value = trimmed({content.data + keyLength + 1, content.size - keyLength - 1});
  }

  Span text_;
  size_t bom_ = 0;
};

// Where the first section named `section` is, and the first key named `key`
// in it.
struct Found {
  bool section = false;
  bool key = false;
  Line keyLine{};
  size_t afterContent = 0;   // end of the section's last non-blank line
  bool contentEnded = true;  // that line has a line end
};

Found locate(Span text, const char* section, const char* key) {
  Span sectionName = nameOf(section), keyName = nameOf(key);
  Lines lines(text);
  Found found;
  bool inside = false;
  Line line;
  for (size_t at = 0; lines.read(at, line); at = line.next) {
    if (line.kind == Kind::header) {
      if (inside) break;  // only the first section of the name counts
      inside = sameName(line.name, sectionName);
      if (inside) {
        found.section = true;
        found.afterContent = line.next;
        found.contentEnded = line.ended;
      }
      continue;
    }
    if (!inside) continue;
    if (line.kind == Kind::key && sameName(line.name, keyName)) {
      found.key = true;
      found.keyLine = line;
      return found;
    }
    if (line.kind != Kind::blank) {
      found.afterContent = line.next;
      found.contentEnded = line.ended;
    }
  }
  return found;
}

bool holdsLineEnd(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A key's value as readers get it: cut at a NUL, one pair of quotes removed.
Span readerValue(Span v) {
  if (const void* nul = std::memchr(v.data, 0, v.size))
    v = trimmed({v.data, static_cast<size_t>(static_cast<const char*>(nul) - v.data)});
  if (v.size >= 2 && (v.data[0] == '"' || v.data[0] == '\'') && v.data[v.size - 1] == v.data[0])
    v = {v.data + 1, v.size - 2};
  return v;
}

// Index order: section name, then its header's position (the first section of
// a name comes first), the header before its keys, key name, key position.
bool indexBefore(const IndexEntry& a, const IndexEntry& b) {
  if (int c = compareNames(a.section, b.section)) return c < 0;
  if (a.sectionStart != b.sectionStart) return a.sectionStart < b.sectionStart;
  if (a.isKey != b.isKey) return b.isKey;
  if (int c = compareNames(a.key, b.key)) return c < 0;
  return a.at < b.at;
}

// The header entry of the first section named `section`, or count.
size_t firstSection(const IndexEntry* entries, size_t count, Span section) {
  IndexEntry probe{section, 0, {"", 0}, {"", 0}, 0, false};
  const IndexEntry* found = std::lower_bound(entries, entries + count, probe, indexBefore);
  return found != entries + count && compareNames(found->section, section) == 0 && !found->isKey
             ? static_cast<size_t>(found - entries)
             : count;
}

}  // namespace

Span trimmed(Span span) noexcept {
  while (span.size && isBlank(span.data[0])) {
    ++span.data;
    --span.size;
  }
  while (span.size && isBlank(span.data[span.size - 1])) --span.size;
  return span;
}

bool sameName(Span a, Span b) noexcept { return a.size == b.size && compareNames(a, b) == 0; }

bool findValue(Span text, const char* section, const char* key, Span* value) noexcept {
  Found found = locate(text, section, key);
  if (!found.key) return false;
  *value = readerValue(found.keyLine.value);
  return true;
}

size_t lineCount(Span text) noexcept {
  size_t lines = 0;
  for (size_t at = 0; at < text.size; ++lines) {
    const void* end = std::memchr(text.data + at, '\n', text.size - at);
    at = end ? static_cast<size_t>(static_cast<const char*>(end) - text.data) + 1 : text.size;
  }
  return lines;
}

size_t buildIndex(Span text, IndexEntry* entries) noexcept {
  Lines lines(text);
  Line line;
  size_t used = 0;
  bool inSection = false;
  IndexEntry header{};
  for (size_t at = 0; lines.read(at, line); at = line.next) {
    if (line.kind == Kind::header) {
      inSection = true;
      header = {line.name, line.start, {line.name.data, 0}, {line.name.data, 0}, line.start, false};
      entries[used++] = header;
    } else if (line.kind == Kind::key && inSection) {
      entries[used++] = {header.section,          header.sectionStart, line.name,
                         readerValue(line.value), line.start,          true};
    }
  }
  std::sort(entries, entries + used, indexBefore);
  return used;
}

void sectionKeys(const IndexEntry* entries, size_t count, const char* section, size_t* first,
                 size_t* last) noexcept {
  size_t header = firstSection(entries, count, nameOf(section));
  size_t end = header;
  if (header < count)
    for (end = header + 1; end < count && entries[end].isKey &&
                           entries[end].sectionStart == entries[header].sectionStart;)
      ++end;
  *first = header < count ? header + 1 : count;
  *last = header < count ? end : count;
}

bool findIndexedValue(const IndexEntry* entries, size_t count, const char* section, const char* key,
                      Span* value) noexcept {
  size_t first = 0, last = 0;
  sectionKeys(entries, count, section, &first, &last);
  if (first >= last) return false;
  IndexEntry probe = entries[first];
  probe.key = nameOf(key);
  probe.at = 0;
  const IndexEntry* found = std::lower_bound(entries + first, entries + last, probe, indexBefore);
  if (found == entries + last || !sameName(found->key, probe.key)) return false;
  *value = found->value;
  return true;
}

Edit planWrite(Span text, const char* section, const char* key) noexcept {
  Edit edit{text.size, text.size, 0, false, "\n"};
  const void* newline = text.size ? std::memchr(text.data, '\n', text.size) : nullptr;
  if (newline) {
    size_t at = static_cast<size_t>(static_cast<const char*>(newline) - text.data);
    if (at > 0 && text.data[at - 1] == '\r') edit.lineEnd = "\r\n";
  }
  Found found = locate(text, section, key);
  if (found.key) {
    edit.cutStart = found.keyLine.start;
    edit.cutEnd = found.keyLine.next;
  } else if (found.section) {
    edit.cutStart = edit.cutEnd = found.afterContent;
    edit.breaks = found.contentEnded ? 0 : 1;
  } else {
    edit.header = true;
    if (text.size > 0) {
      Lines lines(text);
      Line line{}, last{};
      for (size_t at = 0; lines.read(at, line); at = line.next) last = line;
      edit.breaks = (last.ended ? 0 : 1) + (last.kind == Kind::blank ? 0 : 1);
    }
  }
  return edit;
}

bool isSectionName(const char* section) noexcept {
  return section && !holdsLineEnd(section) && !std::strchr(section, ']');
}

bool isKeyName(const char* key) noexcept {
  if (!key || holdsLineEnd(key) || std::strchr(key, '=')) return false;
  Span name = nameOf(key);
  return name.size > 0 && name.data[0] != '[' && name.data[0] != ';';
}

bool isValue(const char* value) noexcept { return value && !holdsLineEnd(value); }

}  // namespace vexo::platform::ini
