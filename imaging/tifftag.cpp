// TiffTag: the chain of image file directories (IFDs) of a TIFF file, read
// whole at open, edited in memory, and written back without touching the
// image data. Both byte orders, classic TIFF (version 42: 32-bit offsets,
// 12-byte entries) and BigTIFF (version 43: 64-bit offsets and counts,
// 20-byte entries, values of up to 8 bytes in the entry); only the widths of
// the fields differ (Format), and a file keeps its format. Entries are held
// in machine order, except that a value field holding the values themselves
// keeps the file's bytes.
//
// The file is outside input. Every directory must lie inside the file, the
// directories read may not add up to more bytes than the file holds, and a
// chain that comes back to a directory already read ends there (invalid input, the
// file stays open and the directories read stay usable). Memory is thus
// bounded by the file's size, and no chain is followed for ever.
//
// Writing never overwrites what a reader of the file may still follow.
// addTag keeps values of more than 4 bytes in memory; flushIFDs appends them
// and a new copy of every changed directory at even offsets past the end,
// flushes and syncs, and only then rewrites the 4-byte link that points to
// the first directory of each changed run (the header's first IFD offset or
// the previous directory's next offset). A process killed at any point
// leaves every directory either old or new, and a failure before the links
// are written truncates the file back to its length. A link that would land
// on another directory or on a value is not written (invalid input). Old copies stay
// in the file, unreferenced. A link is one write of 4 bytes (8 in BigTIFF).
//
// Edits of one file are serialised by an advisory lock that an editor holds
// from before it reads the chain until it closes, and a reader never sees a
// flush half done (see the locks under Files).
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/tifftag.h>

#include "platform/assert.h"
#include "platform/platform.h"

