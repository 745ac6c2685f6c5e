// Pixel formats and the copies between surfaces: BitBlt and its stretching
// forms, StretchDIBits and GetDIBits.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/gdi.h"
#include "platform/gdi_objects.h"
#include "platform/handles.h"

namespace vexo::platform {
namespace {
// Colours here are 0x00RRGGBB, the layout of surface pixels as well. defaultFormat copies this
// table in order, so a colour's position is the index that the packed 4-bit pixels store.
constexpr uint32_t kStandardColors[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Widens a 5-bit channel to 8 bits by repeating its top three bits below it, so that both ends of
// the range are reached: 31 gives 248 | 7 = 255, 0 stays 0, and 16 gives 128 | 4 = 132.
uint32_t expand5(uint32_t value) { return (value << 3) | (value >> 2); }

// The squared distance of two colours over red, green and blue, each weighted alike. The largest
// result is 3 * 255 * 255 = 195075, so the signed sums cannot overflow.
uint32_t channelDistance(uint32_t a, uint32_t b) {
  int32_t red = static_cast<int32_t>((a >> 16) & 0xFF) - static_cast<int32_t>((b >> 16) & 0xFF);
  int32_t green = static_cast<int32_t>((a >> 8) & 0xFF) - static_cast<int32_t>((b >> 8) & 0xFF);
  int32_t blue = static_cast<int32_t>(a & 0xFF) - static_cast<int32_t>(b & 0xFF);
  return static_cast<uint32_t>(red * red + green * green + blue * blue);
}

// The index of the nearest colour; runs of one colour (the common case) are
// answered from the last lookup.
struct NearestColor {
  // Held by reference: the format must outlive this object, and its colours must not change
  // between lookups, or the remembered index goes stale.
  const PixelFormat& format;
  // Not a possible pixel while the top byte of pixels is zero, so the first lookup searches the
  // table.
  uint32_t lastPixel = UINT32_MAX;
  uint32_t lastIndex = 0;

  uint32_t operator()(uint32_t pixel) {
    if (pixel == lastPixel) return lastIndex;
    uint32_t best = 0, bestDistance = UINT32_MAX;
    // The search stops at an exact match (distance 0). Since only a smaller distance replaces the
    // best, the lowest index wins a tie, and an empty table gives index 0.
    for (uint32_t i = 0; i < format.colorCount && bestDistance; ++i) {
      uint32_t distance = channelDistance(pixel, format.colors[i]);
      if (distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    lastPixel = pixel;
    lastIndex = best;
    return best;
  }
};

// Rounds a pixel to what a 16-bit (5-5-5) bitmap can hold, with the result that encoding and
// decoding it would give. A channel of 200 becomes 25 in five bits and comes back as 206; a second
// pass leaves 206 alone.
uint32_t quantize16(uint32_t pixel) {
  return (expand5((pixel >> 19) & 31) << 16) | (expand5((pixel >> 11) & 31) << 8) |
         expand5((pixel >> 3) & 31);
}

// Rows lie directly after one another, `width` pixels each, without padding. `y` is not checked,
// so callers clip first; the product is taken in size_t because it could overflow 32 bits.
uint32_t* rowOf(const Surface& surface, int32_t y) {
  return surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(surface.width);
}

uint8_t* dibLine(const Bitmap& bitmap, int32_t y) {
  size_t stride = lineBytesOf(static_cast<uint64_t>(bitmap.surface.width), bitmap.format.bits);
  int32_t line = bitmap.topDown ? y : bitmap.surface.height - 1 - y;
  return bitmap.dibBits + stride * static_cast<size_t>(line);
}

// ---- Raster operations ----

unsigned ropTable(DWORD rop) { return (rop >> 16) & 0xFF; }
// 0xCC selects the table entries with the source bit set and 0x33 those with it clear; if the two
// halves agree, the source makes no difference. For 0xCC they are 0x33 and 0, so the source is
// read; for PATCOPY's 0xF0 both are 0x30, so it is not.
bool ropUsesSource(unsigned table) { return ((table & 0xCC) >> 2) != (table & 0x33); }

// Evaluates the table on all bits of a pixel at once, as the OR of one AND term for each set
// entry. Table 0x66 has entries 1, 2, 5 and 6 set, which together make source XOR dest.
uint32_t applyRop(unsigned table, uint32_t pattern, uint32_t source, uint32_t dest) {
  uint32_t result = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((table >> i) & 1)) continue;
    result |=
        ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dest : ~dest);
  }
  // The complements above set bits in the unused top byte; surface pixels must keep it zero.
  return result & 0x00FFFFFF;
}

// ---- Stretching ----

// The source span [first, last) of each destination index along one axis.
struct Spans {
  int32_t* first;
  int32_t* last;
};

// Maps `count` destination positions, starting at areaStart, to source spans. Positions count from
// the whole destination's start and not from the clipped area's, so clipping does not shift the
// picture. destLength must not be 0. The caller frees spans.first alone.
bool makeSpans(Spans& spans, int32_t count, int32_t destStart, int32_t destLength,
               int32_t sourceStart, int32_t sourceLength, bool mirrored, int32_t areaStart) {
  // One block holds both arrays, with `last` in its second half.
  spans.first = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * static_cast<size_t>(count) * 2));
  if (!spans.first) return false;
  spans.last = spans.first + count;
  for (int32_t i = 0; i < count; ++i) {
    int64_t index = areaStart + i - destStart;
    if (mirrored) index = destLength - 1 - index;
    int64_t first = index * sourceLength / destLength;
    // A span holds at least one pixel, so enlarging repeats pixels. Shrinking 5 to 2 gives [0, 2)
    // and [2, 5), without gaps; enlarging 2 to 5 gives source pixels 0, 0, 0, 1, 1.
    int64_t last = std::max(first + 1, (index + 1) * sourceLength / destLength);
    spans.first[i] = static_cast<int32_t>(sourceStart + first);
    spans.last[i] = static_cast<int32_t>(sourceStart + last);
  }
  return true;
}

