// psnr A.ppm B.ppm: the peak signal-to-noise ratio of B against A over the
// red, green and blue samples of two binary PPM files of the same size.
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
bool readPpm(const char* path, int* width, int* height, std::vector<unsigned char>* pixels) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  int maxval = 0;
  bool ok = std::fscanf(file, "P6 %d %d %d", width, height, &maxval) == 3 && maxval == 255 &&
            *width > 0 && *height > 0 && std::fgetc(file) != EOF;
  if (ok) {
    pixels->resize(size_t(*width) * size_t(*height) * 3);
    ok = std::fread(pixels->data(), 1, pixels->size(), file) == pixels->size();
  }
  std::fclose(file);
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  int w1, h1, w2, h2;
  std::vector<unsigned char> a, b;
  if (argc != 3 || !readPpm(argv[1], &w1, &h1, &a) || !readPpm(argv[2], &w2, &h2, &b) || w1 != w2 ||
      h1 != h2) {
    std::fprintf(stderr, "usage: psnr A.ppm B.ppm (binary PPM, maxval 255, same size)\n");
    return 2;
  }
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  double mse = sum / double(a.size());
  if (mse == 0)
    std::printf("inf\n");
  else
    std::printf("%.2f\n", 10 * std::log10(255.0 * 255.0 / mse));
  return 0;
}
