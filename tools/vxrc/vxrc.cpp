// vxrc: turns a module's resource sources into the C++ source of its resource
// directory (include/vexo/resource_directory.h). A build tool: it runs on the
// build machine, so it reports faults in its input as "file:line: message" and
// exits non-zero.
//
// Each kind of resource has a source format of its own, chosen by the file's
// extension (the kinds table below):
//   .strings  a string table, one string a line:   ID [NAME] "TEXT"
//             ID is decimal (0-65535); TEXT takes the escapes \" \\ \n \r \t.
//             NAME (capitals, digits and '_', a capital first) names a
//             message for --messages-header; a string table ignores it.
//   .files    resources read from files, one a line:   TYPE NAME FILE
//             TYPE is RCDATA, a decimal id or a name; NAME a decimal id or a
//             name; FILE is relative to the .files source.
//   .classes  the class location table (RCDATA 104), one class a line:
//             CLASS LIBRARY
//             CLASS is a class name the kernel can register (1 to 19 letters,
//             digits or '_'); LIBRARY a file name of 8.3 form. The rows are
//             written as 34-byte records sorted by class name without regard
//             to case, as the kernel's binary search expects; a class listed
//             twice (in any case) fails the build.
//   .version  the version block (type 16, id 1; format in
//             platform/versioninfo.h), one item a line:
//               FILEVERSION A.B.C.D      (required; each part 0-65535)
//               PRODUCTVERSION A.B.C.D   (required)
//               TRANSLATION LANG CODEPAGE  (required; decimal or 0x hex)
//               VALUE NAME "TEXT"        (a text of the string table of that
//                                         translation; escapes as .strings)
// Blank lines and lines starting with '#' are ignored. Names are upper-cased
// (they are found without regard to case).
//
// With --messages-header, vxrc writes instead a C header that names the ids
// of one message table (.strings) by their texts; the rule is in the header
// it writes (messagesHeader below).
//
// usage: vxrc --output OUT.cpp [--depfile OUT.d] SOURCE...
//        vxrc --messages-header OUT.h SOURCE.strings
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include <vexo/ascii.h>

#include "platform/versioninfo.h"

namespace fs = std::filesystem;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A type or a resource: by id, or by an upper-case name.
struct Key {
  bool named = false;
  uint32_t id = 0;
  std::string name;
  auto order() const { return std::tie(named, id, name); }
  std::string text() const { return named ? name : std::to_string(id); }
};

struct Resource {
  Key type;
  Key name;
  std::vector<unsigned char> bytes;
  std::string origin;  // "file:line", for messages
  std::string label;   // the name a message was given, or empty
};

struct Build {
  std::vector<Resource> resources;
  std::vector<fs::path> inputs;  // every file read, for the depfile
};

constexpr uint32_t kString = 6;
constexpr uint32_t kRcData = 10;
constexpr uint32_t kClassTable = 104;
constexpr uint32_t kVersionType = 16;
const std::map<std::string, uint32_t> kTypeNames = {{"RCDATA", 10}};