// The source pixels of one box combined by the stretch mode; false when the
// box lies outside the source.
bool combineBox(const Surface& source, int32_t left, int32_t top, int32_t right, int32_t bottom,
                int mode, uint32_t* out) {
  // Clipping to the source means that a box partly outside is combined from the pixels it does
  // cover.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, source.width);
  bottom = std::min(bottom, source.height);
  if (left >= right || top >= bottom) return false;
  // COLORONCOLOR keeps the top left pixel of the clipped box and drops the others. A box of one
  // pixel has the same answer in every mode.
  if (mode == COLORONCOLOR || (right - left == 1 && bottom - top == 1)) {
    *out = rowOf(source, top)[left];
    return true;
  }
  // HALFTONE takes the mean of each channel, rounded to nearest by adding half the count: 10 and
  // 13 sum to 23, and (23 + 1) / 2 = 12.
  if (mode == HALFTONE) {
    uint64_t red = 0, green = 0, blue = 0;
    for (int32_t y = top; y < bottom; ++y) {
      const uint32_t* row = rowOf(source, y);
      for (int32_t x = left; x < right; ++x) {
        red += (row[x] >> 16) & 0xFF;
        green += (row[x] >> 8) & 0xFF;
        blue += row[x] & 0xFF;
      }
    }
    uint64_t count = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
    *out = static_cast<uint32_t>(((red + count / 2) / count) << 16 |
                                 ((green + count / 2) / count) << 8 | ((blue + count / 2) / count));
    return true;
  }
  // The start value is neutral for its operation: 0 for the OR of WHITEONBLACK, which keeps light
  // pixels, and all ones for the AND of the remaining mode, which keeps dark ones.
  uint32_t combined = mode == WHITEONBLACK ? 0 : 0x00FFFFFF;
  for (int32_t y = top; y < bottom; ++y) {
    const uint32_t* row = rowOf(source, y);
    for (int32_t x = left; x < right; ++x)
      combined = mode == WHITEONBLACK ? combined | row[x] : combined & row[x];
  }
  *out = combined;
  return true;
}

