// vexo tags: the directories of a TIFF file and their tags, in the shape of
// tiffdump, and edits of one directory through TiffTag.
//
// Each tag is one line: name (or number) and id, type name and code, count,
// then at most 24 values in angle brackets (" ..." when there are more).
// Edits are made in memory in the order given and written by one flush
// only when every one of them succeeded, so a refused edit leaves the file
// byte for byte as it was; success is quiet, and --verbose prints each
// change as the old line ("-") and the new one ("+").
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/ascii.h>
#include <vexo/classdef.h>
#include <vexo/kernel.h>
#include <vexo/tifftag.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"

namespace vexo::tool {
namespace {

constexpr uint32_t kShownValues = 24;

struct Named {
  uint32_t code;
  const char* name;
};

constexpr Named kTypeNames[] = {{VX_TIFF_BYTE, "BYTE"},
                                {VX_TIFF_ASCII, "ASCII"},
                                {VX_TIFF_SHORT, "SHORT"},
                                {VX_TIFF_LONG, "LONG"},
                                {VX_TIFF_RATIONAL, "RATIONAL"},
                                {VX_TIFF_SBYTE, "SBYTE"},
                                {VX_TIFF_UNDEFINED, "UNDEFINED"},
                                {VX_TIFF_SSHORT, "SSHORT"},
                                {VX_TIFF_SLONG, "SLONG"},
                                {VX_TIFF_SRATIONAL, "SRATIONAL"},
                                {VX_TIFF_FLOAT, "FLOAT"},
                                {VX_TIFF_DOUBLE, "DOUBLE"},
                                {VX_TIFF_IFD, "IFD"},
                                {VX_TIFF_LONG8, "LONG8"},
                                {VX_TIFF_SLONG8, "SLONG8"},
                                {VX_TIFF_IFD8, "IFD8"}};
constexpr uint32_t kTypeCodes = VX_TIFF_IFD8 + 1;

// The tags tiffdump names, with its names: the baseline, the extensions,
// and a few private tags of other programs.
constexpr Named kTagNames[] = {{254, "SubFileType"},
                               {255, "OldSubFileType"},
                               {256, "ImageWidth"},
                               {257, "ImageLength"},
                               {258, "BitsPerSample"},
                               {259, "Compression"},
                               {262, "Photometric"},
                               {263, "Threshholding"},
                               {264, "CellWidth"},
                               {265, "CellLength"},
                               {266, "FillOrder"},
                               {269, "DocumentName"},
                               {270, "ImageDescription"},
                               {271, "Make"},
                               {272, "Model"},
                               {273, "StripOffsets"},
                               {274, "Orientation"},
                               {277, "SamplesPerPixel"},
                               {278, "RowsPerStrip"},
                               {279, "StripByteCounts"},
                               {280, "MinSampleValue"},
                               {281, "MaxSampleValue"},
                               {282, "XResolution"},
                               {283, "YResolution"},
                               {284, "PlanarConfig"},
                               {285, "PageName"},
                               {286, "XPosition"},
                               {287, "YPosition"},
                               {288, "FreeOffsets"},
                               {289, "FreeByteCounts"},
                               {290, "GrayResponseUnit"},
                               {291, "GrayResponseCurve"},
                               {292, "Group3Options"},
                               {293, "Group4Options"},
                               {296, "ResolutionUnit"},
                               {297, "PageNumber"},
                               {300, "ColorResponseUnit"},
                               {301, "TransferFunction"},
                               {305, "Software"},
                               {306, "DateTime"},
                               {315, "Artist"},
                               {316, "HostComputer"},
                               {317, "Predictor"},
                               {318, "Whitepoint"},
                               {319, "PrimaryChromaticities"},
                               {320, "Colormap"},
                               {321, "HalftoneHints"},
                               {322, "TileWidth"},
                               {323, "TileLength"},
                               {324, "TileOffsets"},
                               {325, "TileByteCounts"},
                               {326, "BadFaxLines"},
                               {327, "CleanFaxData"},
                               {328, "ConsecutiveBadFaxLines"},
                               {330, "SubIFD"},
                               {332, "InkSet"},
                               {333, "InkNames"},
                               {334, "NumberOfInks"},
                               {336, "DotRange"},
                               {337, "TargetPrinter"},
                               {338, "ExtraSamples"},
                               {339, "SampleFormat"},
                               {340, "SMinSampleValue"},
                               {341, "SMaxSampleValue"},
                               {347, "JPEGTables"},
                               {512, "JPEGProcessingMode"},
                               {513, "JPEGInterchangeFormat"},
                               {514, "JPEGInterchangeFormatLength"},
                               {515, "JPEGRestartInterval"},
                               {517, "JPEGLosslessPredictors"},
                               {518, "JPEGPointTransform"},
                               {519, "JPEGQTables"},
                               {520, "JPEGDCTables"},
                               {521, "JPEGACTables"},
                               {529, "YCbCrCoefficients"},
                               {530, "YCbCrSubsampling"},
                               {531, "YCbCrPositioning"},
                               {532, "ReferenceBlackWhite"},
                               {32768, "OLD BOGUS Matteing tag"},
                               {32953, "IgReferencePoints (Island Graphics)"},
                               {32954, "IgRegionTackPoint (Island Graphics)"},
                               {32955, "IgRegionWarpCorners (Island Graphics)"},
                               {32956, "IgRegionAffine (Island Graphics)"},
                               {32995, "OBSOLETE Matteing (Silicon Graphics)"},
                               {32996, "OBSOLETE DataType (Silicon Graphics)"},
                               {32997, "ImageDepth (Silicon Graphics)"},
                               {32998, "TileDepth (Silicon Graphics)"},
                               {33432, "Copyright"},
                               {34675, "ICC Profile"},
                               {34750, "JBIG Options"},
                               {37439, "StoNits"},
                               {42112, "GDALMetadata"},
                               {42113, "GDALNoDataValue"}};

template <size_t N>
const char* nameOf(const Named (&table)[N], uint32_t code) {
  for (const Named& entry : table)
    if (entry.code == code) return entry.name;
  // Null tells tagLine to print the bare number, in decimal and in hex.
  return nullptr;
}

// A whole number in [minimum, maximum]: decimal, or hexadecimal after 0x,
// with an optional sign. A leading zero is no octal prefix, and nothing
// else may stand before or after the digits.
bool parseInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t* value) {
  size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
  if (hex) digits += 2;
  if (digits >= text.size()) return false;
  for (size_t i = digits; i < text.size(); ++i)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
              : std::isdigit(static_cast<unsigned char>(text[i]))))
      return false;
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), nullptr, hex ? 16 : 10);
  if (errno || parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

// A name of the table (without regard to case) or a number below `limit`.
template <size_t N>
bool codeOf(const Named (&table)[N], const std::string& text, uint32_t limit, uint32_t* code) {
  for (const Named& entry : table)
    if (vxAsciiEqualNoCase(entry.name, text.c_str())) {
      *code = entry.code;
      return true;
    }
  int64_t value;
  if (text[0] == '-' || !parseInteger(text, 0, int64_t{limit} - 1, &value)) return false;
  *code = static_cast<uint32_t>(value);
  return true;
}

VXWORD send(ObjectRecord* tiff, const char* method, VXWORD argument = 0) {
  return vxSendMeth(nullptr, tiff, method, argument);
}

// Reports and deletes the errors in a slot, a line each, the newest (what
// failed) before the older ones that say why; true when there were any.
bool reportErrors(const char* file, ObjectRecord*& slot) {
  bool any = slot != nullptr;
  for (ObjectRecord* error = slot; error;
       error = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, error, "getNextESObj"))) {
    auto* message = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    fileFault(file, message ? message : "an error without a message");
  }
  vx::discardErrors(slot);
  return any;
}