namespace {
namespace pf = vexo::platform;

// One directory entry. `pending` holds values of more than 4 bytes that
// addTag set, in the file's byte order, until a flush appends them.
struct TagEntry {
  uint16_t tag;
  uint16_t type;
  uint64_t count;
  uint64_t value;  // an offset in machine order, or the inline values as in the file
  uint8_t* pending;
};

// Invariant: entryCount <= the format's maxEntries, read or added.
struct TiffDirectory {
  TagEntry* entries;     // owned, or null when there are none
  uint32_t storedCount;  // entries of the copy at `position`
  uint32_t entryCount;
  int32_t currentTag;
  uint64_t position;  // file offset of this IFD, 0 while it is only in memory
  uint64_t next;      // file offset of the next IFD, 0 for the last
  bool changed;       // edited since it was read or last written
};

struct TiffHeader {
  char byteOrder[2];
  uint16_t magic;  // 42, or 43 for BigTIFF
  uint64_t firstIFD;
};

// Invariants of the chain:
//  - directories holds capacity records, the first ifdCount of them the
//    directories in chain order; currentIFD is -1 or one of those.
//  - A record that is in the file (position != 0) lies wholly inside it:
//    position + the bytes of its storedCount entries <= fileLength. A chain
//    that comes back to a directory already read is cut there, so no
//    record is read twice.
//  - Every record holds at most the format's maxEntries entries.
// chainHolds checks them where the chain changes: read, grown, written.
struct TiffTagSlice {
  std::FILE* file;
  int32_t bigEndian;
  int32_t bigTIFF;
  int32_t ifdCount;
  int32_t currentIFD;
  TiffDirectory* directories;
  TiffHeader header;
  int32_t capacity;     // directory records allocated
  uint64_t fileLength;  // as this object last saw or made it
  uint8_t* window;      // the file's bytes from windowStart, read ahead
  uint64_t windowStart;
  uint64_t windowLength;
  dev_t device;  // of the file, while it is open for update
  ino_t inode;
  TiffTagSlice* nextEditor;  // in `editors`, while the file is open for update
};

ClassRecord* implTiffTag = nullptr;

// The objects of this process whose files are open for update. Another
// update open of one of those files would wait for ever for the editor lock
// that this process holds, and is refused instead.
TiffTagSlice* editors = nullptr;

// The widths that set the two formats apart.
struct Format {
  bool big;  // BigTIFF
  uint16_t magic;
  uint32_t header;      // bytes of the header
  uint32_t countField;  // bytes of a directory's entry count
  uint32_t entry;       // bytes of an entry
  uint32_t field;       // bytes of an entry's value count and value field, and of a link
  uint64_t maxOffset;   // the largest offset a field holds (and a file position can be)
  uint32_t maxEntries;  // classic: a directory's count is 16 bits; BigTIFF: as held in memory
};
constexpr Format kClassic{false, 42, 8, 2, 12, 4, UINT32_MAX, 65535};
constexpr Format kBigTIFF{true, 43, 16, 8, 20, 8, INT64_MAX, UINT32_MAX};
constexpr uint16_t kBigTIFFOffsetSize = 8;
constexpr uint32_t kPieceSize = 32767;  // the largest transfer of _hugeRead and _hugeWrite
constexpr uint32_t kWindowSize = 65536;
constexpr bool kMachineBigEndian = std::endian::native == std::endian::big;

enum : int32_t {
  kNoObject = VX_MSG_NO_REQUIRED_OBJECT,
  kOutOfMemory = VX_MSG_OUT_OF_MEMORY,
  kWriteError = VX_MSG_FILESTREAM_WRITE_ERROR,
  kSeekError = VX_MSG_FILESTREAM_SEEK_ERROR,
  kBadIndex = VX_MSG_INVALID_INDEX,
  kInvalidInput = VX_MSG_INVALID_INPUT,
  kRefused = VX_MSG_ERROR,            // with the reason as its value
  kSystemError = VX_MSG_SYSTEM_ERROR  // with errno's text, under the error it explains
};

// ---- Byte order ----

// A number of `width` bytes (2, 4 or 8) in the file's order.
uint64_t load(const uint8_t* p, uint32_t width, bool big) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= uint64_t{p[big ? width - 1 - i : i]} << (8 * i);
  return v;
}
uint16_t load16(const uint8_t* p, bool big) { return static_cast<uint16_t>(load(p, 2, big)); }
void store(uint8_t* p, uint64_t v, uint32_t width, bool big) {
  for (uint32_t i = 0; i < width; ++i)
    p[big ? width - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes per value of each field type, and the width in which its bytes are
// ordered (a RATIONAL is two LONGs); 0 for codes the format does not know:
// classic files know 1-12, BigTIFF also IFD (13) and the 64-bit 16-18.
uint32_t valueSize(uint16_t type, const Format& format) {
  static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  size_t known = format.big ? std::size(kSizes) : VX_TIFF_DOUBLE + 1;
  return type < known ? kSizes[type] : 0;
}
uint32_t unitSize(uint16_t type, const Format& format) {
  return type == VX_TIFF_RATIONAL || type == VX_TIFF_SRATIONAL ? 4 : valueSize(type, format);
}

// Copies `bytes` bytes between the file's order and the machine's; the same
// operation either way. `to` may be `from`.
void reorder(uint8_t* to, const uint8_t* from, uint64_t bytes, uint16_t type, bool bigEndian,
             const Format& format) {
  uint32_t unit = unitSize(type, format);
  if (bigEndian == kMachineBigEndian || unit <= 1) {
    if (to != from) std::memmove(to, from, bytes);
    return;
  }
  for (uint64_t at = 0; at + unit <= bytes; at += unit) {
    uint8_t swapped[8];
    for (uint32_t i = 0; i < unit; ++i) swapped[i] = from[at + unit - 1 - i];
    std::memcpy(to + at, swapped, unit);
  }
}

// Saturates: a BigTIFF count may be any 64-bit number.
uint64_t byteCount(const TagEntry& entry, const Format& format) {
  uint32_t size = valueSize(entry.type, format);
  return size && entry.count > UINT64_MAX / size ? UINT64_MAX : entry.count * size;
}

// The value field holds an offset: the values are known not to fit in it.
bool holdsOffset(const TagEntry& entry, const Format& format) {
  return byteCount(entry, format) > format.field;
}

uint64_t directoryBytes(uint64_t entries, const Format& format) {
  return format.countField + uint64_t{format.entry} * entries + format.field;
}

uint64_t even(uint64_t offset) { return offset + (offset & 1); }

// ---- Files ----

bool seekTo(std::FILE* file, uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Two locks, open-file-description locks on bytes that name them (not the
// file's data; a lock may lie past the end). An editor holds kEditorLock
// exclusively from before it reads the chain until it closes, so that edits
// of one file follow one another, each on the chain the one before it left.
// A flush holds kCommitLock exclusively while it writes, and a reader holds
// it shared while it reads the chain, so that no reader sees the links of a
// flush half rewritten; a reader waits for a flush, never for an editor that
// only holds the file open.
constexpr off_t kEditorLock = 0;
constexpr off_t kCommitLock = 1;

// Waits for the lock (F_RDLCK or F_WRLCK), or lets it go (F_UNLCK); false,
// with errno, when the file system refuses it.
bool lockFile(int fd, off_t which, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = which;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Positioned reads beside the stream, whose writes are always flushed
// before anything is read: a directory and the values near it come in one
// system call through the window. The bytes that arrived.
uint64_t readFully(std::FILE* file, uint64_t offset, uint8_t* buffer, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    ssize_t got =
        pread(fileno(file), buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

uint64_t readAt(TiffTagSlice* self, uint64_t offset, uint8_t* buffer, uint64_t count) {
  // No file position lies there (a BigTIFF offset is any 64-bit number).
  if (offset > uint64_t{INT64_MAX} || count > uint64_t{INT64_MAX} - offset) return 0;
  if (!self->window && count <= kWindowSize)
    self->window = static_cast<uint8_t*>(pf::memAlloc(kWindowSize));
  if (!self->window || count > kWindowSize) return readFully(self->file, offset, buffer, count);
  if (offset < self->windowStart || offset + count > self->windowStart + self->windowLength) {
    self->windowStart = offset;
    self->windowLength = readFully(self->file, offset, self->window, kWindowSize);
  }
  uint64_t available = self->windowStart + self->windowLength - offset;
  if (available > count) available = count;
  std::memcpy(buffer, self->window + (offset - self->windowStart), available);
  return available;
}

bool readBytes(TiffTagSlice* self, uint64_t offset, uint8_t* buffer, uint64_t count) {
  return readAt(self, offset, buffer, count) == count;
}

// Pieces of at most kPieceSize bytes, each one stream item; the first piece
// that fails ends the transfer. The bytes of the pieces that succeeded.
template <class Buffer, class Transfer>
uint64_t transferPieces(Buffer* buffer, uint64_t count, Transfer transfer) {
  uint64_t done = 0;
  while (done < count) {
    size_t piece = count - done < kPieceSize ? static_cast<size_t>(count - done) : kPieceSize;
    if (transfer(buffer + done, piece) != 1) break;
    done += piece;
  }
  return done;
}

uint64_t hugeRead(std::FILE* file, uint8_t* buffer, uint64_t count) {
  return transferPieces(
      buffer, count, [file](uint8_t* at, size_t piece) { return std::fread(at, piece, 1, file); });
}

uint64_t hugeWrite(std::FILE* file, const uint8_t* buffer, uint64_t count) {
  return transferPieces(buffer, count, [file](const uint8_t* at, size_t piece) {
    return std::fwrite(at, piece, 1, file);
  });
}

// ---- Loop detection: the offsets of the directories read, hashed ----

struct OffsetSet {
  uint64_t* slots = nullptr;  // 0 marks a free slot (no directory lies at 0)
  uint32_t capacity = 0;
  uint32_t used = 0;

  OffsetSet() = default;
  OffsetSet(const OffsetSet&) = delete;
  OffsetSet& operator=(const OffsetSet&) = delete;
  ~OffsetSet() { pf::memFree(slots); }

  static uint32_t hash(uint64_t offset) {
    offset = (offset ^ (offset >> 32)) * 0xff51afd7ed558ccdull;
    return static_cast<uint32_t>(offset ^ (offset >> 32));
  }

  bool contains(uint64_t offset) const {
    if (!capacity) return false;
    for (uint32_t i = hash(offset) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
      if (slots[i] == offset) return true;
      if (slots[i] == 0) return false;
    }
  }
  void place(uint64_t offset) {
    uint32_t i = hash(offset) & (capacity - 1);
    while (slots[i] != 0) i = (i + 1) & (capacity - 1);
    slots[i] = offset;
    ++used;
  }
  // False when the set could not grow.
  bool insert(uint64_t offset) {
    if (2 * (used + 1) > capacity) {
      uint32_t grown = capacity ? 2 * capacity : 64;
      auto* fresh = static_cast<uint64_t*>(pf::memAllocZero(sizeof(uint64_t) * grown));
      if (!fresh) return false;
      uint64_t* old = slots;
      uint32_t oldCapacity = capacity;
      slots = fresh;
      capacity = grown;
      used = 0;
      for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i]) place(old[i]);
      pf::memFree(old);
    }
    place(offset);
    return true;
  }
};

// ---- Directories ----

void freeEntries(TiffDirectory& directory) {
  for (uint32_t i = 0; i < directory.entryCount; ++i) pf::memFree(directory.entries[i].pending);
  pf::memFree(directory.entries);
  directory.entries = nullptr;
  directory.entryCount = 0;
}

// Frees every directory; true when there were none.
bool resetContents(TiffTagSlice* self) {
  bool none = self->ifdCount == 0;
  for (int32_t i = 0; i < self->ifdCount; ++i) freeEntries(self->directories[i]);
  pf::memFree(self->directories);
  self->directories = nullptr;
  self->ifdCount = 0;
  self->capacity = 0;
  self->currentIFD = -1;
  return none;
}

bool editedHere(const struct stat& file) {
  for (const TiffTagSlice* editor = editors; editor; editor = editor->nextEditor)
    if (editor->device == file.st_dev && editor->inode == file.st_ino) return true;
  return false;
}

void closeFile(TiffTagSlice* self) {
  for (TiffTagSlice** link = &editors; *link; link = &(*link)->nextEditor)
    if (*link == self) {
      *link = self->nextEditor;
      break;
    }
  self->nextEditor = nullptr;
  if (self->file) std::fclose(self->file);
  self->file = nullptr;
  pf::memFree(self->window);
  self->window = nullptr;
  self->windowLength = 0;
}

const Format& formatOf(const TiffTagSlice* self) { return self->bigTIFF ? kBigTIFF : kClassic; }

[[maybe_unused]] bool chainHolds(const TiffTagSlice* self) {
  if (self->ifdCount < 0 || self->ifdCount > self->capacity) return false;
  if (self->currentIFD < -1 || self->currentIFD >= self->ifdCount) return false;
  const Format& format = formatOf(self);
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    const TiffDirectory& directory = self->directories[i];
    if (directory.entryCount > format.maxEntries) return false;
    if (directory.position != 0 &&
        (directory.position > self->fileLength ||
         directoryBytes(directory.storedCount, format) > self->fileLength - directory.position))
      return false;
  }
  return true;
}

// Appends n empty directory records; false (after out of memory) when they do not fit.
bool appendDirectories(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self,
                       int32_t n) {
  if (n > INT32_MAX - self->ifdCount) {
    vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
    return false;
  }
  int32_t needed = self->ifdCount + n;
  if (needed > self->capacity) {
    int32_t grown = self->capacity <= INT32_MAX / 2 && 2 * self->capacity > needed
                        ? 2 * self->capacity
                        : needed;
    auto* records = static_cast<TiffDirectory*>(
        pf::memRealloc(self->directories, sizeof(TiffDirectory) * size_t(grown)));
    if (!records) {
      vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
      return false;
    }
    self->directories = records;
    self->capacity = grown;
  }
  for (int32_t i = self->ifdCount; i < needed; ++i)
    self->directories[i] = TiffDirectory{nullptr, 0, 0, -1, 0, 0, false};
  self->ifdCount = needed;
  VX_ASSERT(chainHolds(self));
  return true;
}

TiffDirectory* currentDirectory(TiffTagSlice* self) {
  if (!self->directories || self->currentIFD < 0 || self->currentIFD >= self->ifdCount)
    return nullptr;
  return &self->directories[self->currentIFD];
}

TagEntry* currentEntry(TiffTagSlice* self) {
  TiffDirectory* directory = currentDirectory(self);
  if (!directory || !directory->entries || directory->currentTag < 0 ||
      static_cast<uint32_t>(directory->currentTag) >= directory->entryCount)
    return nullptr;
  return &directory->entries[directory->currentTag];
}

// An entry: tag, type, count and value field, the last two of the format's width.
TagEntry decodeEntry(const uint8_t* raw, bool big, const Format& format) {
  const uint8_t* field = raw + 4 + format.field;
  TagEntry entry{load16(raw, big), load16(raw + 2, big), load(raw + 4, format.field, big), 0,
                 nullptr};
  if (holdsOffset(entry, format))
    entry.value = load(field, format.field, big);
  else
    std::memcpy(&entry.value, field, format.field);
  return entry;
}

void encodeEntry(const TagEntry& entry, uint8_t* raw, bool big, const Format& format) {
  uint8_t* field = raw + 4 + format.field;
  store(raw, entry.tag, 2, big);
  store(raw + 2, entry.type, 2, big);
  store(raw + 4, entry.count, format.field, big);
  if (holdsOffset(entry, format))
    store(field, entry.value, format.field, big);
  else
    std::memcpy(field, &entry.value, format.field);
}

enum class ChainEnd { kComplete, kLoop, kFailed };

// Reads the directory at `offset` into the last record; the chain's next
// offset comes back in the record. kFailed after the error was raised.
ChainEnd readDirectory(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self,
                       uint64_t offset, uint64_t* bytesRead) {
  bool big = self->bigEndian != 0;
  const Format& format = formatOf(self);
  uint8_t raw[kBigTIFF.entry];
  if (offset > self->fileLength || self->fileLength - offset < format.countField ||
      !readBytes(self, offset, raw, format.countField)) {
    vx::raise(errorSlot, object, implTiffTag, kSeekError);
    return ChainEnd::kFailed;
  }
  // A count that needs more bytes than the file has is not multiplied out.
  uint64_t count = load(raw, format.countField, big);
  if (count > self->fileLength / format.entry ||
      directoryBytes(count, format) > self->fileLength - offset) {
    vx::raise(errorSlot, object, implTiffTag, kSeekError);
    return ChainEnd::kFailed;
  }
  uint64_t size = directoryBytes(count, format);
  if (count > format.maxEntries) {
    vx::raise(errorSlot, object, implTiffTag, kInvalidInput);
    return ChainEnd::kFailed;
  }
  // Directories that together hold more bytes than the file must overlap.
  *bytesRead += size;
  if (*bytesRead > self->fileLength - format.header) {
    vx::raise(errorSlot, object, implTiffTag, kInvalidInput);
    return ChainEnd::kLoop;
  }
  if (!appendDirectories(errorSlot, object, self, 1)) return ChainEnd::kFailed;
  TiffDirectory& directory = self->directories[self->ifdCount - 1];
  directory.position = offset;
  if (count) {
    directory.entries = static_cast<TagEntry*>(pf::memAlloc(sizeof(TagEntry) * count));
    if (!directory.entries) {
      vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
      return ChainEnd::kFailed;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!readBytes(self, offset + format.countField + uint64_t{format.entry} * i, raw,
                   format.entry)) {
      directory.entryCount = i;
      vx::raise(errorSlot, object, implTiffTag, kSeekError);
      return ChainEnd::kFailed;
    }
    directory.entries[i] = decodeEntry(raw, big, format);
  }
  directory.entryCount = directory.storedCount = static_cast<uint32_t>(count);
  if (!readBytes(self, offset + size - format.field, raw, format.field)) {
    vx::raise(errorSlot, object, implTiffTag, kSeekError);
    return ChainEnd::kFailed;
  }
  directory.next = load(raw, format.field, big);
  return ChainEnd::kComplete;
}

// Reads the chain from the header's first offset. False when the file had
// to be closed; a loop leaves it open.
bool readChain(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self) {
  OffsetSet seen;
  uint64_t bytesRead = 0;
  for (uint64_t offset = self->header.firstIFD; offset != 0;
       offset = self->directories[self->ifdCount - 1].next) {
    if (seen.contains(offset)) {
      vx::raise(errorSlot, object, implTiffTag, kInvalidInput);
      return true;
    }
    if (!seen.insert(offset)) {
      vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
      return false;
    }
    ChainEnd end = readDirectory(errorSlot, object, self, offset, &bytesRead);
    if (end == ChainEnd::kLoop) return true;
    if (end == ChainEnd::kFailed) return false;
  }
  return true;
}

// Opens for update without ever truncating: an existing file that cannot be
// opened for writing is refused, and only a missing one is created. A file
// without write permission bits is read-only even to the superuser. Only a
// regular file is taken, and a FIFO or device is refused without blocking.
// Returns holding the editor lock on the file that the path names once the
// lock is had (its status in `opened`): one replaced (by a rename) or
// removed while the lock was awaited is let go and the path opened again. A
// file another object of this process edits is refused (EBUSY).
std::FILE* openForUpdate(const char* path, bool* created, struct stat* opened) {
  constexpr int kAttempts = 100;  // against a path replaced for ever
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    *created = fd < 0 && errno == ENOENT;
    if (*created) fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && *created && errno == EEXIST) continue;  // made meanwhile by another
    if (fd < 0) return nullptr;
    bool usable =
        fstat(fd, opened) == 0 && S_ISREG(opened->st_mode) && (opened->st_mode & 0222) != 0;
    if (usable && editedHere(*opened)) {
      close(fd);
      errno = EBUSY;
      return nullptr;
    }
    usable = usable && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
             lockFile(fd, kEditorLock, F_WRLCK);
    struct stat named {};
    if (usable && stat(path, &named) == 0 && named.st_dev == opened->st_dev &&
        named.st_ino == opened->st_ino) {
      std::FILE* file = fdopen(fd, "r+b");
      if (!file) close(fd);
      return file;
    }
    int cause = errno;
    close(fd);
    errno = cause;
    if (!usable) return nullptr;
  }
  return nullptr;
}

bool writeNewHeader(TiffTagSlice* self) {
  static constexpr uint8_t kEmptyHeader[kClassic.header] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  self->header = TiffHeader{{'I', 'I'}, 42, 0};
  self->bigEndian = 0;
  self->bigTIFF = 0;
  self->fileLength = kClassic.header;
  return std::fwrite(kEmptyHeader, kClassic.header, 1, self->file) == 1 &&
         std::fflush(self->file) == 0;
}

// Reads the header and the chain of the file just opened; the result of
// openTIFF. A BigTIFF header must say 8-byte offsets and have its reserved
// field 0, as every reader of the format requires.
VXWORD readFile(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self) {
  struct stat status {};
  if (fstat(fileno(self->file), &status) != 0) {
    closeFile(self);
    vx::raise(errorSlot, object, implTiffTag, kNoObject);
    return 0;
  }
  self->fileLength = static_cast<uint64_t>(status.st_size);
  uint8_t raw[kBigTIFF.header];
  uint64_t got = readAt(self, 0, raw, kBigTIFF.header);
  bool little = got >= 2 && raw[0] == 'I' && raw[1] == 'I';
  bool big = got >= 2 && raw[0] == 'M' && raw[1] == 'M';
  if (!little && !big) {
    closeFile(self);
    return 0;
  }
  self->bigEndian = big;
  uint16_t magic = got >= kClassic.header ? load16(raw + 2, big) : 0;
  self->bigTIFF = magic == kBigTIFF.magic;
  const Format& format = formatOf(self);
  bool shortHeader = got < format.header;
  if (shortHeader || (magic != kClassic.magic && magic != kBigTIFF.magic) ||
      (format.big && (load16(raw + 4, big) != kBigTIFFOffsetSize || load16(raw + 6, big) != 0))) {
    closeFile(self);
    self->bigTIFF = 0;
    vx::raise(errorSlot, object, implTiffTag, shortHeader ? kSeekError : kInvalidInput);
    return 0;
  }
  self->header = TiffHeader{{char(raw[0]), char(raw[1])},
                            magic,
                            load(raw + format.header - format.field, format.field, big)};
  if (readChain(errorSlot, object, self)) {
    VX_ASSERT(chainHolds(self));
    return 1;
  }
  closeFile(self);
  return 0;
}

// Opens the file and reads its header and chain; the result of openTIFF.
// An editor reads holding the editor lock, a reader the commit lock (or no
// lock, on a file system that has none: reading changes nothing).
VXWORD openFile(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self,
                const char* name, bool update) {
  char path[pf::kMaxPath];
  bool created = false;
  struct stat status {};
  errno = 0;
  if (name && pf::mapPath(name, path, sizeof path))
    self->file = update ? openForUpdate(path, &created, &status) : pf::openRegularFile(path, "rb");
  if (!self->file) {
    if (update && errno == EBUSY)
      vx::raise(errorSlot, object, implTiffTag, kRefused,
                "the file is open for update by another object");
    vx::raise(errorSlot, object, implTiffTag, kNoObject);
    return 0;
  }
  if (update) {
    self->device = status.st_dev;
    self->inode = status.st_ino;
    self->nextEditor = editors;
    editors = self;
  }
  if (created) {
    if (writeNewHeader(self)) return 1;
    closeFile(self);
    std::remove(path);
    vx::raise(errorSlot, object, implTiffTag, kWriteError);
    return 0;
  }
  bool guarded = !update && lockFile(fileno(self->file), kCommitLock, F_RDLCK);
  VXWORD opened = readFile(errorSlot, object, self);
  if (guarded && self->file) lockFile(fileno(self->file), kCommitLock, F_UNLCK);
  return opened;
}

// ---- Writing back ----

// The directories a flush writes: changed ones that are in the file or have
// entries to put there. A directory added in memory that never received an
// entry stays out of the chain.
bool writes(const TiffDirectory& directory) {
  return directory.changed && (directory.position != 0 || directory.entryCount > 0);
}
bool present(const TiffDirectory& directory) {
  return directory.position != 0 || writes(directory);
}

// The link field that points to directory i: the header's first IFD offset,
// or the next offset of the previous directory in the chain.
uint64_t linkOffset(const TiffTagSlice* self, int32_t previous) {
  const Format& format = formatOf(self);
  if (previous < 0) return format.header - format.field;
  const TiffDirectory& owner = self->directories[previous];
  return owner.position + directoryBytes(owner.storedCount, format) - format.field;
}

// Without overflow: a BigTIFF value may claim to lie anywhere.
bool overlaps(uint64_t start, uint64_t length, uint64_t otherStart, uint64_t otherLength) {
  return start >= otherStart ? start - otherStart < otherLength : otherStart - start < length;
}

// A link may be rewritten only where nothing else the file holds lies: no
// other directory, no value of a tag.
bool linkIsAlone(const TiffTagSlice* self, uint64_t at, int32_t owner) {
  const Format& format = formatOf(self);
  if (at > self->fileLength || self->fileLength - at < format.field) return false;
  if (owner >= 0 && overlaps(at, format.field, 0, format.header)) return false;
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    const TiffDirectory& directory = self->directories[i];
    if (i != owner && directory.position &&
        overlaps(at, format.field, directory.position,
                 directoryBytes(directory.storedCount, format)))
      return false;
    for (uint32_t e = 0; e < directory.entryCount; ++e) {
      const TagEntry& entry = directory.entries[e];
      if (!entry.pending && holdsOffset(entry, format) &&
          overlaps(at, format.field, entry.value, byteCount(entry, format)))
        return false;
    }
  }
  return true;
}

// The next offset a directory written at this flush carries: the new or
// present position of the next directory in the chain, else its own.
uint64_t nextOf(const TiffTagSlice* self, int32_t i, const uint64_t* newPositions) {
  for (int32_t n = i + 1; n < self->ifdCount; ++n) {
    const TiffDirectory& later = self->directories[n];
    if (writes(later)) return newPositions[n];
    if (later.position) return later.position;
  }
  return self->directories[i].next;
}

// Lays out the pending values and the new directory copies past the end of
// the file: value offsets go into the entries (their pending bytes stay
// until the flush is committed), directory positions into newPositions.
// The new end of the file, or 0 when it would pass the format's offsets.
uint64_t layOut(TiffTagSlice* self, uint64_t* newPositions) {
  const Format& format = formatOf(self);
  uint64_t end = self->fileLength;
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    TiffDirectory& directory = self->directories[i];
    for (uint32_t e = 0; writes(directory) && e < directory.entryCount; ++e) {
      TagEntry& entry = directory.entries[e];
      if (!entry.pending) continue;
      end = even(end);
      if (end > format.maxOffset) return 0;
      entry.value = end;
      end += byteCount(entry, format);
    }
  }
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    if (!writes(self->directories[i])) continue;
    end = even(end);
    if (end > format.maxOffset) return 0;
    newPositions[i] = end;
    end += directoryBytes(self->directories[i].entryCount, format);
  }
  return end > format.maxOffset ? 0 : end;
}