// Copies `sourceRect` of `source` (may be null when the operation does not
// read it) onto `destRect` of the DC's surface; both device rectangles, an
// inverted one mirrored.
bool blit(const DeviceContext& dest, RECT destRect, const Surface* source, RECT sourceRect,
          DWORD rop) {
  // Brings the surface up to date with a DIB's bits before it is read or changed; finishDrawing at
  // the end writes the changes back.
  Surface* target = beginDrawing(dest);
  if (!target) return false;
  unsigned table = ropTable(rop);
  // Inverting one of the two rectangles mirrors the axis, inverting both cancels out. This has to
  // be worked out before the rectangles are normalized, which loses their direction.
  bool mirrorX = (destRect.right < destRect.left) != (sourceRect.right < sourceRect.left);
  bool mirrorY = (destRect.bottom < destRect.top) != (sourceRect.bottom < sourceRect.top);
  destRect = normalizedRect(destRect);
  sourceRect = normalizedRect(sourceRect);
  int32_t destWidth = destRect.right - destRect.left, destHeight = destRect.bottom - destRect.top;
  int32_t sourceWidth = sourceRect.right - sourceRect.left,
          sourceHeight = sourceRect.bottom - sourceRect.top;
  RECT area = intersectRects(destRect, drawableArea(dest, *target));
  bool usesSource = source && ropUsesSource(table);
  // Nothing to draw counts as success. The test also keeps zero lengths away from the division in
  // makeSpans, as a destination without width or height leaves an empty area.
  if (isEmptyRect(area) || (usesSource && (sourceWidth == 0 || sourceHeight == 0))) return true;
  // Without a source the spans are still built, so the destination stands in for it at 1:1; the
  // loop below then ignores them.
  if (!usesSource) sourceRect = destRect, sourceWidth = destWidth, sourceHeight = destHeight;

  // A copy within one surface reads a snapshot of the source.
  Surface snapshot{};
  // Otherwise pixels already drawn would be read again as source. Only the part of the source
  // rectangle inside the surface is copied.
  if (usesSource && source == target) {
    RECT bounds = intersectRects(sourceRect, RECT{0, 0, source->width, source->height});
    if (isEmptyRect(bounds)) return true;
    if (!createSurface(snapshot, bounds.right - bounds.left, bounds.bottom - bounds.top, 0))
      return false;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y)
      std::memcpy(rowOf(snapshot, y - bounds.top), rowOf(*source, y) + bounds.left,
                  sizeof(uint32_t) * static_cast<size_t>(snapshot.width));
    // The rectangle moves into the snapshot's coordinates but keeps its full size, so the scale is
    // unchanged. Source columns 10 to 30 of a surface 20 wide become 0 to 20 over a snapshot of
    // 10, and boxes from column 10 on are skipped.
    sourceRect = RECT{sourceRect.left - bounds.left, sourceRect.top - bounds.top,
                      sourceRect.right - bounds.left, sourceRect.bottom - bounds.top};
    source = &snapshot;
  }

  int32_t columns = area.right - area.left, rows = area.bottom - area.top;
  Spans across{}, down{};
  bool ready = makeSpans(across, columns, destRect.left, destWidth, sourceRect.left, sourceWidth,
                         mirrorX, area.left) &&
               makeSpans(down, rows, destRect.top, destHeight, sourceRect.top, sourceHeight,
                         mirrorY, area.top);
  if (ready) {
    auto* brush = static_cast<Brush*>(findHandle(dest.brush, HandleKind::Brush));
    // A hollow brush, or none, counts as black in the raster operation.
    uint32_t pattern = brush && !brush->hollow ? pixelOf(brush->color) : 0;
    // The DC's stretch mode matters only if some axis shrinks; otherwise each box is a single
    // source pixel.
    int mode =
        sourceWidth > destWidth || sourceHeight > destHeight ? dest.stretchMode : COLORONCOLOR;
    bool plainCopy = usesSource && table == ropTable(SRCCOPY);
    for (int32_t j = 0; j < rows; ++j) {
      uint32_t* row = rowOf(*target, area.top + j);
      for (int32_t i = 0; i < columns; ++i) {
        uint32_t sourcePixel = 0;
        // A destination pixel whose box lies wholly outside the source keeps its colour.
        if (usesSource && !combineBox(*source, across.first[i], down.first[j], across.last[i],
                                      down.last[j], mode, &sourcePixel))
          continue;
        uint32_t& pixel = row[area.left + i];
        pixel = plainCopy ? sourcePixel : applyRop(table, pattern, sourcePixel, pixel);
      }
    }
    finishDrawing(dest, area);
  }
  // Reached on failure too: when the second makeSpans runs out of memory, the first block and the
  // snapshot still have to be released.
  memFree(across.first);
  memFree(down.first);
  releaseSurface(snapshot);
  return ready;
}