__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
  // Room for one name with its numbers, or for one value. vsnprintf cuts longer text to 63
  // characters, so appendAscii adds its printable characters directly.
  char text[64];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  out += text;
}

// Printable bytes as they are, five control characters by their C escapes,
// NUL as \0 and the rest in octal, as tiffdump shows them.
void appendAscii(std::string& out, const uint8_t* bytes, uint32_t n) {
  static constexpr char kEscaped[] = "btnv";
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    if (c == 0)
      out += "\\0";
    else if (c >= '\b' && c <= '\v')
      out.append(1, '\\').append(1, kEscaped[c - '\b']);
    else if (c == '\r')
      out += "\\r";
    else if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      appendf(out, "\\%03o", c);
  }
}

// Value i of a packed array, read in the machine's byte order. memcpy is used because a byte
// buffer need not be aligned for T.
template <class T>
T valueAt(const uint8_t* bytes, uint32_t i) {
  T value;
  std::memcpy(&value, bytes + sizeof(T) * i, sizeof value);
  return value;
}

void appendValue(std::string& out, uint16_t type, const uint8_t* bytes, uint32_t i) {
  switch (type) {
    case VX_TIFF_BYTE:
    case VX_TIFF_UNDEFINED:
      appendf(out, "%#02x", bytes[i]);
      break;
    case VX_TIFF_SBYTE:
      appendf(out, "%d", static_cast<int8_t>(bytes[i]));
      break;
    case VX_TIFF_SHORT:
      appendf(out, "%u", valueAt<uint16_t>(bytes, i));
      break;
    case VX_TIFF_SSHORT:
      appendf(out, "%d", valueAt<int16_t>(bytes, i));
      break;
    case VX_TIFF_LONG:
      appendf(out, "%" PRIu32, valueAt<uint32_t>(bytes, i));
      break;
    case VX_TIFF_SLONG:
      appendf(out, "%" PRId32, valueAt<int32_t>(bytes, i));
      break;
    case VX_TIFF_IFD:
      appendf(out, "%#04" PRIx32, valueAt<uint32_t>(bytes, i));
      break;
    case VX_TIFF_LONG8:
      appendf(out, "%" PRIu64, valueAt<uint64_t>(bytes, i));
      break;
    case VX_TIFF_SLONG8:
      appendf(out, "%" PRId64, valueAt<int64_t>(bytes, i));
      break;
    case VX_TIFF_IFD8:
      appendf(out, "%#08" PRIx64, valueAt<uint64_t>(bytes, i));
      break;
    case VX_TIFF_RATIONAL: {
      auto denominator = valueAt<uint32_t>(bytes, 2 * i + 1);
      appendf(out, "%g", denominator ? valueAt<uint32_t>(bytes, 2 * i) / double(denominator) : 0.0);
      break;
    }
    case VX_TIFF_SRATIONAL: {
      auto denominator = valueAt<int32_t>(bytes, 2 * i + 1);
      appendf(out, "%g", denominator ? valueAt<int32_t>(bytes, 2 * i) / double(denominator) : 0.0);
      break;
    }
    case VX_TIFF_FLOAT:
      appendf(out, "%g", double(valueAt<float>(bytes, i)));
      break;
    case VX_TIFF_DOUBLE:
      appendf(out, "%g", valueAt<double>(bytes, i));
      break;
  }
}