bool writePadded(std::FILE* file, uint64_t* at, const uint8_t* bytes, uint64_t count) {
  static constexpr uint8_t kPad = 0;
  if ((*at & 1) && std::fwrite(&kPad, 1, 1, file) != 1) return false;
  *at = even(*at);
  if (hugeWrite(file, bytes, count) != count) return false;
  *at += count;
  return true;
}

bool writeDirectory(const TiffTagSlice* self, int32_t i, const uint64_t* newPositions,
                    uint64_t* at) {
  const TiffDirectory& directory = self->directories[i];
  const Format& format = formatOf(self);
  bool big = self->bigEndian != 0;
  uint64_t size = directoryBytes(directory.entryCount, format);
  auto* bytes = static_cast<uint8_t*>(pf::memAlloc(size));
  if (!bytes) {
    errno = ENOMEM;
    return false;
  }
  VX_ASSERT(directory.entryCount <= format.maxEntries);
  store(bytes, directory.entryCount, format.countField, big);
  for (uint32_t e = 0; e < directory.entryCount; ++e)
    encodeEntry(directory.entries[e], bytes + format.countField + uint64_t{format.entry} * e, big,
                format);
  store(bytes + size - format.field, nextOf(self, i, newPositions), format.field, big);
  bool written = writePadded(self->file, at, bytes, size);
  pf::memFree(bytes);
  return written;
}