// A 1:1 source copy without mirroring: whole rows at a time.
bool isPlainCopy(const RECT& destRect, const RECT& sourceRect, DWORD rop) {
  // Testing the destination for positive extents is enough, since the source must have equal ones:
  // mirrored copies go to blit.
  return rop == SRCCOPY && destRect.right > destRect.left && destRect.bottom > destRect.top &&
         destRect.right - destRect.left == sourceRect.right - sourceRect.left &&
         destRect.bottom - destRect.top == sourceRect.bottom - sourceRect.top;
}

bool copyRows(const DeviceContext& dest, RECT destRect, const Surface& source, RECT sourceRect) {
  Surface* target = beginDrawing(dest);
  if (!target) return false;
  RECT area = intersectRects(destRect, drawableArea(dest, *target));
  // Adding dx and dy to a destination position gives its source position.
  int32_t dx = sourceRect.left - destRect.left, dy = sourceRect.top - destRect.top;
  // The source's bounds, moved into destination coordinates, clip the copy so that no row is read
  // outside the source. With the destination at 10 and the source at 0, dx is -10, and a source
  // 100 wide covers columns 10 to 110.
  area = intersectRects(area, RECT{-dx, -dy, source.width - dx, source.height - dy});
  if (isEmptyRect(area)) return true;
  size_t bytes = sizeof(uint32_t) * static_cast<size_t>(area.right - area.left);
  // With dy negative the source rows lie above their destinations, so going from the top would
  // overwrite rows still to be read. Overlap within a single row is left to memmove.
  bool upward = &source == target && dy < 0;  // overlapping rows: copy from the bottom
  for (int32_t k = 0; k < area.bottom - area.top; ++k) {
    int32_t y = upward ? area.bottom - 1 - k : area.top + k;
    std::memmove(rowOf(*target, y) + area.left, rowOf(source, y + dy) + area.left + dx, bytes);
  }
  finishDrawing(dest, area);
  return true;
}

// A rectangle as a caller of the copies gives it: origin and extent, logical.
struct Extent {
  int x, y, width, height;
};