std::vector<unsigned char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path.string() + ": cannot read");
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() > UINT32_MAX) throw Failure(path.string() + ": too large");
  return bytes;
}

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<unsigned char> bytes = readBytes(path);
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool ignored(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

bool parseId(const std::string& token, uint32_t& id) {
  if (token.empty() || token.size() > 5 ||
      !std::all_of(token.begin(), token.end(), [](char c) { return std::isdigit(c & 0xFF); }))
    return false;
  unsigned long value = std::stoul(token);
  if (value > 0xFFFF) return false;
  id = static_cast<uint32_t>(value);
  return true;
}

Key parseKey(const std::string& token, bool isType) {
  Key key;
  if (parseId(token, key.id)) return key;
  if (isType) {
    auto known = kTypeNames.find(token);
    if (known != kTypeNames.end()) {
      key.id = known->second;
      return key;
    }
  }
  bool printable =
      std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (token.empty() || token.size() > 255 || !printable || token[0] == '#' ||
      std::isdigit(token[0] & 0xFF))
    throw Failure("bad " + std::string(isType ? "type" : "name") + " '" + token + "'");
  key.named = true;
  for (char c : token) key.name.push_back(vxAsciiUpper(c));
  return key;
}

// The quoted text that follows `from` in the line, unescaped; nothing but a
// comment may follow it.
std::string quotedText(const std::string& line, size_t from) {
  size_t at = line.find_first_not_of(" \t", from);
  if (at == std::string::npos || line[at] != '"') throw Failure("expected a quoted text");
  std::string text;
  for (++at;; ++at) {
    if (at >= line.size()) throw Failure("missing closing quote");
    char c = line[at];
    if (c == '"') break;
    if (c == '\\') {
      if (++at >= line.size()) throw Failure("missing closing quote");
      switch (line[at]) {
        case '"':
          c = '"';
          break;
        case '\\':
          c = '\\';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        default:
          throw Failure(std::string("unknown escape \\") + line[at]);
      }
    } else if (c == 0) {
      throw Failure("NUL byte in text");
    }
    text.push_back(c);
  }
  size_t rest = line.find_first_not_of(" \t", at + 1);
  if (rest != std::string::npos && line[rest] != '#')
    throw Failure("unexpected text after the closing quote");
  return text;
}

// Calls parse(line, origin) for each line that is not blank or a comment;
// a Failure it throws is reported with the line's "file:line".
template <class Parse>
void forEachLine(const fs::path& source, Parse parse) {
  std::vector<std::string> lines = readLines(source);
  for (size_t number = 0; number < lines.size(); ++number) {
    if (ignored(lines[number])) continue;
    std::string origin = source.string() + ":" + std::to_string(number + 1);
    try {
      parse(lines[number], origin);
    } catch (const Failure& failure) {
      throw Failure(origin + ": " + failure.what());
    }
  }
}

// The words that follow in `fields`, up to a '#' comment.
std::vector<std::string> wordsOf(std::istringstream& fields) {
  std::vector<std::string> words;
  for (std::string word; fields >> word && word[0] != '#';) words.push_back(word);
  return words;
}

bool isLabel(const std::string& word) {
  return !word.empty() && word.size() <= 64 && word[0] >= 'A' && word[0] <= 'Z' &&
         std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

// ID [NAME] "TEXT" [# comment]
void parseStrings(const fs::path& source, Build& build) {
  forEachLine(source, [&](const std::string& line, const std::string& origin) {
    size_t at = line.find_first_not_of(" \t");
    size_t idEnd = line.find_first_of(" \t\"", at);
    Resource resource;
    resource.type.id = kString;
    if (!parseId(line.substr(at, idEnd - at), resource.name.id))
      throw Failure("expected a string id from 0 to 65535");
    size_t labelAt = line.find_first_not_of(" \t", idEnd);
    if (labelAt != std::string::npos && line[labelAt] != '"') {
      idEnd = line.find_first_of(" \t\"", labelAt);
      resource.label = line.substr(labelAt, idEnd - labelAt);
      if (!isLabel(resource.label)) throw Failure("bad message name '" + resource.label + "'");
    }
    std::string text = quotedText(line, idEnd);
    resource.bytes.assign(text.begin(), text.end());
    resource.origin = origin;
    build.resources.push_back(std::move(resource));
  });
}

// TYPE NAME FILE [# comment]
void parseFiles(const fs::path& source, Build& build) {
  forEachLine(source, [&](const std::string& line, const std::string& origin) {
    std::istringstream fields(line);
    std::vector<std::string> tokens = wordsOf(fields);
    if (tokens.size() != 3) throw Failure("expected TYPE NAME FILE");
    Resource resource;
    resource.type = parseKey(tokens[0], true);
    resource.name = parseKey(tokens[1], false);
    fs::path file = source.parent_path() / tokens[2];
    resource.bytes = readBytes(file);
    resource.origin = origin;
    build.inputs.push_back(file);
    build.resources.push_back(std::move(resource));
  });
}

// Class location records: the class name in 21 bytes, the file in 13.
constexpr size_t kClassNameField = 21, kFileNameField = 13;
constexpr size_t kClassNameMax = 19;  // the kernel's class records hold 19

bool isNameChar(char c) { return std::isalnum(c & 0xFF) || c == '_'; }

std::string lowered(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(vxAsciiLower(c));
  return out;
}

void checkClassName(const std::string& name) {
  if (name.size() > kClassNameMax)
    throw Failure("class name '" + name + "' is longer than " + std::to_string(kClassNameMax) +
                  " characters");
  if (!std::all_of(name.begin(), name.end(), isNameChar))
    throw Failure("class name '" + name + "' holds characters other than letters, digits and '_'");
}

// NAME[.EXT]: 1 to 8 characters, then optionally a dot and 1 to 3.
void checkLibraryName(const std::string& file) {
  size_t dot = file.find('.');
  std::string stem = file.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
  auto plain = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return isNameChar(c) || c == '-'; });
  };
  if (stem.empty() || stem.size() > 8 || extension.size() > 3 ||
      (dot != std::string::npos && extension.empty()) || !plain(stem) || !plain(extension))
    throw Failure("library '" + file + "' is not a file name of 8.3 form");
}