// Appends every pending value and every changed directory, then syncs.
bool appendChanges(TiffTagSlice* self, const uint64_t* newPositions) {
  const Format& format = formatOf(self);
  uint64_t at = self->fileLength;
  if (!seekTo(self->file, at)) return false;
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    const TiffDirectory& directory = self->directories[i];
    for (uint32_t e = 0; writes(directory) && e < directory.entryCount; ++e) {
      const TagEntry& entry = directory.entries[e];
      if (entry.pending && !writePadded(self->file, &at, entry.pending, byteCount(entry, format)))
        return false;
    }
  }
  for (int32_t i = 0; i < self->ifdCount; ++i)
    if (writes(self->directories[i]) && !writeDirectory(self, i, newPositions, &at)) return false;
  return std::fflush(self->file) == 0 && fsync(fileno(self->file)) == 0;
}

bool writeLink(TiffTagSlice* self, uint64_t at, uint64_t target) {
  uint32_t width = formatOf(self).field;
  uint8_t raw[kBigTIFF.field];
  store(raw, target, width, self->bigEndian != 0);
  return seekTo(self->file, at) && std::fwrite(raw, width, 1, self->file) == 1 &&
         std::fflush(self->file) == 0 && fsync(fileno(self->file)) == 0;
}

// The run of written directories from `first` is now what the file holds.
void commitRun(TiffTagSlice* self, int32_t previous, int32_t first, const uint64_t* newPositions) {
  if (previous < 0)
    self->header.firstIFD = newPositions[first];
  else
    self->directories[previous].next = newPositions[first];
  for (int32_t i = first; i < self->ifdCount; ++i) {
    TiffDirectory& directory = self->directories[i];
    if (!present(directory)) continue;
    if (!writes(directory)) break;
    directory.next = nextOf(self, i, newPositions);
    directory.position = newPositions[i];
    directory.storedCount = directory.entryCount;
    directory.changed = false;
    for (uint32_t e = 0; e < directory.entryCount; ++e) {
      pf::memFree(directory.entries[e].pending);
      directory.entries[e].pending = nullptr;
    }
  }
}