bool blitBetween(HDC dest, Extent logical, HDC source, Extent sourceLogical, DWORD rop) {
  DeviceContext* target = findDC(dest);
  DeviceContext* from = source ? findDC(source) : nullptr;
  // A null source DC is accepted as long as the operation does not read a source; a handle that is
  // given must be valid either way.
  if (!target || (source && !from) || (!from && ropUsesSource(ropTable(rop)))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  RECT destRect = deviceRect(*target, logical.x, logical.y, logical.width, logical.height);
  if (!from) return blit(*target, destRect, nullptr, destRect, rop);
  // The source is only read, but a DIB's bits may have changed since its surface was last decoded,
  // so it is refreshed as well.
  Surface* sourceSurface = beginDrawing(*from);
  if (!sourceSurface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  RECT sourceRect = deviceRect(*from, sourceLogical.x, sourceLogical.y, sourceLogical.width,
                               sourceLogical.height);
  if (isPlainCopy(destRect, sourceRect, rop))
    return copyRows(*target, destRect, *sourceSurface, sourceRect);
  return blit(*target, destRect, sourceSurface, sourceRect, rop);
}
}  // namespace

// ---- Pixel formats ----

bool isDibBitCount(unsigned bits) noexcept {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Lines are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, hence 12 bytes, and
// 10 pixels of 1 bit take 4.
uint64_t lineBytesOf(uint64_t width, unsigned bits) noexcept {
  return (width * bits + 31) / 32 * 4;
}

void defaultFormat(PixelFormat& format, uint16_t bits) noexcept {
  format.bits = bits;
  // Formats above 8 bits have no colour table: the count is 0 and `colors` is left as it was.
  format.colorCount = bits <= 8 ? 1u << bits : 0;
  if (bits == 1) {
    format.colors[0] = 0;
    format.colors[1] = 0x00FFFFFF;
  } else if (bits == 4) {
    std::copy(std::begin(kStandardColors), std::end(kStandardColors), format.colors);
  } else if (bits == 8) {
    for (uint32_t i = 0; i < 256; ++i) {
      // The index is split into 3 bits of red, 3 of green and 2 of blue, each scaled to 0..255.
      // Index 37 (001 001 01) gives 36, 36 and 85.
      uint32_t red = (i >> 5) * 255 / 7, green = ((i >> 2) & 7) * 255 / 7, blue = (i & 3) * 255 / 3;
      format.colors[i] = red << 16 | green << 8 | blue;
    }
  }
}

// Checks the header and fills `format`, with the caller's colour table for up to 8 bits. A refusal
// for too many colours comes after the defaults were stored, so `format` is not to be used when
// this returns false.
bool formatOfInfo(const BITMAPINFO* info, PixelFormat& format) noexcept {
  if (!info) return false;
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof(header));
  // INT32_MIN is refused because callers negate a negative (top-down) height, and that value has
  // no positive counterpart.
  if (header.biSize < sizeof(header) || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biHeight == INT32_MIN || header.biPlanes != 1 || !isDibBitCount(header.biBitCount) ||
      header.biCompression != BI_RGB)
    return false;
  defaultFormat(format, header.biBitCount);
  if (header.biBitCount > 8) return true;
  if (header.biClrUsed > format.colorCount) return false;
  if (header.biClrUsed) format.colorCount = header.biClrUsed;
  // The table follows the header at its stated size, so longer headers than BITMAPINFOHEADER work
  // too. Entries are copied out because the address need not be aligned.
  const auto* table = reinterpret_cast<const uint8_t*>(info) + header.biSize;
  for (uint32_t i = 0; i < format.colorCount; ++i) {
    RGBQUAD entry;
    std::memcpy(&entry, table + 4 * i, sizeof(entry));
    format.colors[i] = uint32_t{entry.rgbRed} << 16 | uint32_t{entry.rgbGreen} << 8 | entry.rgbBlue;
  }
  return true;
}

// Unpacks `count` pixels starting at pixel `first` into out[0] onwards. A colour index beyond the
// table reads as black.
void decodeLine(const PixelFormat& format, const uint8_t* line, int32_t first, int32_t count,
                uint32_t* out) noexcept {
  auto color = [&](uint32_t index) {
    return index < format.colorCount ? format.colors[index] : 0u;
  };
  for (int32_t k = 0; k < count; ++k) {
    auto i = static_cast<size_t>(first + k);
    switch (format.bits) {
      case 1:
        // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1. At 4 bits, likewise,
        // even pixels take the high half of a byte.
        out[k] = color((line[i >> 3] >> (7 - (i & 7))) & 1);
        break;
      case 4:
        out[k] = color((line[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF);
        break;
      case 8:
        out[k] = color(line[i]);
        break;
      case 16: {
        // Low byte first, then 5 bits each of red, green and blue; the top bit is ignored.
        uint32_t value = line[2 * i] | uint32_t{line[2 * i + 1]} << 8;
        out[k] = expand5((value >> 10) & 31) << 16 | expand5((value >> 5) & 31) << 8 |
                 expand5(value & 31);
        break;
      }
      case 24:
        out[k] = uint32_t{line[3 * i + 2]} << 16 | uint32_t{line[3 * i + 1]} << 8 | line[3 * i];
        break;
      default:
        out[k] = uint32_t{line[4 * i + 2]} << 16 | uint32_t{line[4 * i + 1]} << 8 | line[4 * i];
        break;
    }
  }
}

void encodeLine(const PixelFormat& format, const uint32_t* pixels, int32_t count,
                uint8_t* line) noexcept {
  NearestColor nearest{format};
  // Packed pixels are ORed into their bytes, so old bits must be cleared first. This also zeroes
  // the line's padding; at 16 and 24 bits, padding keeps what it held.
  if (format.bits <= 8)
    std::memset(line, 0, lineBytesOf(static_cast<uint64_t>(count), format.bits));
  for (int32_t k = 0; k < count; ++k) {
    auto i = static_cast<size_t>(k);
    uint32_t pixel = pixels[k];
    switch (format.bits) {
      case 1:
        line[i >> 3] |= static_cast<uint8_t>(nearest(pixel) << (7 - (i & 7)));
        break;
      case 4:
        line[i >> 1] |= static_cast<uint8_t>(nearest(pixel) << ((i & 1) ? 0 : 4));
        break;
      case 8:
        line[i] = static_cast<uint8_t>(nearest(pixel));
        break;
      case 16: {
        uint32_t value =
            ((pixel >> 19) & 31) << 10 | ((pixel >> 11) & 31) << 5 | ((pixel >> 3) & 31);
        line[2 * i] = static_cast<uint8_t>(value);
        line[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        break;
      }
      case 24:
        line[3 * i] = static_cast<uint8_t>(pixel);
        line[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
        line[3 * i + 2] = static_cast<uint8_t>(pixel >> 16);
        break;
      default:
        line[4 * i] = static_cast<uint8_t>(pixel);
        line[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
        line[4 * i + 2] = static_cast<uint8_t>(pixel >> 16);
        line[4 * i + 3] = 0;
        break;
    }
  }
}

// Ends a drawing by giving `area` the colours the bitmap can really hold, so that later reads of
// the surface see the stored colours. For a DIB this also updates its bits.
void settleBitmap(Bitmap& bitmap, const RECT& area) noexcept {
  const Surface& surface = bitmap.surface;
  if (bitmap.dibBits) {
    // Whole lines: packed pixels share bytes at the area's edges.
    for (int32_t y = std::max(area.top, 0); y < std::min(area.bottom, surface.height); ++y) {
      encodeLine(bitmap.format, rowOf(surface, y), surface.width, dibLine(bitmap, y));
      // Decoding the line just written puts the rounded colours back into the surface.
      decodeLine(bitmap.format, dibLine(bitmap, y), 0, surface.width, rowOf(surface, y));
    }
    return;
  }
  // 24 and 32 bits hold every surface colour exactly, so nothing needs rounding.
  if (bitmap.format.bits >= 24) return;
  NearestColor nearest{bitmap.format};
  for (int32_t y = std::max(area.top, 0); y < std::min(area.bottom, surface.height); ++y) {
    uint32_t* row = rowOf(surface, y);
    for (int32_t x = std::max(area.left, 0); x < std::min(area.right, surface.width); ++x)
      row[x] =
          bitmap.format.bits == 16 ? quantize16(row[x]) : bitmap.format.colors[nearest(row[x])];
  }
}

// Decodes all of a DIB's bits into its surface, as a program may write to them directly. Other
// bitmaps live in the surface alone.
void refreshBitmap(Bitmap& bitmap) noexcept {
  if (!bitmap.dibBits) return;
  for (int32_t y = 0; y < bitmap.surface.height; ++y)
    decodeLine(bitmap.format, dibLine(bitmap, y), 0, bitmap.surface.width,
               rowOf(bitmap.surface, y));
}

// Call this before reading or drawing on a DC's surface. Because settling rewrites whole lines,
// skipping it would let stale surface pixels overwrite what the program stored in a DIB.
Surface* beginDrawing(const DeviceContext& context) noexcept {
  if (Bitmap* bitmap = bitmapOfDC(context)) refreshBitmap(*bitmap);
  return surfaceOfDC(context);
}

void finishDrawing(const DeviceContext& context, const RECT& area) noexcept {
  if (Bitmap* bitmap = bitmapOfDC(context)) settleBitmap(*bitmap, area);
}

// ---- Copies ----

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) noexcept {
  return blitBetween(dest, Extent{x, y, width, height}, source,
                     Extent{sourceX, sourceY, width, height}, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) noexcept {
  return blitBetween(dest, Extent{x, y, width, height}, source,
                     Extent{sourceX, sourceY, sourceWidth, sourceHeight}, rop);
}

BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) noexcept {
  // Checked here so that the caller gets ERROR_INVALID_PARAMETER; blitBetween would report the
  // absent source as an invalid handle.
  if (ropUsesSource(ropTable(rop))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return blitBetween(dest, Extent{x, y, width, height}, nullptr, Extent{}, rop);
}

int SetStretchBltMode(HDC dc, int mode) noexcept {
  DeviceContext* context = findDC(dc);
  if (!context || mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(context ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  int previous = context->stretchMode;
  context->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC dc) noexcept {
  DeviceContext* context = findDC(dc);
  return context ? context->stretchMode : 0;
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  unsigned usage, DWORD rop) noexcept {
  DeviceContext* target = findDC(dest);
  PixelFormat format;
  if (!target || !bits || usage != DIB_RGB_COLORS || !formatOfInfo(info, format)) {
    SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  int32_t dibWidth = info->bmiHeader.biWidth;
  bool topDown = info->bmiHeader.biHeight < 0;
  int32_t dibHeight = topDown ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  // In a bottom-up DIB sourceY counts from the bottom. With a height of 100, sourceY 10 and
  // sourceHeight 20, the rectangle runs from row 70 to 90. A negative sourceHeight leaves it
  // inverted, which blit draws mirrored.
  int64_t top = topDown ? sourceY : int64_t{dibHeight} - sourceY - sourceHeight;
  RECT sourceRect{sourceX, static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)), 0,
                  0};
  sourceRect.right = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{sourceX} + sourceWidth, INT32_MIN, INT32_MAX));
  sourceRect.bottom =
      static_cast<int32_t>(std::clamp<int64_t>(top + sourceHeight, INT32_MIN, INT32_MAX));

  // Only the part of the DIB that the rectangle covers is decoded.
  RECT part = intersectRects(normalizedRect(sourceRect), RECT{0, 0, dibWidth, dibHeight});
  int lines = sourceHeight < 0 ? -sourceHeight : sourceHeight;
  // The result is the number of lines asked for, not those found inside the DIB or drawn.
  if (isEmptyRect(part)) return lines;
  Surface decoded{};
  if (!createSurface(decoded, part.right - part.left, part.bottom - part.top, 0)) return 0;
  size_t stride = lineBytesOf(static_cast<uint64_t>(dibWidth), format.bits);
  for (int32_t row = part.top; row < part.bottom; ++row) {
    int32_t line = topDown ? row : dibHeight - 1 - row;
    decodeLine(format, static_cast<const uint8_t*>(bits) + stride * static_cast<size_t>(line),
               part.left, decoded.width, rowOf(decoded, row - part.top));
  }
  // Relative to the decoded part, at the original size, so the scale holds even where the
  // rectangle reaches beyond the DIB.
  sourceRect = RECT{sourceRect.left - part.left, sourceRect.top - part.top,
                    sourceRect.right - part.left, sourceRect.bottom - part.top};
  RECT destRect = deviceRect(*target, x, y, width, height);
  bool done = isPlainCopy(destRect, sourceRect, rop)
                  ? copyRows(*target, destRect, decoded, sourceRect)
                  : blit(*target, destRect, &decoded, sourceRect, rop);
  releaseSurface(decoded);
  return done ? lines : 0;
}

int GetDIBits(HDC dc, HBITMAP bitmap, unsigned start, unsigned count, void* bits, BITMAPINFO* info,
              unsigned usage) noexcept {
  auto* body = static_cast<Bitmap*>(findHandle(bitmap, HandleKind::Bitmap));
  // The DC only has to be valid; its colours play no part in the conversion.
  if (!findDC(dc) || !body || !info || usage != DIB_RGB_COLORS) {
    SetLastError(body && info ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  const Surface& surface = body->surface;
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof(header));
  // Without a buffer this is a query: the header is filled in and no pixels are copied. A bit
  // count of 0 asks for the bitmap's own, and the sign of biHeight, which chooses the line order,
  // is kept.
  if (!bits) {
    if (header.biSize < sizeof(header)) return 0;
    if (header.biBitCount == 0) header.biBitCount = body->format.bits;
    if (!isDibBitCount(header.biBitCount)) return 0;
    header.biWidth = surface.width;
    header.biHeight = header.biHeight < 0 ? -surface.height : surface.height;
    header.biPlanes = 1;
    header.biCompression = BI_RGB;
    header.biSizeImage =
        static_cast<uint32_t>(lineBytesOf(static_cast<uint64_t>(surface.width), header.biBitCount) *
                              static_cast<uint64_t>(surface.height));
    std::memcpy(info, &header, sizeof(header));
    return 1;
  }
  PixelFormat format;
  // Here formatOfInfo serves as a check; the colours it read are replaced below. The width must
  // match because lines are copied whole.
  if (!formatOfInfo(info, format) || header.biWidth != surface.width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The bitmap's own colours when it has as many bits, else the defaults.
  if (header.biBitCount <= 8 && body->format.bits == header.biBitCount)
    format = body->format;
  else
    defaultFormat(format, header.biBitCount);
  auto* table = reinterpret_cast<uint8_t*>(info) + header.biSize;
  // The table used for encoding is written back to the caller, whose `info` needs room for it: up
  // to 256 entries at 8 bits.
  for (uint32_t i = 0; header.biBitCount <= 8 && i < format.colorCount; ++i) {
    RGBQUAD entry{static_cast<uint8_t>(format.colors[i]),
                  static_cast<uint8_t>(format.colors[i] >> 8),
                  static_cast<uint8_t>(format.colors[i] >> 16), 0};
    std::memcpy(table + 4 * i, &entry, sizeof(entry));
  }
  refreshBitmap(*body);
  bool topDown = header.biHeight < 0;
  auto height = static_cast<unsigned>(surface.height);
  // Testing `start` first keeps the unsigned subtraction from wrapping. With a height of 100,
  // start 90 and count 20, 10 lines are copied.
  unsigned copied = start < height ? std::min(count, height - start) : 0;
  size_t stride = lineBytesOf(static_cast<uint64_t>(surface.width), format.bits);
  for (unsigned k = 0; k < copied; ++k) {
    unsigned line = start + k;
    auto row = static_cast<int32_t>(topDown ? line : height - 1 - line);
    encodeLine(format, rowOf(surface, row), surface.width,
               static_cast<uint8_t*>(bits) + stride * k);
  }
  return static_cast<int>(copied);
}

}  // namespace vexo::platform
