// Class location table files: arbitrary bytes loaded as a table, then every
// lookup, copy and edit run over what was loaded. The table block holds
// exactly its records, so any read outside it is a finding; so is a name
// that does not end inside its field, or a count that disagrees with the
// file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <vexo/classlocation.h>
#include <vexo/host.h>

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}

bool writeFile(const char* path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Copies into a heap block of exactly size + 1 bytes at every size.
void copiesFit(const char* className, int32_t index) {
  for (int32_t size = 0; size <= 22; ++size) {
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (vxTableFind_CLASSLOCATION2(className, buffer, size) && size > 0)
      check(std::strlen(buffer) <= static_cast<size_t>(size));
    if (vxTableGetKey_CLASSLOCATION2(index, buffer, size) && size > 0)
      check(std::strlen(buffer) <= static_cast<size_t>(size));
    std::free(buffer);
  }
}

// A NUL-terminated name of up to `max` bytes taken from the input.
std::string nameFrom(const uint8_t* data, size_t size, size_t at, size_t max) {
  std::string name;
  for (size_t i = at; i < size && name.size() < max && data[i]; ++i)
    name.push_back(static_cast<char>(data[i]));
  return name;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = [] {
    char dir[] = "/tmp/vexo-classtable-fuzz-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp");
  }();
  const std::string file = base + "/table.bin", saved = base + "/saved.bin";
  vxTableFree_CLASSLOCATION();
  if (!writeFile(file.c_str(), data, size)) return 0;
  int32_t loaded = vxTableLoad_CLASSLOCATION(file.c_str());
  check(loaded == (size > 0 && size % VX_CLASSLOC_RECORD_SIZE == 0 ? 1 : 0));
  int32_t count = vxTableGetCount_CLASSLOCATION();
  check(count == (loaded ? static_cast<int32_t>(size / VX_CLASSLOC_RECORD_SIZE) : 0));

  for (int32_t i = -1; i <= count; ++i) {
    const char* key = vxTableGetKey_CLASSLOCATION(i);
    check((key != nullptr) == (i >= 0 && i < count));
    if (!key) continue;
    check(std::strlen(key) < VX_CLASSLOC_NAME_SIZE);
    if (const char* library = vxTableFind_CLASSLOCATION(key))
      check(std::strlen(library) < VX_CLASSLOC_FILE_SIZE);
    copiesFit(key, i);
  }

  // Edits with names from the input, longer than their fields.
  std::string name = nameFrom(data, size, 0, 25), library = nameFrom(data, size, 25, 15);
  int32_t inserted = vxTableInsertEntry_CLASSLOCATION(name.c_str(), library.c_str());
  check(inserted == (name.empty() ? 0 : 1));
  int32_t grown = vxTableGetCount_CLASSLOCATION();
  check(grown == count || grown == count + 1);
  copiesFit(name.c_str(), grown - 1);
  vxTableRemoveEntry_CLASSLOCATION(name.c_str());
  check(vxTableGetCount_CLASSLOCATION() >= grown - 1);

  // What is saved loads again as the same number of records.
  int32_t now = vxTableGetCount_CLASSLOCATION();
  if (vxTableSave_CLASSLOCATION(saved.c_str())) {
    vxTableFree_CLASSLOCATION();
    check(vxTableLoad_CLASSLOCATION(saved.c_str()) == 1 && vxTableGetCount_CLASSLOCATION() == now);
  } else {
    check(now == 0);
  }
  vxTableFree_CLASSLOCATION();
  return 0;
}