// The line of the current tag. Values that cannot be read end the list
// early, with the error in the slot.
std::string tagLine(ObjectRecord* tiff, uint16_t tag, ObjectRecord** errorSlot) {
  std::string line;
  if (const char* name = nameOf(kTagNames, tag))
    appendf(line, "%s (%u) ", name, tag);
  else
    appendf(line, "%u (%#x) ", tag, tag);
  auto type = static_cast<uint16_t>(send(tiff, "getTagType"));
  auto count = static_cast<uint64_t>(send(tiff, "getTagItemCount"));
  if (const char* typeName = nameOf(kTypeNames, type))
    appendf(line, "%s (%u) %" PRIu64 "<", typeName, type, count);
  else  // a code tiffdump knows but does not name, or one past them
    appendf(line, type < kTypeCodes ? "%u (%u) %" PRIu64 "<" : "%u (%#x) %" PRIu64 "<", type, type,
            count);
  uint8_t values[kShownValues * 8];
  auto delivered =
      static_cast<uint32_t>(vxSendMeth(errorSlot, tiff, "getTagData", kShownValues, values));
  if (type == VX_TIFF_ASCII) {
    appendAscii(line, values, delivered);
  } else {
    for (uint32_t i = 0; i < delivered; ++i) {
      if (i) line += ' ';
      appendValue(line, type, values, i);
    }
  }
  return line + (count > kShownValues ? " ...>" : ">");
}

