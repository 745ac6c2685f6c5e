// Arbitrary bytes after a PNG signature through the vexo tool's PNG reader.
// When it takes an image that libpng takes too, both must give the same
// pixels (libpng told to expand, strip 16-bit samples and alpha, and give
// grey as colour, as the tool's fallback does).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/vexo/pngread.h"

namespace {
using vexo::tool::PngHeader;
using vexo::tool::PngReader;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

struct Memory {
  const uint8_t* bytes;
  size_t left;
};

void readMemory(png_structp png, png_bytep data, size_t length) {
  auto* memory = static_cast<Memory*>(png_get_io_ptr(png));
  if (length > memory->left) png_error(png, "truncated");
  std::memcpy(data, memory->bytes, length);
  memory->bytes += length;
  memory->left -= length;
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// libpng's pixels, bottom line first as the tool's reader writes them.
bool decodeByLibpng(png_structp png, png_infop info, const PngHeader& header,
                    std::vector<uint8_t>* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{header.width} * 3) return false;
  pixels->assign(size_t{header.width} * 3 * header.height, 0);
  for (uint32_t y = 0; y < header.height; ++y)
    png_read_row(png, pixels->data() + size_t{header.width} * 3 * (header.height - 1 - y), nullptr);
  png_read_end(png, nullptr);
  return true;
}

bool libpngPixels(const std::vector<uint8_t>& file, const PngHeader& header,
                  std::vector<uint8_t>* pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Memory memory{file.data(), file.size()};
  png_set_read_fn(png, &memory, readMemory);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  bool decoded = decodeByLibpng(png, info, header, pixels);
  png_destroy_read_struct(&png, &info, nullptr);
  return decoded;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(kSignature, kSignature + sizeof kSignature);
  file.insert(file.end(), data, data + size);
  std::FILE* in = fmemopen(file.data() + sizeof kSignature, size, "rb");
  if (!in) return 0;
  PngReader reader(in, size);
  std::vector<uint8_t> ours;
  const PngHeader& header = reader.header();
  bool read = !reader.readHeader() && reader.decodes() &&
              uint64_t{header.width} * header.height <= kMaxPixels && !reader.inflate();
  if (read) {
    // 24-bit lines with the padding of a DIB, which must stay untouched.
    size_t line = (size_t{header.width} * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(line * header.height, 0xA5);
    read = !reader.writePixels(bits.data(), line);
    for (uint32_t y = 0; read && y < header.height; ++y) {
      const uint8_t* first = bits.data() + line * y;
      ours.insert(ours.end(), first, first + size_t{header.width} * 3);
      for (size_t i = size_t{header.width} * 3; i < line; ++i)
        if (first[i] != 0xA5) std::abort();
    }
  }
  std::fclose(in);
  std::vector<uint8_t> theirs;
  if (read && libpngPixels(file, header, &theirs) && theirs != ours) std::abort();
  return 0;
}