// CLASS LIBRARY [# comment]
void parseClasses(const fs::path& source, Build& build) {
  struct Row {
    std::string key;  // lower case: the order and the identity of a class
    std::string className, fileName, origin;
  };
  std::vector<Row> rows;
  forEachLine(source, [&](const std::string& line, const std::string& origin) {
    std::istringstream fields(line);
    std::vector<std::string> tokens = wordsOf(fields);
    if (tokens.size() != 2) throw Failure("expected CLASS LIBRARY");
    checkClassName(tokens[0]);
    checkLibraryName(tokens[1]);
    rows.push_back({lowered(tokens[0]), tokens[0], tokens[1], origin});
  });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.key < b.key; });
  Resource table;
  table.type.id = kRcData;
  table.name.id = kClassTable;
  table.origin = source.string();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i].key == rows[i - 1].key)
      throw Failure(rows[i].origin + ": class " + rows[i].className +
                    " is listed twice (first at " + rows[i - 1].origin + ")");
    std::vector<unsigned char> record(kClassNameField + kFileNameField, 0);
    std::copy(rows[i].className.begin(), rows[i].className.end(), record.begin());
    std::copy(rows[i].fileName.begin(), rows[i].fileName.end(), record.begin() + kClassNameField);
    table.bytes.insert(table.bytes.end(), record.begin(), record.end());
  }
  if (table.bytes.empty()) throw Failure(source.string() + ": no classes listed");
  build.resources.push_back(std::move(table));
}