// Calls start(previous, first) at the first directory of each written run,
// in chain order (previous is -1 before the first directory); false as soon
// as a call is. Whether a directory writes is asked only when the walk
// reaches it, so a call may commit the run it starts.
template <class Start>
bool eachWrittenRun(const TiffTagSlice* self, Start start) {
  int32_t previous = -1;
  bool previousWritten = false;
  for (int32_t i = 0; i < self->ifdCount; ++i) {
    const TiffDirectory& directory = self->directories[i];
    if (!present(directory)) continue;
    bool written = writes(directory);
    if (written && !previousWritten && !start(previous, i)) return false;
    previous = i;
    previousWritten = written;
  }
  return true;
}

// Rewrites the links to the first directory of each written run, in chain
// order; false at the first that fails (the runs before it are committed).
// A committed run no longer counts as written, so the walk goes on past it
// to the next run.
bool commitLinks(TiffTagSlice* self, const uint64_t* newPositions) {
  return eachWrittenRun(self, [&](int32_t previous, int32_t first) {
    if (!writeLink(self, linkOffset(self, previous), newPositions[first])) return false;
    commitRun(self, previous, first, newPositions);
    return true;
  });
}

bool linksAreAlone(const TiffTagSlice* self) {
  return eachWrittenRun(self, [self](int32_t previous, int32_t) {
    return linkIsAlone(self, linkOffset(self, previous), previous);
  });
}

