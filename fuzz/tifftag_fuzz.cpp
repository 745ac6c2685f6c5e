// Fuzz target: TiffTag over arbitrary files (imaging/tifftag.cpp).
//
// The input is the file, classic TIFF or BigTIFF (the seeds have both). It
// is opened read-only and every tag of every directory is read; then a copy
// is opened for update, tags added to the first directory (one of a 64-bit
// type, which only BigTIFF takes), one replaced and one deleted, and the
// directories flushed. Beyond staying in bounds and leaking nothing, it checks what the
// class promises: no value count beyond what was asked, and a flush that
// reported nothing leaves a file that opens again with as many directories.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/kernel.h>
#include <vexo/tifftag.h>

#include "fuzz/fuzz_kernel.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Opens and reads every value (at most 4096 a tag); the directory count, or
// -1 when the open reported an error.
VXWORD readEverything(ObjectRecord* tiff, const std::string& path, VXWORD mode) {
  ObjectRecord* error = nullptr;
  bool clean = vxSendMeth(&error, tiff, "openTIFF", path.c_str(), mode) == 1 && !error;
  static std::vector<uint8_t> buffer(4096 * 8);
  VXWORD count = vxSendMeth(&error, tiff, "getIFDCount");
  for (VXWORD d = 0; d < count; ++d) {
    vxSendMeth(&error, tiff, "setCurIndex", d);
    for (VXWORD e = 0, n = vxSendMeth(&error, tiff, "getIFDTagCount"); e < n; ++e) {
      vxSendMeth(&error, tiff, "setCurTag", e);
      VXWORD items = vxSendMeth(&error, tiff, "getTagItemCount");
      VXWORD wanted = items < 4096 ? items : 4096;
      check(vxSendMeth(&error, tiff, "getTagData", wanted, buffer.data()) <= wanted);
    }
  }
  vexo::fuzz::clearErrors(error);
  return clean ? count : -1;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size) check(std::fwrite(data, size, 1, file) == 1);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexo::fuzz::startKernelOnce();
  const char* directory = vexo::fuzz::privateDirectory();
  if (!*directory) std::abort();
  std::string path = std::string(directory) + "/input.tif";
  write(path, data, size);
  ObjectRecord* tiff = vxNewObject(nullptr, "TiffTag");
  VXWORD directories = readEverything(tiff, path, VX_TIFF_READ);

  ObjectRecord* error = nullptr;
  readEverything(tiff, path, VX_TIFF_UPDATE);
  if (vxSendMeth(&error, tiff, "setCurIndex", 0) == 0) {
    static const char kArtist[] = "fuzzed artist name";
    uint32_t rational[2] = {300, 1};
    uint64_t offsets[2] = {16, 0x123456789ull};
    vxSendMeth(&error, tiff, "addTag", 315, VX_TIFF_ASCII, sizeof kArtist, kArtist);
    vxSendMeth(&error, tiff, "addTag", 282, VX_TIFF_RATIONAL, 1, rational);
    vxSendMeth(&error, tiff, "addTag", 65000, VX_TIFF_LONG8, 2, offsets);
    vexo::fuzz::clearErrors(error);  // refused by a classic file
    vxSendMeth(&error, tiff, "deleteTag", 274);
    vxSendMeth(&error, tiff, "flushIFDs");
    bool flushed = error == nullptr;
    vexo::fuzz::clearErrors(error);
    if (flushed && directories >= 0) check(readEverything(tiff, path, VX_TIFF_READ) == directories);
  }
  vexo::fuzz::clearErrors(error);
  vxDelObject(nullptr, tiff);
  return 0;
}
