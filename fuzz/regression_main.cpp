// Runs a fuzz target over committed inputs without libFuzzer: every file
// named on the command line, and every file in each directory named, in
// name order. The target reports a finding by crashing. A path that does not
// exist, or a directory without a file, fails the run: a corpus renamed or
// emptied must not pass as a run of no inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void runFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

// The inputs a path names; empty when there are none.
std::vector<std::filesystem::path> inputsOf(const char* path) {
  std::error_code failed;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, failed)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, failed))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else if (std::filesystem::is_regular_file(path, failed)) {
    files.emplace_back(path);
  }
  return files;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY_OR_FILE...\n", argv[0]);
    return 1;
  }
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files = inputsOf(argv[i]);
    if (files.empty()) {
      std::fprintf(stderr, "%s: no input there (missing, or a directory without files)\n", argv[i]);
      return 1;
    }
    for (const auto& file : files) runFile(file);
    inputs += files.size();
  }
  std::printf("%zu inputs ran\n", inputs);
  return 0;
}
