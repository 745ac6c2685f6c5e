// Version data from other libraries: arbitrary bytes as an expected-version
// entry, as a dotted version and as a version block. A parsed entry must
// print and parse back to itself; every value found in a checked block must
// lie inside it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/versioninfo.h"
#include "version/entry.h"

using namespace vexo;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}

void entryRoundTrip(const char* text, size_t size) {
  version::ExpectedEntry entry;
  if (!version::parseExpectedEntry(text, size, entry)) return;
  size_t nameLength = std::strlen(entry.fileName);
  check(nameLength > 0 && nameLength < VX_VERSION_NAME_SIZE && !std::strchr(entry.fileName, ','));
  std::string printed = std::string(entry.fileName) + ",";
  char number[16];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(number, sizeof number, i ? ".%u" : "%u", entry.version[i]);
    printed += number;
  }
  for (uint32_t extra : entry.extra) {
    std::snprintf(number, sizeof number, ",%u", extra);
    printed += number;
  }
  version::ExpectedEntry again;
  check(version::parseExpectedEntry(printed.c_str(), printed.size(), again));
  check(std::memcmp(&entry, &again, sizeof entry) == 0);
}

void dottedVersion(const char* text, size_t size) {
  std::string copy(text, size);
  uint16_t parts[4];
  if (!version::parseDottedVersion(copy.c_str(), parts)) return;
  char printed[32];
  std::snprintf(printed, sizeof printed, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  uint16_t again[4];
  check(version::parseDottedVersion(printed, again) &&
        std::memcmp(parts, again, sizeof parts) == 0);
}

void versionBlock(const uint8_t* data, size_t size) {
  size_t blockSize = 0;
  if (!platform::checkVersionBlock(data, size, &blockSize)) return;
  check(blockSize >= platform::kVersionValuesOffset && blockSize <= size);
  // VerQueryValueA reads blocks as GetFileVersionInfoA copies them.
  auto* block = static_cast<unsigned char*>(std::malloc(blockSize));
  std::memcpy(block, data, blockSize);
  // The paths every block has, and the first path of this one, if any.
  std::string paths[] = {"\\", "\\VarFileInfo\\Translation",
                         "\\StringFileInfo\\040904e4\\ProductVersion", ""};
  size_t firstPath = platform::kVersionValuesOffset + platform::kVersionValueHeaderSize;
  if (blockSize > firstPath) {
    const char* path = reinterpret_cast<const char*>(block + firstPath);
    paths[3].assign(path, strnlen(path, blockSize - firstPath));
  }
  for (const std::string& path : paths) {
    void* value = nullptr;
    unsigned length = 0;
    if (!platform::VerQueryValueA(block, path.c_str(), &value, &length)) continue;
    auto* at = static_cast<unsigned char*>(value);
    check(at >= block && at + length <= block + blockSize);
  }
  std::free(block);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  entryRoundTrip(text, size);
  dottedVersion(text, size);
  versionBlock(data, size);
  return 0;
}
