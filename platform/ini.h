// The INI text of profile files, read and edited in memory without
// allocating: the core of the profile functions (profile.cpp), kept apart so
// that the fuzz target drives exactly this code.
//
// The text is any bytes. Lines end in LF or CRLF; the last may have no line
// end. A line is, after leading blanks: "[name]" a section header (anything
// after the ']' is ignored), ";..." a comment, "key=value" a key, or nothing
// the reader uses. A UTF-8 byte order mark at the start is skipped. Names
// compare without regard to case, with blanks around them ignored; only the
// first section of a name, and in it the first key of a name, count.
#ifndef VEXO_PLATFORM_INI_H
#define VEXO_PLATFORM_INI_H

#include <cstddef>

namespace vexo::platform::ini {

struct Span {
  const char* data;
  size_t size;
};

// The value of `key` in `section`, with blanks around it and one pair of
// enclosing quotes (" or ') removed, cut at a NUL. False when absent.
bool findValue(Span text, const char* section, const char* key, Span* value) noexcept;

// Where a write of `key` in `section` goes. The new text is text[0, cutStart),
// `breaks` line ends, the header "[section]" and a line end when `header`,
// the line "key=value" and a line end, then text[cutEnd, size). An existing
// key line is replaced; a new key follows the last non-blank line of its
// section; a new section goes at the end, after a blank line.
struct Edit {
  size_t cutStart;
  size_t cutEnd;
  int breaks;
  bool header;
  const char* lineEnd;  // the text's own ("\r\n" or "\n"; "\n" when it has none)
};
Edit planWrite(Span text, const char* section, const char* key) noexcept;

// An index of a text's section headers and keys, for many lookups in one
// text: the entries sorted so that a lookup finds exactly what findValue
// finds. The caller provides lineCount(text) entries.
struct IndexEntry {
  Span section;
  size_t sectionStart;  // the offset of the section's header
  Span key;             // empty for the header's own entry
  Span value;           // as findValue gives it
  size_t at;            // the offset of the line
  bool isKey;
};
size_t lineCount(Span text) noexcept;
// Fills and sorts the entries; returns how many it used.
size_t buildIndex(Span text, IndexEntry* entries) noexcept;
// findValue over an index.
bool findIndexedValue(const IndexEntry* entries, size_t count, const char* section, const char* key,
                      Span* value) noexcept;
// The key entries [first, last) of the first section named `section`, by key
// name without regard to case; of keys with the same name the first counts.
void sectionKeys(const IndexEntry* entries, size_t count, const char* section, size_t* first,
                 size_t* last) noexcept;
// Whether two names are the same without regard to (ASCII) case.
bool sameName(Span a, Span b) noexcept;

// Names and values that a written line holds without changing the structure
// of the file: no line ends in any; no ']' in a section; a key is not empty
// and holds no '=' and does not begin with '[' or ';'.
bool isSectionName(const char* section) noexcept;
bool isKeyName(const char* key) noexcept;
bool isValue(const char* value) noexcept;

// The span without blanks at either end.
Span trimmed(Span span) noexcept;

}  // namespace vexo::platform::ini

#endif