// A write that failed: the write error, over what errno said of it (when it
// said anything), so that a full disk is named as such.
void raiseWriteError(ObjectRecord** errorSlot, ObjectRecord* object, int cause) {
  if (cause) vx::raise(errorSlot, object, implTiffTag, kSystemError, std::strerror(cause));
  vx::raise(errorSlot, object, implTiffTag, kWriteError);
}

// Appends the changes and commits them; the caller holds the commit lock.
void writeChanges(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self) {
  auto* newPositions =
      static_cast<uint64_t*>(pf::memAllocZero(sizeof(uint64_t) * size_t(self->ifdCount)));
  if (!newPositions) {
    vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
    return;
  }
  errno = 0;
  uint64_t end = layOut(self, newPositions);
  if (end == 0 || !appendChanges(self, newPositions)) {
    int cause = end == 0 ? EFBIG : errno;
    // Should the truncation fail too, the appended bytes stay unreferenced:
    // the file still reads as before, and is as long as it now is.
    std::fflush(self->file);
    struct stat status {};
    if (ftruncate(fileno(self->file), static_cast<off_t>(self->fileLength)) != 0 &&
        fstat(fileno(self->file), &status) == 0)
      self->fileLength = static_cast<uint64_t>(status.st_size);
    raiseWriteError(errorSlot, object, cause);
  } else {
    self->fileLength = end;
    errno = 0;
    if (!commitLinks(self, newPositions)) raiseWriteError(errorSlot, object, errno);
  }
  VX_ASSERT(chainHolds(self));
  pf::memFree(newPositions);
}

// A file whose length is not the one this object read or made was changed
// by a writer that takes no lock: appending at the old end would write over
// what it wrote, so the flush is refused.
void writeNewIFDs(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self) {
  if (!self->file || !self->ifdCount) return;
  self->windowLength = 0;  // what it holds may be written over
  if (!linksAreAlone(self)) {
    vx::raise(errorSlot, object, implTiffTag, kInvalidInput);
    return;
  }
  int fd = fileno(self->file);
  if (!lockFile(fd, kCommitLock, F_WRLCK)) {
    raiseWriteError(errorSlot, object, errno);
    return;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || static_cast<uint64_t>(status.st_size) != self->fileLength)
    vx::raise(errorSlot, object, implTiffTag, kRefused, "the file changed since it was read");
  else
    writeChanges(errorSlot, object, self);
  lockFile(fd, kCommitLock, F_UNLCK);
}

// ---- Reading and setting values ----

// Delivers n values of the current entry in machine order; the count
// delivered (whole values only).
VXWORD readValues(ObjectRecord** errorSlot, ObjectRecord* object, TiffTagSlice* self,
                  const TagEntry& entry, uint64_t n, uint8_t* buffer) {
  const Format& format = formatOf(self);
  uint32_t size = valueSize(entry.type, format);
  uint64_t bytes = n * size;
  if (!holdsOffset(entry, format)) {
    std::memcpy(buffer, &entry.value, bytes);
  } else if (entry.pending) {
    std::memcpy(buffer, entry.pending, bytes);
  } else {
    uint64_t got = readAt(self, entry.value, buffer, bytes);
    if (got < bytes) {
      vx::raise(errorSlot, object, implTiffTag, kSeekError);
      n = got / size;
      bytes = n * size;
    }
  }
  reorder(buffer, buffer, bytes, entry.type, self->bigEndian != 0, format);
  return static_cast<VXWORD>(n);
}