bool listDirectories(const char* file, ObjectRecord* tiff) {
  bool clean = true;
  bool big = send(tiff, "isBigEndian") != 0;
  bool bigTIFF = send(tiff, "isBigTIFF") != 0;
  std::printf("%s:\nMagic: %#x <%s> Version: %#x <%s>\n", file, big ? 0x4d4d : 0x4949,
              big ? "big-endian" : "little-endian", bigTIFF ? 43 : 42,
              bigTIFF ? "BigTIFF" : "ClassicTIFF");
  // TiffTag opens only BigTIFF files of 8-byte offsets and nothing reserved.
  if (bigTIFF) std::printf("OffsetSize: 0x8 Unused: 0\n");
  for (VXWORD i = 0, n = send(tiff, "getIFDCount"); i < n; ++i) {
    send(tiff, "setCurIndex", i);
    auto offset = static_cast<uint64_t>(send(tiff, "getIFDOffset"));
    auto next = static_cast<uint64_t>(send(tiff, "getNextIFDOffset"));
    std::printf("%sDirectory %ld: offset %" PRIu64 " (%#" PRIx64 ") next %" PRIu64 " (%#" PRIx64
                ")\n",
                i ? "\n" : "", static_cast<long>(i), offset, offset, next, next);
    for (VXWORD e = 0, tags = send(tiff, "getIFDTagCount"); e < tags; ++e) {
      ObjectRecord* error = nullptr;
      auto tag = static_cast<uint16_t>(send(tiff, "setCurTag", e));
      std::printf("%s\n", tagLine(tiff, tag, &error).c_str());
      if (reportErrors(file, error)) clean = false;
    }
  }
  return clean;
}

// ---- Edits ----

struct Edit {
  bool remove;
  uint32_t tag;
  uint32_t type;
  std::vector<uint8_t> values;  // in machine order
  // Counts values, not bytes: 8,8,8 as SHORT is 3 values in 6 bytes, and one rational is 1 value
  // in 8. For ASCII it includes the ending NUL.
  uint32_t count;
  // Taken just before this edit, so a second edit of the same tag finds the result of the first.
  // Empty when the tag was absent.
  std::string before;
};

template <class T>
void appendBytes(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof value);
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

// "N/D" or "N" (over 1).
bool parseRational(const std::string& text, bool isSigned, std::vector<uint8_t>& out) {
  size_t slash = text.find('/');
  int64_t minimum = isSigned ? INT32_MIN : 0, maximum = isSigned ? INT32_MAX : UINT32_MAX;
  int64_t numerator, denominator = 1;
  if (!parseInteger(text.substr(0, slash), minimum, maximum, &numerator)) return false;
  if (slash != std::string::npos && !parseInteger(text.substr(slash + 1), 1, maximum, &denominator))
    return false;
  appendBytes(out, static_cast<uint32_t>(numerator));
  appendBytes(out, static_cast<uint32_t>(denominator));
  return true;
}

// A finite real as strtod reads it (decimal, or hexadecimal after 0x), with
// nothing before or after it.
bool parseReal(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !*end && std::isfinite(*value);
}