// A.B.C.D as the two words of a version: A << 16 | B, C << 16 | D.
std::pair<uint32_t, uint32_t> parseVersion(const std::string& token) {
  uint32_t parts[4];
  std::istringstream in(token);
  std::string part;
  size_t n = 0;
  while (std::getline(in, part, '.')) {
    if (n == 4 || !parseId(part, parts[n])) throw Failure("bad version '" + token + "'");
    ++n;
  }
  if (n != 4) throw Failure("bad version '" + token + "': expected four parts A.B.C.D");
  return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

uint32_t parseWord16(const std::string& token) {
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(token, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (token.empty() || used != token.size() || value > 0xFFFF || token[0] == '-' || token[0] == '+')
    throw Failure("bad 16-bit number '" + token + "'");
  return static_cast<uint32_t>(value);
}

void append16(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void append32(std::vector<unsigned char>& out, uint32_t value) {
  append16(out, value & 0xFFFF);
  append16(out, value >> 16);
}

void padTo4(std::vector<unsigned char>& out) {
  while (out.size() % 4) out.push_back(0);
}

void appendValue(std::vector<unsigned char>& out, const std::string& path, uint16_t type,
                 const std::vector<unsigned char>& value) {
  if (path.size() > vexo::platform::kVersionPathMax)
    throw Failure("value path '" + path + "' is too long");
  append16(out, static_cast<uint32_t>(path.size()));
  append16(out, type);
  append32(out, static_cast<uint32_t>(value.size()));
  out.insert(out.end(), path.begin(), path.end());
  out.push_back(0);
  padTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  padTo4(out);
}

// The block's header, fixed info and values (platform/versioninfo.h).
std::vector<unsigned char> versionBlock(
    std::pair<uint32_t, uint32_t> fileVersion, std::pair<uint32_t, uint32_t> productVersion,
    std::pair<uint32_t, uint32_t> translation,
    const std::vector<std::pair<std::string, std::string>>& texts) {
  if (1 + texts.size() > 0xFFFF) throw Failure("too many values");
  char language[9];
  std::snprintf(language, sizeof language, "%04X%04X", translation.first, translation.second);
  std::vector<unsigned char> values, pair;
  append16(pair, translation.first);
  append16(pair, translation.second);
  appendValue(values, "\\VarFileInfo\\Translation", vexo::platform::kVersionBinary, pair);
  for (const auto& [name, text] : texts) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    appendValue(values, "\\StringFileInfo\\" + std::string(language) + "\\" + name,
                vexo::platform::kVersionText, bytes);
  }
  size_t size = vexo::platform::kVersionValuesOffset + values.size();
  if (size > UINT32_MAX) throw Failure("too large");
  std::vector<unsigned char> out;
  append32(out, vexo::platform::kVersionMagic);
  append16(out, vexo::platform::kVersionFormat);
  append16(out, static_cast<uint32_t>(1 + texts.size()));
  append32(out, static_cast<uint32_t>(size));
  append32(out, 0);
  for (uint32_t word :
       {fileVersion.first, fileVersion.second, productVersion.first, productVersion.second})
    append32(out, word);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

// FILEVERSION / PRODUCTVERSION / TRANSLATION / VALUE lines [# comment]
void parseVersionBlock(const fs::path& source, Build& build) {
  std::optional<std::pair<uint32_t, uint32_t>> fileVersion, productVersion;
  std::optional<std::pair<uint32_t, uint32_t>> translation;  // language, code page
  std::vector<std::pair<std::string, std::string>> texts;
  forEachLine(source, [&](const std::string& line, const std::string&) {
    std::istringstream fields(line);
    std::string item;
    fields >> item;
    if (item == "VALUE") {
      std::string name;
      fields >> name;
      bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != '\\' && c != '"';
      });
      if (!plain) throw Failure("bad value name '" + name + "'");
      for (const auto& text : texts)
        if (lowered(text.first) == lowered(name)) throw Failure("value " + name + " given twice");
      size_t nameEnd = line.find(name, line.find(item) + item.size()) + name.size();
      texts.emplace_back(name, quotedText(line, nameEnd));
      return;
    }
    std::vector<std::string> arguments = wordsOf(fields);
    auto set = [&](auto& slot, size_t count, auto parse) {
      if (arguments.size() != count)
        throw Failure(item + " takes " + std::to_string(count) + " argument" +
                      (count > 1 ? "s" : ""));
      if (slot) throw Failure(item + " given twice");
      slot = parse();
    };
    if (item == "FILEVERSION")
      set(fileVersion, 1, [&] { return parseVersion(arguments[0]); });
    else if (item == "PRODUCTVERSION")
      set(productVersion, 1, [&] { return parseVersion(arguments[0]); });
    else if (item == "TRANSLATION")
      set(translation, 2,
          [&] { return std::make_pair(parseWord16(arguments[0]), parseWord16(arguments[1])); });
    else
      throw Failure("unknown item '" + item + "'");
  });
  if (!fileVersion || !productVersion || !translation)
    throw Failure(source.string() + ": FILEVERSION, PRODUCTVERSION and TRANSLATION are required");
  Resource block;
  block.type.id = kVersionType;
  block.name.id = vexo::platform::kVersionResourceId;
  block.origin = source.string();
  try {
    block.bytes = versionBlock(*fileVersion, *productVersion, *translation, texts);
  } catch (const Failure& failure) {
    throw Failure(source.string() + ": " + failure.what());
  }
  build.resources.push_back(std::move(block));
}

using Parser = void (*)(const fs::path&, Build&);
const std::map<std::string, Parser> kKinds = {
    {".strings", parseStrings},
    {".files", parseFiles},
    {".classes", parseClasses},
    {".version", parseVersionBlock},
};

// The order the platform's lookup relies on (see resource_directory.h).
bool before(const Resource& a, const Resource& b) {
  return std::make_pair(a.type.order(), a.name.order()) <
         std::make_pair(b.type.order(), b.name.order());
}

bool sameKey(const Resource& a, const Resource& b) {
  return a.type.order() == b.type.order() && a.name.order() == b.name.order();
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string generate(std::vector<Resource>& resources, const std::vector<fs::path>& sources) {
  std::stable_sort(resources.begin(), resources.end(), before);
  for (size_t i = 1; i < resources.size(); ++i)
    if (sameKey(resources[i - 1], resources[i]))
      throw Failure(resources[i].origin + ": duplicate resource " + resources[i].type.text() + " " +
                    resources[i].name.text() + " (first at " + resources[i - 1].origin + ")");
  std::ostringstream out;
  out << "// Generated by vxrc from";
  for (const fs::path& source : sources) out << " " << source.filename().string();
  out << ". Do not edit.\n#include <vexo/resource_directory.h>\n\nnamespace {\n";
  for (size_t i = 0; i < resources.size(); ++i) {
    out << "const unsigned char data" << i << "[] = {";
    const std::vector<unsigned char>& bytes = resources[i].bytes;
    for (size_t b = 0; b < bytes.size(); ++b) {
      if (b % 16 == 0) out << "\n ";
      out << " " << static_cast<unsigned>(bytes[b]) << ",";
    }
    out << " 0};\n";
  }
  if (!resources.empty()) {
    out << "\nconst VxResource entries[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i) {
      const Resource& r = resources[i];
      out << "  {" << (r.type.named ? quoted(r.type.name) : "nullptr") << ", "
          << (r.name.named ? quoted(r.name.name) : "nullptr") << ", " << r.type.id << ", "
          << r.name.id << ", data" << i << ", " << r.bytes.size() << "u},\n";
    }
    out << "};\n";
  }
  // Protected: exported, yet the module's own references bind to its own
  // directory, not to one that another module exports under the same name.
  out << "} // namespace\n\n"
      << "extern \"C\" __attribute__((visibility(\"protected\"))) const VxResourceDirectory\n"
      << "    vexoResourceDirectory = {VX_RESOURCE_MAGIC, VX_RESOURCE_VERSION, " << resources.size()
      << "u, " << (resources.empty() ? "nullptr" : "entries") << "};\n";
  return out.str();
}

// The words a message is named by: its text less the closing help context
// number and the printf directives, split at every character that is not a
// letter or digit (apostrophes dropped), upper-cased, articles left out.
std::vector<std::string> nameWords(std::string text) {
  size_t end = text.find_last_not_of("0123456789");
  if (end != std::string::npos && end + 1 < text.size() && text[end] == ' ') text.resize(end);
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && word != "A" && word != "AN" && word != "THE") words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      flush();
      while (i + 1 < text.size() && std::isalpha(text[i + 1] & 0xFF)) ++i;
    } else if (std::isalnum(c & 0xFF)) {
      word.push_back(vxAsciiUpper(c));
    } else if (c != '\'') {
      flush();
    }
  }
  flush();
  return words;
}

