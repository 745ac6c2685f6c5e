// Recognition in the worker, as the engine drives it: the words and their
// progress come through; a recognition past its time or memory budget, or a
// worker that dies, is ended and says which, and a new recognizer reads
// again. The budgets are small, so that each runs out at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engines/vxocr/ocrclient.h"
#include "support/kernel_fixture.h"
#include "vxocr/rendered_lines.h"

using namespace vxocr;
using vexo::test::kHeight;
using vexo::test::kWidth;

namespace {

class OcrClient : public ::testing::Test {
 protected:
  vexo::test::TempDir dir;
  Failure failure{};
  RemoteRecognizer* recognizer = nullptr;
  std::vector<uint8_t> grey;
  OcrImage image{};

  void SetUp() override {
    grey = vexo::test::renderedLines(dir.path());
    ASSERT_EQ(grey.size(), size_t{kWidth} * kHeight);
    image = OcrImage{kWidth, kHeight, kWidth, 8, 1, 1, 300, 0, nullptr, grey.data()};
    open();
  }
  void TearDown() override { closeRemoteRecognizer(recognizer); }
  void open(const char* program = VXOCR_WORKER) {
    closeRemoteRecognizer(recognizer);
    recognizer = openRemoteRecognizer(program, "eng", failure);
    ASSERT_NE(recognizer, nullptr) << failure.text;
  }
  // The text, or "failed: " and the reason.
  std::string read(const Budget& budget, std::vector<int>* progress = nullptr) {
    auto record = [](void* context, int percent) {
      static_cast<std::vector<int>*>(context)->push_back(percent);
    };
    char* text = remoteRecognize(recognizer, image, nullptr, budget, progress ? +record : nullptr,
                                 progress, failure);
    std::string copy = text ? text : std::string("failed: ") + failure.text;
    vxFree(text);
    return copy;
  }
};

TEST_F(OcrClient, TheWordsAndTheirProgressComeThroughTheWorker) {
  std::vector<int> progress;
  std::string text = read(Budget{0, 2048}, &progress);
  EXPECT_NE(text.find("quick brown fox"), std::string::npos) << text;
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), 100);
  Region secondLine{0, 140, kWidth, kHeight};
  char* region =
      remoteRecognize(recognizer, image, &secondLine, Budget{0, 0}, nullptr, nullptr, failure);
  ASSERT_NE(region, nullptr) << failure.text;
  EXPECT_NE(std::string(region).find("lazy dogs"), std::string::npos) << region;
  EXPECT_EQ(std::string(region).find("fox"), std::string::npos) << region;
  vxFree(region);
  EXPECT_EQ(openRemoteRecognizer(VXOCR_WORKER, "xx-no-such-language", failure), nullptr);
  EXPECT_NE(std::string(failure.text).find("xx-no-such-language"), std::string::npos)
      << failure.text;
}

// The lines on a page of 4000 x 3000 pixels: a copy of it alone needs more
// than 1 MiB.
TEST_F(OcrClient, ABudgetRunOutIsReportedAndANewRecognizerReadsAgain) {
  constexpr int kPageWidth = 4000, kPageHeight = 3000;
  std::vector<uint8_t> page(size_t{kPageWidth} * kPageHeight, 255);
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(grey.begin() + y * kWidth, kWidth, page.begin() + y * kPageWidth);
  OcrImage lines = image;
  struct Case {
    Budget budget;
    const char* reason;
  } cases[] = {{{1, 0}, "past its time budget of 1 ms"}, {{0, 1}, "memory budget of 1 MiB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    image = OcrImage{kPageWidth, kPageHeight, kPageWidth, 8, 1, 1, 300, 0, nullptr, page.data()};
    std::string text = read(c.budget);
    image = lines;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_FALSE(remoteRecognizerLives(recognizer));
    open();
    text = read(Budget{0, 0});
    EXPECT_NE(text.find("lazy dogs"), std::string::npos) << text;
  }
}

TEST_F(OcrClient, AWorkerThatDiesIsReported) {
  std::string worker = dir.path() + "/worker.sh";
  // Answers the language (kDone), then dies at the image.
  std::ofstream(worker) << "#!/bin/sh\nhead -c 12 <&3 >/dev/null\n"
                           "printf 'd\\000\\000\\000\\000\\000\\000\\000' >&3\n"
                           "head -c 8 <&3 >/dev/null\nkill -SEGV $$\n";
  chmod(worker.c_str(), 0755);
  open(worker.c_str());
  std::string text = read(Budget{0, 0});
  EXPECT_NE(text.find("was killed by signal 11"), std::string::npos) << text;
  EXPECT_FALSE(remoteRecognizerLives(recognizer));
  EXPECT_NE(read(Budget{0, 0}).find("has ended"), std::string::npos);
}

}  // namespace