bool parseValue(uint32_t type, const std::string& text, std::vector<uint8_t>& out) {
  int64_t integer;
  double real;
  switch (type) {
    case VX_TIFF_BYTE:
    case VX_TIFF_UNDEFINED:
      return parseInteger(text, 0, UINT8_MAX, &integer) &&
             (appendBytes(out, static_cast<uint8_t>(integer)), true);
    case VX_TIFF_SBYTE:
      return parseInteger(text, INT8_MIN, INT8_MAX, &integer) &&
             (appendBytes(out, static_cast<int8_t>(integer)), true);
    case VX_TIFF_SHORT:
      return parseInteger(text, 0, UINT16_MAX, &integer) &&
             (appendBytes(out, static_cast<uint16_t>(integer)), true);
    case VX_TIFF_SSHORT:
      return parseInteger(text, INT16_MIN, INT16_MAX, &integer) &&
             (appendBytes(out, static_cast<int16_t>(integer)), true);
    case VX_TIFF_LONG:
    case VX_TIFF_IFD:
      return parseInteger(text, 0, UINT32_MAX, &integer) &&
             (appendBytes(out, static_cast<uint32_t>(integer)), true);
    case VX_TIFF_LONG8:  // up to INT64_MAX only, as parseInteger reads
    case VX_TIFF_IFD8:
      return parseInteger(text, 0, INT64_MAX, &integer) &&
             (appendBytes(out, static_cast<uint64_t>(integer)), true);
    case VX_TIFF_SLONG8:
      return parseInteger(text, INT64_MIN, INT64_MAX, &integer) &&
             (appendBytes(out, integer), true);
    case VX_TIFF_SLONG:
      return parseInteger(text, INT32_MIN, INT32_MAX, &integer) &&
             (appendBytes(out, static_cast<int32_t>(integer)), true);
    case VX_TIFF_RATIONAL:
      return parseRational(text, false, out);
    case VX_TIFF_SRATIONAL:
      return parseRational(text, true, out);
    case VX_TIFF_FLOAT:
      return parseReal(text, &real) && (appendBytes(out, static_cast<float>(real)), true);
    case VX_TIFF_DOUBLE:
      return parseReal(text, &real) && (appendBytes(out, real), true);
  }
  return false;
}