constexpr size_t kNameWords = 5;

// Each message's name: its first kNameWords words; messages that would share
// a name take one word more each until they differ.
std::vector<std::string> messageNames(const std::vector<Resource>& messages) {
  std::vector<std::vector<std::string>> words;
  std::vector<size_t> taken;
  for (const Resource& message : messages) {
    words.push_back(nameWords(std::string(message.bytes.begin(), message.bytes.end())));
    if (words.back().empty()) throw Failure(message.origin + ": no words to name the message by");
    taken.push_back(std::min(kNameWords, words.back().size()));
  }
  auto nameOf = [&](size_t i) {
    std::string name = "VX_MSG";
    for (size_t w = 0; w < taken[i]; ++w) name += "_" + words[i][w];
    return name;
  };
  for (bool clash = true; clash;) {
    clash = false;
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t i = 0; i < messages.size(); ++i) byName[nameOf(i)].push_back(i);
    for (const auto& [name, users] : byName) {
      if (users.size() < 2) continue;
      clash = true;
      for (size_t i : users) {
        if (taken[i] == words[i].size())
          throw Failure(messages[i].origin + ": its name " + name + " is another message's too");
        ++taken[i];
      }
    }
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < messages.size(); ++i) names.push_back(nameOf(i));
  return names;
}

// A text as a C comment can hold it.
std::string commentText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '*') out.push_back(' ');
    out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
  }
  return out;
}

