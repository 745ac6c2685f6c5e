// The checkit-tiff corpus: TIFF files that must fail (directory loops,
// directories past the end, huge tag counts, unaligned directories,
// overlapping values) and the files that must pass. Each is opened, every
// tag of every directory read, and a copy edited and read again: refused or
// read safely, never a crash, hang or leak (the sanitizer build checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tifftag/tiff_files.h"

namespace vexo::test {
namespace {

// Reads every tag of every directory, at most 64 Ki values each.
void readEverything(ObjectRecord* tiff, ObjectRecord** error) {
  std::vector<uint8_t> buffer;
  for (VXWORD d = 0; d < vxSendMeth(error, tiff, "getIFDCount"); ++d) {
    vxSendMeth(error, tiff, "setCurIndex", d);
    for (VXWORD e = 0; e < vxSendMeth(error, tiff, "getIFDTagCount"); ++e) {
      vxSendMeth(error, tiff, "setCurTag", e);
      VXWORD n = std::min<VXWORD>(vxSendMeth(error, tiff, "getTagItemCount"), 65536);
      buffer.assign(static_cast<size_t>(n) * 8 + 8, 0);
      EXPECT_LE(vxSendMeth(error, tiff, "getTagData", n, buffer.data()), n);
    }
  }
}

class TiffTagCorpus : public TiffTagTest {
 protected:
  // Opens the file as `mode` says; the number of directories read.
  VXWORD openAndRead(const std::string& path, VXWORD mode) {
    lastOpenClean = send("openTIFF", path.c_str(), mode) == 1 && error == nullptr;
    readEverything(tiff, &error);
    clearErrors(error);
    return send("getIFDCount");
  }
  bool lastOpenClean = false;
};

TEST_F(TiffTagCorpus, EveryFileIsRefusedOrReadSafely) {
  ASSERT_NE(std::string(VEXO_CHECKIT_FAIL), "")
      << "the checkit-tiff corpus is missing: apt-get install checkit-tiff, then configure again";
  size_t walked = 0;
  for (const char* root : {VEXO_CHECKIT_FAIL, VEXO_CHECKIT_PASS}) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
      if (!item.is_regular_file()) continue;
      SCOPED_TRACE(item.path().string());
      ++walked;
      // A chain that loops or overlaps is kept as it was read, so only a
      // file read without an error has a count to compare after the edit.
      VXWORD directories = openAndRead(item.path().string(), VX_TIFF_READ);
      bool clean = lastOpenClean;
      std::string copy = file("copy.tif");
      writeFile(copy, readFile(item.path().string()));
      openAndRead(copy, VX_TIFF_UPDATE);
      if (send("setCurIndex", 0) == 0) {
        std::string artist(40, 'a');
        send("addTag", 315, VX_TIFF_ASCII, artist.size() + 1, artist.c_str());
        send("flushIFDs");
        bool flushed = error == nullptr;
        clearErrors(error);
        if (flushed && clean) {
          EXPECT_EQ(openAndRead(copy, VX_TIFF_READ), directories);
        }
      }
      clearErrors(error);
      send("closeTIFF");
    }
  }
  EXPECT_GE(walked, 30u);
}

}  // namespace
}  // namespace vexo::test