// The entry's new value: inline bytes, or a pending block in the file's
// order. False (after the error) when it cannot be had.
bool setValue(ObjectRecord** errorSlot, ObjectRecord* object, const TiffTagSlice* self,
              TagEntry* entry, uint16_t type, uint32_t count, const uint8_t* values) {
  const Format& format = formatOf(self);
  TagEntry fresh{entry->tag, type, count, 0, nullptr};
  uint64_t bytes = byteCount(fresh, format);
  if (holdsOffset(fresh, format)) {
    fresh.pending = static_cast<uint8_t*>(pf::memAlloc(bytes));
    if (!fresh.pending) {
      vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
      return false;
    }
    reorder(fresh.pending, values, bytes, type, self->bigEndian != 0, format);
  } else {
    uint8_t inlined[sizeof fresh.value] = {};
    reorder(inlined, values, bytes, type, self->bigEndian != 0, format);
    std::memcpy(&fresh.value, inlined, sizeof inlined);
  }
  pf::memFree(entry->pending);
  *entry = fresh;
  return true;
}

// Where a new tag goes: before the first entry with a greater tag, so that
// a sorted directory stays sorted as readers expect.
uint32_t insertionPoint(const TiffDirectory& directory, uint16_t tag) {
  uint32_t at = 0;
  while (at < directory.entryCount && directory.entries[at].tag < tag) ++at;
  return at;
}

// Inserts an empty entry for the tag; its index, or -1 after out of memory.
int32_t insertEntry(ObjectRecord** errorSlot, ObjectRecord* object, TiffDirectory* directory,
                    uint16_t tag) {
  auto* entries = static_cast<TagEntry*>(
      pf::memRealloc(directory->entries, sizeof(TagEntry) * (directory->entryCount + 1)));
  if (!entries) {
    vx::raise(errorSlot, object, implTiffTag, kOutOfMemory);
    return -1;
  }
  directory->entries = entries;
  uint32_t at = insertionPoint(*directory, tag);
  std::memmove(entries + at + 1, entries + at, sizeof(TagEntry) * (directory->entryCount - at));
  entries[at] = TagEntry{tag, 0, 0, 0, nullptr};
  ++directory->entryCount;
  return static_cast<int32_t>(at);
}

// Takes the entry out (its pending value is the caller's to free); the
// array goes with the last entry.
void removeEntry(TiffDirectory* directory, int32_t index) {
  --directory->entryCount;
  std::memmove(directory->entries + index, directory->entries + index + 1,
               sizeof(TagEntry) * (directory->entryCount - uint32_t(index)));
  if (directory->entryCount == 0) {
    pf::memFree(directory->entries);
    directory->entries = nullptr;
  }
}
}  // namespace

// ---- Methods ----

VX_METHOD(TiffTag, objInit, TiffTagSlice) {
  vxSendParentMethNA(errorSlot, implTiffTag, object, "objInit", args);
  *self = TiffTagSlice{};
  self->currentIFD = -1;
  return 0;
}

VX_METHOD(TiffTag, objTerm, TiffTagSlice) {
  vxSendMeth(errorSlot, object, "closeTIFF");
  return vxSendParentMeth(errorSlot, implTiffTag, object, "objTerm");
}

VX_METHOD(TiffTag, openTIFF, TiffTagSlice) {
  const char* path = vx::textArg(args);
  bool update = vxArg(args) == VX_TIFF_UPDATE;
  vxSendMeth(errorSlot, object, "closeTIFF");
  return openFile(errorSlot, object, self, path, update);
}

VX_METHOD(TiffTag, closeTIFF, TiffTagSlice) {
  closeFile(self);
  self->bigEndian = 0;
  self->bigTIFF = 0;
  self->header = TiffHeader{};
  vxSendMeth(errorSlot, object, "_resetContents");
  return 0;
}

VX_METHOD(TiffTag, _resetContents, TiffTagSlice) { return resetContents(self) ? 1 : 0; }

VX_METHOD(TiffTag, getIFDCount, TiffTagSlice) { return self->ifdCount; }

VX_METHOD(TiffTag, getCurIndex, TiffTagSlice) { return self->currentIFD; }

VX_METHOD(TiffTag, setCurIndex, TiffTagSlice) {
  VXWORD index = vxArg(args);
  if (index >= 0 && index < self->ifdCount) {
    self->currentIFD = static_cast<int32_t>(index);
    return index;
  }
  vxFireNotification(errorSlot, object, "OnRangeCheck", index);
  vx::raise(errorSlot, object, implTiffTag, kBadIndex, index, object->cls->name);
  return -1;
}

VX_METHOD(TiffTag, addIFDs, TiffTagSlice) {
  VXWORD n = vxArg(args);
  if (!self->file || n <= 0) return 0;
  if (n > INT32_MAX) n = INT32_MAX;
  return appendDirectories(errorSlot, object, self, static_cast<int32_t>(n)) ? 0 : -1;
}

// Removing a directory from the chain is not provided.
VX_METHOD(TiffTag, deleteIFD, TiffTagSlice) { return -1; }

VX_METHOD(TiffTag, getIFDTagCount, TiffTagSlice) {
  TiffDirectory* directory = currentDirectory(self);
  return directory ? directory->entryCount : 0;
}

// The file offset of the current directory and of the one after it (0 for
// a directory not yet in the file, and after the last); the byte order.
VX_METHOD(TiffTag, getIFDOffset, TiffTagSlice) {
  TiffDirectory* directory = currentDirectory(self);
  return directory ? static_cast<VXWORD>(directory->position) : 0;
}

VX_METHOD(TiffTag, getNextIFDOffset, TiffTagSlice) {
  TiffDirectory* directory = currentDirectory(self);
  return directory ? static_cast<VXWORD>(directory->next) : 0;
}

// The byte order and the format stay known after an open that failed past the header.
VX_METHOD(TiffTag, isBigEndian, TiffTagSlice) { return self->bigEndian ? 1 : 0; }

VX_METHOD(TiffTag, isBigTIFF, TiffTagSlice) { return self->bigTIFF ? 1 : 0; }

VX_METHOD(TiffTag, findTag, TiffTagSlice) {
  auto tag = static_cast<uint16_t>(vxArg(args));
  TiffDirectory* directory = currentDirectory(self);
  if (!directory || !directory->entries) return -1;
  directory->currentTag = -1;
  for (uint32_t i = 0; i < directory->entryCount; ++i)
    if (directory->entries[i].tag == tag) {
      directory->currentTag = static_cast<int32_t>(i);
      break;
    }
  return directory->currentTag;
}

