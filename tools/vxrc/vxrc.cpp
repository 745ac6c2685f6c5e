// vxrc: turns a module's resource sources into the C++ source of its resource
// directory (include/vexo/resource_directory.h). A build tool: it runs on the
// build machine, so it reports faults in its input as "file:line: message" and
// exits non-zero.
//
// Each kind of resource has a source format of its own, chosen by the file's
// extension (the kinds table below):
//   .strings  a string table, one string a line:   ID "TEXT"
//             ID is decimal (0-65535); TEXT takes the escapes \" \\ \n \r \t.
//   .files    resources read from files, one a line:   TYPE NAME FILE
//             TYPE is RCDATA, a decimal id or a name; NAME a decimal id or a
//             name; FILE is relative to the .files source.
// Blank lines and lines starting with '#' are ignored. Names are upper-cased
// (they are found without regard to case).
//
// usage: vxrc --output OUT.cpp [--depfile OUT.d] SOURCE...
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
  std::string origin; // "file:line", for messages
};

struct Build {
  std::vector<Resource> resources;
  std::vector<fs::path> inputs; // every file read, for the depfile
};

constexpr uint32_t kString = 6;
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
  bool printable = std::all_of(token.begin(), token.end(),
                               [](char c) { return c > ' ' && c < 0x7F; });
  if (token.empty() || token.size() > 255 || !printable || token[0] == '#' ||
      std::isdigit(token[0] & 0xFF))
    throw Failure("bad " + std::string(isType ? "type" : "name") + " '" + token + "'");
  key.named = true;
  for (char c : token) key.name.push_back(static_cast<char>(std::toupper(c & 0xFF)));
  return key;
}

// ID "TEXT" [# comment]
void parseStrings(const fs::path& source, Build& build) {
  std::vector<std::string> lines = readLines(source);
  for (size_t number = 0; number < lines.size(); ++number) {
    const std::string& line = lines[number];
    std::string origin = source.string() + ":" + std::to_string(number + 1);
    if (ignored(line)) continue;
    try {
      size_t at = line.find_first_not_of(" \t");
      size_t idEnd = line.find_first_of(" \t\"", at);
      Resource resource;
      resource.type.id = kString;
      if (!parseId(line.substr(at, idEnd - at), resource.name.id))
        throw Failure("expected a string id from 0 to 65535");
      at = line.find_first_not_of(" \t", idEnd);
      if (at == std::string::npos || line[at] != '"') throw Failure("expected a quoted text");
      for (++at;; ++at) {
        if (at >= line.size()) throw Failure("missing closing quote");
        char c = line[at];
        if (c == '"') break;
        if (c == '\\') {
          if (++at >= line.size()) throw Failure("missing closing quote");
          switch (line[at]) {
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default: throw Failure(std::string("unknown escape \\") + line[at]);
          }
        } else if (c == 0) {
          throw Failure("NUL byte in text");
        }
        resource.bytes.push_back(static_cast<unsigned char>(c));
      }
      size_t rest = line.find_first_not_of(" \t", at + 1);
      if (rest != std::string::npos && line[rest] != '#')
        throw Failure("unexpected text after the closing quote");
      resource.origin = origin;
      build.resources.push_back(std::move(resource));
    } catch (const Failure& failure) {
      throw Failure(origin + ": " + failure.what());
    }
  }
}

// TYPE NAME FILE [# comment]
void parseFiles(const fs::path& source, Build& build) {
  std::vector<std::string> lines = readLines(source);
  for (size_t number = 0; number < lines.size(); ++number) {
    std::string origin = source.string() + ":" + std::to_string(number + 1);
    if (ignored(lines[number])) continue;
    try {
      std::istringstream fields(lines[number]);
      std::vector<std::string> tokens;
      for (std::string token; fields >> token && token[0] != '#';) tokens.push_back(token);
      if (tokens.size() != 3) throw Failure("expected TYPE NAME FILE");
      Resource resource;
      resource.type = parseKey(tokens[0], true);
      resource.name = parseKey(tokens[1], false);
      fs::path file = source.parent_path() / tokens[2];
      resource.bytes = readBytes(file);
      resource.origin = origin;
      build.inputs.push_back(file);
      build.resources.push_back(std::move(resource));
    } catch (const Failure& failure) {
      throw Failure(origin + ": " + failure.what());
    }
  }
}

using Parser = void (*)(const fs::path&, Build&);
const std::map<std::string, Parser> kKinds = {
    {".strings", parseStrings},
    {".files", parseFiles},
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
      throw Failure(resources[i].origin + ": duplicate resource " + resources[i].type.text() +
                    " " + resources[i].name.text() + " (first at " + resources[i - 1].origin + ")");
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
      << "    vexoResourceDirectory = {VX_RESOURCE_MAGIC, VX_RESOURCE_VERSION, "
      << resources.size() << "u, " << (resources.empty() ? "nullptr" : "entries") << "};\n";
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

// Leaves an unchanged output alone, so that nothing recompiles needlessly.
void writeIfChanged(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && old == text) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw Failure(path.string() + ": cannot write");
}

int run(int argc, char** argv) {
  fs::path output, depfile;
  std::vector<fs::path> sources;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--output" || arg == "--depfile") && i + 1 < argc)
      (arg == "--output" ? output : depfile) = argv[++i];
    else
      sources.push_back(arg);
  }
  if (output.empty()) throw Failure("usage: vxrc --output OUT.cpp [--depfile OUT.d] SOURCE...");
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

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vxrc: %s\n", failure.what());
    return 1;
  }
}