std::string messagesHeader(std::vector<Resource>& messages, const fs::path& source) {
  std::stable_sort(messages.begin(), messages.end(), before);
  for (size_t i = 1; i < messages.size(); ++i)
    if (sameKey(messages[i - 1], messages[i]))
      throw Failure(messages[i].origin + ": duplicate message " + messages[i].name.text());
  if (messages.empty()) throw Failure(source.string() + ": no messages");
  // The names derived from the texts stay, for one release, as aliases of
  // the names chosen in the table's name column.
  std::vector<std::string> derived = messageNames(messages);
  std::vector<std::string> names = derived;
  std::map<std::string, std::string> users;  // every name, chosen or alias: its message
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!messages[i].label.empty()) names[i] = "VX_MSG_" + messages[i].label;
    if (!users.emplace(names[i], messages[i].origin).second)
      throw Failure(messages[i].origin + ": its name " + names[i] + " is another message's too");
  }
  for (size_t i = 0; i < messages.size(); ++i)
    if (derived[i] != names[i] && !users.emplace(derived[i], messages[i].origin).second)
      throw Failure(messages[i].origin + ": its former name " + derived[i] +
                    " is another message's");
  std::ostringstream out;
  out << "/* Generated by vxrc from " << source.filename().string() << ". Do not edit.\n"
      << " *\n"
      << " * The ids of the message table by name, for C and C++. A message's name is\n"
      << " * VX_MSG_ and the name its line of the table gives it. The name of a message\n"
      << " * without one, and the former name of every message (kept as an alias for\n"
      << " * one release), is VX_MSG_ and the first " << kNameWords
      << " words of its text, joined by '_': the text\n"
      << " * less its closing help context number and its printf directives, split at\n"
      << " * every character that is not a letter or a digit (an apostrophe is dropped\n"
      << " * and joins its neighbours), upper-cased, the articles A, AN and THE left out.\n"
      << " * Messages whose names would be the same take one word more each until they\n"
      << " * differ. VX_MSG_FIRST and VX_MSG_LAST are the lowest and highest ids. */\n"
      << "#ifndef VEXO_MESSAGES_H\n#define VEXO_MESSAGES_H\n\nenum VxMessageId {\n"
      << "  VX_MSG_FIRST = " << messages.front().name.id << ",\n"
      << "  VX_MSG_LAST = " << messages.back().name.id << ",\n";
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::vector<unsigned char>& text = messages[i].bytes;
    out << "  " << names[i] << " = " << messages[i].name.id << ", /* "
        << commentText(std::string(text.begin(), text.end())) << " */\n";
  }
  bool aliases = false;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (derived[i] == names[i]) continue;
    if (!aliases) out << "  /* The former names, until the next release. */\n";
    aliases = true;
    out << "  " << derived[i] << " = " << names[i] << ",\n";
  }
  out << "};\n\n#endif\n";
  return out.str();
}

std::string depfilePath(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Leaves an unchanged output alone, so that nothing recompiles needlessly; a
// changed one is replaced whole, so that a build running beside sees the old
// file or the new one.
void writeIfChanged(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && old == text) return;
  }
  fs::path temporary = path;
  temporary += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw Failure(temporary.string() + ": cannot write");
  }
  std::error_code failure;
  fs::rename(temporary, path, failure);
  if (failure) {
    fs::remove(temporary, failure);
    throw Failure(path.string() + ": cannot write");
  }
}

int run(int argc, char** argv) {
  fs::path output, depfile, header;
  std::vector<fs::path> sources;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--output" && i + 1 < argc)
      output = argv[++i];
    else if (arg == "--depfile" && i + 1 < argc)
      depfile = argv[++i];
    else if (arg == "--messages-header" && i + 1 < argc)
      header = argv[++i];
    else
      sources.push_back(arg);
  }
  if (!header.empty() && output.empty() && sources.size() == 1 &&
      sources[0].extension() == ".strings") {
    Build build;
    parseStrings(sources[0], build);
    writeIfChanged(header, messagesHeader(build.resources, sources[0]));
    return 0;
  }
  if (output.empty() || !header.empty())
    throw Failure(
        "usage: vxrc --output OUT.cpp [--depfile OUT.d] SOURCE...\n"
        "       vxrc --messages-header OUT.h SOURCE.strings");
  Build build;
  for (const fs::path& source : sources) {
    auto kind = kKinds.find(source.extension().string());
    if (kind == kKinds.end()) throw Failure(source.string() + ": unknown kind of resource source");
    build.inputs.push_back(source);
    kind->second(source, build);
  }
  writeIfChanged(output, generate(build.resources, sources));
  if (!depfile.empty()) {
    std::string deps = depfilePath(output) + ":";
    for (const fs::path& input : build.inputs) deps += " " + depfilePath(input);
    writeIfChanged(depfile, deps + "\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vxrc: %s\n", failure.what());
    return 1;
  }
}