// Makes the entry at an index of the current directory current (a directory
// may hold a tag twice); its tag, or -1.
VX_METHOD(TiffTag, setCurTag, TiffTagSlice) {
  VXWORD index = vxArg(args);
  TiffDirectory* directory = currentDirectory(self);
  if (!directory || index < 0 || index >= VXWORD{directory->entryCount}) return -1;
  directory->currentTag = static_cast<int32_t>(index);
  return directory->entries[index].tag;
}

VX_METHOD(TiffTag, getTagType, TiffTagSlice) {
  TagEntry* entry = currentEntry(self);
  return entry ? entry->type : 0;
}

// A BigTIFF count past INT64_MAX (no file holds that many values) is
// answered as INT64_MAX, so that no caller sees a negative count.
VX_METHOD(TiffTag, getTagItemCount, TiffTagSlice) {
  TagEntry* entry = currentEntry(self);
  return entry ? static_cast<VXWORD>(std::min<uint64_t>(entry->count, INT64_MAX)) : 0;
}

// Whether the values lie in the value field is decided by the whole value,
// not by the part delivered.
VX_METHOD(TiffTag, getTagData, TiffTagSlice) {
  VXWORD maximum = vxArg(args);
  auto* buffer = reinterpret_cast<uint8_t*>(vxArg(args));
  TagEntry* entry = currentEntry(self);
  const Format& format = formatOf(self);
  if (!entry || !buffer || maximum <= 0 || !valueSize(entry->type, format)) return 0;
  // At most what a buffer in memory can hold, so that the bytes do not wrap.
  uint64_t n = std::min({static_cast<uint64_t>(maximum), entry->count, uint64_t{INT64_MAX} / 8});
  if (holdsOffset(*entry, format) && !entry->pending && !self->file) return 0;
  return readValues(errorSlot, object, self, *entry, n, buffer);
}

// A new tag takes its place in ascending order; an existing one takes the
// new type with the new values. Values of more than 4 bytes wait in memory
// for flushIFDs. An empty directory accepts tags too; a full one (65,535
// entries) takes no new tag.
VX_METHOD(TiffTag, addTag, TiffTagSlice) {
  auto tag = static_cast<uint16_t>(vxArg(args));
  auto type = static_cast<uint16_t>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  auto* values = reinterpret_cast<const uint8_t*>(vxArg(args));
  TiffDirectory* directory = currentDirectory(self);
  if (!self->file || !directory) return -1;
  const Format& format = formatOf(self);
  uint64_t bytes = uint64_t{count} * valueSize(type, format);
  if (!valueSize(type, format) || count == 0 || !values || bytes > UINT32_MAX) {
    vx::raise(errorSlot, object, implTiffTag, kInvalidInput);
    return -1;
  }
  auto index = static_cast<int32_t>(vxSendMeth(errorSlot, object, "findTag", tag));
  bool added = index < 0;
  if (added && directory->entryCount == format.maxEntries) {
    vx::raise(errorSlot, object, implTiffTag, kRefused, "directory full");
    return -1;
  }
  if (added && (index = insertEntry(errorSlot, object, directory, tag)) < 0) return -1;
  if (!setValue(errorSlot, object, self, &directory->entries[index], type, count, values)) {
    if (added) removeEntry(directory, index);
    return -1;
  }
  directory->changed = true;
  return index;
}

VX_METHOD(TiffTag, deleteTag, TiffTagSlice) {
  auto tag = static_cast<uint16_t>(vxArg(args));
  TiffDirectory* directory = currentDirectory(self);
  if (!directory || !directory->entries) return -1;
  auto index = static_cast<int32_t>(vxSendMeth(errorSlot, object, "findTag", tag));
  if (index < 0) return -1;
  pf::memFree(directory->entries[index].pending);
  removeEntry(directory, index);
  directory->currentTag = -1;  // the index now names another entry
  directory->changed = true;
  return index;
}

// Acts only when the current directory has entries.
VX_METHOD(TiffTag, flushIFDs, TiffTagSlice) {
  TiffDirectory* directory = currentDirectory(self);
  if (self->file && directory && directory->entries) vxSendMeth(errorSlot, object, "_writeNewIFDs");
  return 0;
}

VX_METHOD(TiffTag, _writeNewIFDs, TiffTagSlice) {
  writeNewIFDs(errorSlot, object, self);
  return 0;
}

VX_METHOD(TiffTag, _hugeRead, TiffTagSlice) {
  auto* buffer = reinterpret_cast<uint8_t*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  auto* file = reinterpret_cast<std::FILE*>(vxArg(args));
  return buffer && file ? static_cast<VXWORD>(hugeRead(file, buffer, count)) : 0;
}

VX_METHOD(TiffTag, _hugeWrite, TiffTagSlice) {
  auto* buffer = reinterpret_cast<const uint8_t*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  auto* file = reinterpret_cast<std::FILE*>(vxArg(args));
  return buffer && file ? static_cast<VXWORD>(hugeWrite(file, buffer, count)) : 0;
}

VX_METHOD_TABLE(tiffTagMethods, {"_hugeRead", 0, 3}, {"_hugeWrite", 0, 3}, {"_resetContents", 0, 0},
                {"_writeNewIFDs", 0, 0}, {"addIFDs", 0, 1}, {"addTag", 0, 4}, {"closeTIFF", 0, 0},
                {"deleteIFD", 0, 1}, {"deleteTag", 0, 1}, {"findTag", 0, 1}, {"flushIFDs", 0, 0},
                {"getCurIndex", 0, 0}, {"getIFDCount", 0, 0}, {"getIFDOffset", 0, 0},
                {"getIFDTagCount", 0, 0}, {"getNextIFDOffset", 0, 0}, {"getTagData", 0, 2},
                {"getTagItemCount", 0, 0}, {"getTagType", 0, 0}, {"isBigEndian", 0, 0},
                {"isBigTIFF", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0}, {"openTIFF", 0, 2},
                {"setCurIndex", 0, 1}, {"setCurTag", 0, 1});

VX_REGISTER(TiffTag) {
  return vx::registerClass(&implTiffTag, "TiffTag", "Object", sizeof(TiffTagSlice), &tiffTagMethods,
                           nullptr);
}
