// Pages of TIFF files through libtiff, as plain routines under the TIFF
// document engine: reading a page into an uncompressed image with its tags,
// writing pages with a chosen compression into a new file that replaces the
// target only when it is complete. libtiff's warnings and errors never reach
// standard error: each reader and writer keeps them in its diagnostics.
#ifndef VEXO_ENGINES_VXTIFF_TIFFPAGES_H
#define VEXO_ENGINES_VXTIFF_TIFFPAGES_H

#include <cstddef>
#include <cstdint>

namespace vxtiff {

// What libtiff said: the first error and the first warning, and how many of
// each there were.
struct Diagnostics {
  char error[256];
  char warning[256];
  uint32_t errors;
  uint32_t warnings;
};

// TIFF photometric interpretations, and the byte order of a DIB's colour
// pixels, which pages may hold and which is written as RGB.
enum Photometric : int16_t {
  kWhiteIsZero = 0,
  kBlackIsZero = 1,
  kRGB = 2,
  kPalette = 3,
  kBGR = 120
};

// Compressions a page is written with (the TIFF codes).
enum Compression : uint16_t {
  kNone = 1,
  kCCITTG3 = 3,
  kCCITTG4 = 4,
  kLZW = 5,
  kDeflate = 8,
  kPackBits = 32773
};

// The largest side and line of a page: what a raw image's 16-bit fields hold.
constexpr int32_t kMaxSide = 32767;
// Pixels of one page, whatever its file claims (a page of G4 can promise far
// more than the file holds).
constexpr size_t kMaxPageBytes = size_t{256} << 20;

struct PaletteColor {
  uint8_t red, green, blue;
};

// One uncompressed page: lines top first, bytesPerLine apart, pixels as a
// raw image lays them out (1, 4 or 8 bits of grey or palette index, or three
// 8-bit samples). Pixels and palette are the system allocator's.
struct PageImage {
  int32_t width, height, bytesPerLine;
  int16_t bitsPerSample, samplesPerPixel, photometric;
  int16_t xResolution, yResolution;  // dots per inch, 0 when unknown
  uint16_t compression;              // as read; what a writer is asked to keep
  uint16_t paletteSize;
  PaletteColor* palette;
  uint8_t* pixels;
};

// TIFF field types a tag's values may have.
enum TagType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// One tag of a page: `count` values of `type` in host order (RATIONAL as
// pairs of numerator and denominator), `values` the system allocator's.
struct PageTag {
  uint16_t id;
  uint16_t type;
  uint32_t count;
  void* values;
};

// The tags kept with a page: those asked for that the page has.
struct PageTags {
  PageTag* tags;
  uint32_t count;
};

// Releases what a page or a tag list holds and zeroes it.
void freePage(PageImage& page) noexcept;
void freeTags(PageTags& tags) noexcept;

// Bytes of one line of `width` pixels of the format, 0 for a format a page
// cannot hold.
int32_t lineBytes(int32_t width, int16_t bitsPerSample, int16_t samplesPerPixel) noexcept;

// A new page with zeroed pixels; false (and the page empty) for a format or
// a size a page cannot hold, or without memory.
bool allocPage(PageImage& page, int32_t width, int32_t height, int16_t bitsPerSample,
               int16_t samplesPerPixel, int16_t photometric) noexcept;

// What a file is: a file replaced or written to since has another stamp
// (a write within the file system's clock tick that keeps the size may go
// unseen; a replacement, as every writer here makes, never does). Renaming
// a file keeps its stamp.
struct FileStamp {
  uint64_t device, inode, size;
  int64_t modified;  // nanoseconds
};

// The stamp of the file at `path` (through a link, the file it names);
// false, the stamp zero, when there is none.
bool stampOf(const char* path, FileStamp& stamp) noexcept;
bool sameFile(const FileStamp& a, const FileStamp& b) noexcept;

struct Reader;

// Opens a file, or a block of bytes that must outlive the reader, for
// reading, and walks its chain of directories once; null when libtiff
// refuses it (the reason in `diagnostics`) or without memory. Pages are
// then reached in any order without walking the chain again.
Reader* openReader(const char* path, Diagnostics& diagnostics) noexcept;
Reader* openReaderOnBytes(const void* bytes, size_t size, Diagnostics& diagnostics) noexcept;
void closeReader(Reader* reader) noexcept;

// The reader's diagnostics: of its last read, else of its opening.
const Diagnostics& readerDiagnostics(const Reader* reader) noexcept;
// The file as it was opened (zero for a block of bytes); the reader goes on
// reading that file whatever takes its name later.
const FileStamp& readerStamp(const Reader* reader) noexcept;

// Pages of the file (directories of its chain), 0 when it has none.
int32_t pageCount(Reader* reader) noexcept;

// The tag id that asks for every tag of a page besides those of its layout.
constexpr uint32_t kEveryTag = 65535;

// Reads page `index` (from 0) into `page`, converting what is neither 1-,
// 4- or 8-bit grey or palette nor 8-bit RGB into 8-bit RGB, and turned as
// its Orientation says the way libtiff's oriented reader turns it (flipped
// for a page stored from the right or the bottom, never transposed: the
// orientations 5 to 8 keep their sides), and the tags of
// `tagIds` it has into `tags`, each once (either may be null). False with
// the page and tags empty and the reason in the diagnostics; a page whose
// sizes exceed the limits, or that claims more uncompressed bytes than the
// file has, is refused before its pixels are allocated.
bool readPage(Reader* reader, int32_t index, PageImage* page, const uint32_t* tagIds,
              size_t tagIdCount, PageTags* tags) noexcept;
// readPage's pixels of page `index` into pixels its caller holds: `page`
// is the page as readPageFormat describes it, its pixels (height x
// bytesPerLine bytes, zeroed) the caller's; its palette, for a palette
// page, is then the page's own (freed with freePage once the caller has
// taken its pixels back). False with the reason in the diagnostics, the
// pixels partly written, for what readPage refuses, or for a page not of
// that format.
bool readPageInto(Reader* reader, int32_t index, PageImage& page) noexcept;
// A page as its file stores it, which a copy keeps.
struct StoredFormat {
  uint16_t bitsPerSample, samplesPerPixel, photometric, compression;
  uint16_t planarConfig, fillOrder, orientation, predictor;
  uint32_t tileWidth, tileHeight;  // 0 for a page in strips
  bool asStored;                   // readPage gives its pixels as stored, not as 8-bit RGB
  bool copyable;                   // copyPage can copy its strips or tiles as they are
};

// What readPage would give as page `index`, without pixels and palette
// (both null), and how the page is stored (`stored` may be null): nothing
// is decoded. False with the reason in the diagnostics for a page readPage
// refuses before decoding, whose strips or tiles lie beyond the end of the
// file, or whose format no reader here decodes (such a page may still be
// StoredFormat::copyable).
bool readPageFormat(Reader* reader, int32_t index, PageImage& format,
                    StoredFormat* stored = nullptr) noexcept;

struct Writer;

// How a writer's file takes its name.
enum class WriteMode : uint8_t {
  kReplace,    // replaces the file (through a link, the file it names), as cp does
  kCreate,     // a new file only: any existing name is refused (a link is never
               // followed), at the start and again at the commit
  kOverwrite,  // replaces a regular file, refuses a symbolic link
};

// Starts a new file beside `path` (its directory, a name of its own); the
// target is not touched until commitWriter. Null when the file cannot be
// made or `mode` refuses the name, the reason in `diagnostics`.
Writer* openWriter(const char* path, Diagnostics& diagnostics,
                   WriteMode mode = WriteMode::kReplace) noexcept;

// The commit is refused unless the target is still the file `expected`
// stamps: for a file written back after it was read, whose other writes
// would otherwise be lost. (The target is checked just before it is
// replaced; a write in between is not seen.)
void guardTarget(Writer* writer, const FileStamp& expected) noexcept;

// Appends a page written with `compression` (CCITT G3 and G4 for 1-bit pages
// only) and the tags given (may be null). False when the format, the
// compression or a tag cannot be written, or the file cannot grow, the
// reason in the diagnostics (for a failed write, its errno's text; a file
// still held in memory, up to 8 MiB, finds out at the commit).
bool writePage(Writer* writer, const PageImage& page, uint16_t compression,
               const PageTags* tags) noexcept;

// Appends page `index` of `reader` as it is stored: its compressed strips
// or tiles, its layout and every field of its directory (those of its
// codec too), except the tags that readPage keeps for `keptIds`, which
// come from `tags` instead (may be null: none), so a caller's changes to
// them are what is written. Directories it points at (EXIF, sub-images)
// are not copied. False, the reason in the writer's diagnostics (a read's
// in the reader's), for a page that is not StoredFormat::copyable, or
// when a strip cannot be read or the file cannot grow; the writer is then
// fit only to be abandoned.
bool copyPage(Writer* writer, Reader* reader, int32_t index, const PageTags* tags,
              const uint32_t* keptIds, size_t keptIdCount) noexcept;

// Finishes the file and renames it over the target; false (the target as it
// was) when that fails. Either way the writer is gone, its diagnostics left
// in `diagnostics`; on success the new file's stamp in `written` (may be
// null). With `deferSync`, a file that takes a free name is left for the
// caller to flush to disk (syncfs) with others; one that replaces a file is
// flushed before the rename all the same.
bool commitWriter(Writer* writer, Diagnostics& diagnostics, FileStamp* written = nullptr,
                  bool deferSync = false) noexcept;
// Removes the unfinished file; the target stays as it was.
void abandonWriter(Writer* writer) noexcept;
const Diagnostics& writerDiagnostics(const Writer* writer) noexcept;

// True for a compression writePage accepts for pages of that depth.
bool canCompress(uint16_t compression, int16_t bitsPerSample, int16_t samplesPerPixel) noexcept;

// ---- Turning and scaling (the output properties of the engine) ----

// A new page `out`: `page` turned clockwise by 90, 180 or 270 degrees (0 a
// copy), with its palette, photometric code and compression; the
// resolutions change places on a quarter turn. False (out empty) for
// another angle, a page the format cannot hold, or without memory.
bool rotatePage(const PageImage& page, int32_t degrees, PageImage& out) noexcept;

// A side of `side` pixels scaled by num / den, rounded to the nearest pixel
// and never below 1 (0 for a factor that is not above 0).
int64_t scaledSide(int32_t side, int32_t num, int32_t den) noexcept;

// A new page `out`: `page` scaled by num / den along both sides. Growing
// repeats pixels; shrinking averages the pixels each new pixel covers for
// grey (4 and 8 bits) and RGB pages, and takes the covered pixel nearest
// its centre for bilevel and palette pages, whose values are no levels.
// The resolutions are scaled by the same factor (rounded, 0 stays unknown),
// so the page keeps its size on paper. False (out empty) for a factor that
// is not above 0, a side beyond kMaxSide or more than kMaxPageBytes of
// pixels, or without memory.
bool scalePage(const PageImage& page, int32_t num, int32_t den, PageImage& out) noexcept;

}  // namespace vxtiff

#endif