// TAG=TYPE:VALUE[,VALUE...]; an ASCII value is the whole text, ended by a NUL.
bool parseSet(const std::string& text, Edit* edit) {
  size_t equals = text.find('='), colon = text.find(':', equals);
  if (equals == std::string::npos || colon == std::string::npos) return false;
  if (!codeOf(kTagNames, text.substr(0, equals), 65536, &edit->tag) ||
      !codeOf(kTypeNames, text.substr(equals + 1, colon - equals - 1), kTypeCodes, &edit->type) ||
      edit->type == 0)
    return false;
  std::string values = text.substr(colon + 1);
  if (edit->type == VX_TIFF_ASCII) {
    edit->values.assign(values.begin(), values.end());
    edit->values.push_back(0);
    edit->count = static_cast<uint32_t>(edit->values.size());
    return true;
  }
  for (size_t start = 0;;) {
    size_t comma = values.find(',', start);
    if (!parseValue(edit->type, values.substr(start, comma - start), edit->values)) return false;
    ++edit->count;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The line of a tag as the directory holds it now, or "" when it is absent.
std::string currentLine(ObjectRecord* tiff, uint32_t tag) {
  // A negative result means the tag is absent. Otherwise tagLine goes on to read the tag found
  // here as the current one.
  if (vxSendMeth(nullptr, tiff, "findTag", tag) < 0) return "";
  ObjectRecord* error = nullptr;
  std::string line = tagLine(tiff, static_cast<uint16_t>(tag), &error);
  // A value that cannot be read only shortens this line; it does not make the edit fail.
  vx::discardErrors(error);
  return line;
}

bool applyEdit(const char* file, ObjectRecord* tiff, Edit& edit, VXWORD directory) {
  edit.before = currentLine(tiff, edit.tag);
  ObjectRecord* error = nullptr;
  VXWORD result = edit.remove ? vxSendMeth(&error, tiff, "deleteTag", edit.tag)
                              : vxSendMeth(&error, tiff, "addTag", edit.tag, edit.type, edit.count,
                                           edit.values.data());
  if (result >= 0 && !error) return true;
  if (!reportErrors(file, error))
    complain("%s: directory %ld has no tag %u", file, static_cast<long>(directory), edit.tag);
  return false;
}

// An existing regular file that may be written: TiffTag would create a
// missing one, and its refusal of a read-only one says less.
bool editable(const char* file) {
  struct stat status {};
  if (!readableInput("tags", file) || stat(file, &status) != 0) return false;
  if ((status.st_mode & 0222) == 0 || access(file, W_OK) != 0) {
    fileFault(file, "read-only file, not changed");
    return false;
  }
  return true;
}

bool edit(const char* file, ObjectRecord* tiff, VXWORD directory, std::vector<Edit>& edits,
          bool verbose) {
  ObjectRecord* error = nullptr;
  vxSendMeth(&error, tiff, "setCurIndex", directory);
  if (error) {
    vx::discardErrors(error);
    complain("%s: no directory %ld (the file has %ld)", file, static_cast<long>(directory),
             static_cast<long>(send(tiff, "getIFDCount")));
    return false;
  }
  for (Edit& change : edits)
    if (!applyEdit(file, tiff, change, directory)) return false;
  // A directory emptied of every tag is not written (flushIFDs acts on a
  // directory with entries); say so rather than report a change not made.
  if (send(tiff, "getIFDTagCount") == 0) {
    complain("%s: directory %ld would have no tags, not changed", file,
             static_cast<long>(directory));
    return false;
  }
  vxSendMeth(&error, tiff, "flushIFDs");
  if (reportErrors(file, error)) return false;
  if (!verbose) return true;
  std::printf("%s: directory %ld\n", file, static_cast<long>(directory));
  for (const Edit& change : edits) {
    std::string after = currentLine(tiff, change.tag);
    if (!change.before.empty()) std::printf("- %s\n", change.before.c_str());
    if (!after.empty()) std::printf("+ %s\n", after.c_str());
  }
  return true;
}

// Opens the file; false after saying why it could not be.
bool open(const char* file, ObjectRecord* tiff, VXWORD mode) {
  ObjectRecord* error = nullptr;
  VXWORD opened = vxSendMeth(&error, tiff, "openTIFF", file, mode);
  if (opened && !error) return true;
  if (!reportErrors(file, error)) fileFault(file, "not a TIFF file");
  return false;
}

int run(const char* file, VXWORD directory, std::vector<Edit>& edits, bool verbose) {
  if (edits.empty() ? !readableInput("tags", file) : !editable(file)) return 1;
  ObjectRecord* tiff = vxNewObject(nullptr, "TiffTag");
  if (!tiff) return 1;
  int status = 1;
  if (edits.empty()) {
    // A file read only in part is still listed, as far as it was read.
    bool opened = open(file, tiff, VX_TIFF_READ);
    if ((opened || send(tiff, "getIFDCount") > 0) && listDirectories(file, tiff) && opened)
      status = 0;
  } else if (open(file, tiff, VX_TIFF_UPDATE) && edit(file, tiff, directory, edits, verbose)) {
    status = 0;
  }
  vxDelObject(nullptr, tiff);
  return status;
}
}  // namespace

int runTags(const Arguments& arguments) {
  if (int status = checkOperands(arguments, {"FILE"}, 1)) return status;
  const char* file = arguments.operands[0];
  int64_t directory = -1;
  std::vector<Edit> edits;
  for (const Arguments::Given& given : arguments.given) {
    std::string option = given.option->name, value = given.value ? given.value : "";
    Edit change{};
    if (option == "dir") {
      if (!parseInteger(value, 0, INT32_MAX, &directory))
        return badValue("dir", given.value, "a directory number from 0");
    } else if (option == "set") {
      if (!parseSet(value, &change))
        return badValue("set", given.value,
                        "TAG=TYPE:VALUE[,VALUE...] (vexo help tags lists the TYPEs)");
      edits.push_back(change);
    } else if (option == "delete") {
      if (!codeOf(kTagNames, value, 65536, &change.tag))
        return badValue("delete", given.value, "a tag name or number");
      change.remove = true;
      edits.push_back(change);
    }
  }
  if (directory >= 0 && edits.empty()) return usageError("--dir needs an edit: --set or --delete");
  if (directory < 0 && !edits.empty()) return usageError("--set and --delete need --dir N");
  // Only classes of the kernel library itself are used, registered when
  // first sent to: the start-up's imports and its registry store are not
  // needed to read or edit a file (and a listing then costs no more than
  // tiffdump's).
  int status = run(file, static_cast<VXWORD>(directory), edits, arguments.verbose());
  vxCloseClasses();
  return status;
}
}  // namespace vexo::tool
