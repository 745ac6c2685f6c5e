// TiffTag over files made byte by byte: opening, selecting, reading and
// editing in both byte orders, and the files it must refuse or read safely.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "tifftag/tiff_files.h"

// A handler for "OnRangeCheck" that remembers the index it heard.
namespace {
// The per-object data of RangeWatch, a class made only for these tests. objInit sets the index to
// a marker, the notification stores the index it was sent, and the heard method hands it back, so
// a test can tell both that the event fired and what it carried.
struct RangeWatchSlice {
  VXWORD heard;
};
// Its address goes to registerClass, and objInit passes it on so that the parent's objInit can be
// found.
ClassRecord* implRangeWatch = nullptr;
}  // namespace

// vxArg takes the arguments one after another, so the first two calls must stay although their
// results are dropped: without them heard would receive the notifier instead of the index.
VX_METHOD(RangeWatch, hear, RangeWatchSlice) {
  vxArg(args);  // the notifier
  vxArg(args);  // the event name
  self->heard = vxArg(args);
  return 0;
}
VX_METHOD(RangeWatch, heard, RangeWatchSlice) { return self->heard; }
// The marker -100 is neither a directory index nor the -1 of a failed selection, so a test that
// reads it knows that no event came. The rest of the set-up is left to the parent class.
VX_METHOD(RangeWatch, objInit, RangeWatchSlice) {
  self->heard = -100;
  return vxSendParentMethNA(errorSlot, implRangeWatch, object, "objInit", args);
}
// The 3 after "hear" matches the three vxArg calls in that method; it has to change along with
// them.
VX_METHOD_TABLE(rangeWatchMethods, {"hear", 0, 3}, {"heard", 0, 0}, {"objInit", 0, 0});

VX_REGISTER(RangeWatch) {
  return vx::registerClass(&implRangeWatch, "RangeWatch", "Object", sizeof(RangeWatchSlice),
                           &rangeWatchMethods, nullptr);
}

namespace vexo::test {
namespace {

// Puts the value together from single bytes, so the result doesn't depend on the byte order of the
// machine running the test. The bytes 1, 2, 3, 4 give 0x01020304 with big set and 0x04030201
// without.
uint32_t load32(const Bytes& bytes, size_t at, bool big) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + (big ? 3 - i : i)]} << (8 * i);
  return value;
}

// Two pages: a few baseline tags, two of them long enough to lie elsewhere.
Bytes twoPages(bool big, bool bigTIFF = false) {
  // In the classic format the five SHORTs lie at 8, the text at 18, the first directory at 118 and
  // the second at 172, 190 bytes in all. In BigTIFF the directories start at 126 and 222 and the
  // file has 258 bytes. Several tests count on the second directory being the last thing in the
  // file.
  return tiffFile(
      big,
      {{numbers(big, 256, VX_TIFF_SHORT, {1}), numbers(big, 257, VX_TIFF_LONG, {7}),
        numbers(big, 258, VX_TIFF_SHORT, {8, 8, 8, 8, 8}), ascii(270, std::string(99, 'd'))},
       {numbers(big, 256, VX_TIFF_SHORT, {2})}},
      bigTIFF);
}

// The two flags are independent: big is the byte order, bigTIFF the format with 8-byte offsets.
struct FileKind {
  bool big;
  bool bigTIFF;
};

// Every file test runs on both byte orders of both formats.
class TiffTagFiles : public TiffTagTest, public testing::WithParamInterface<FileKind> {
 protected:
  bool big() const { return GetParam().big; }
  bool bigTIFF() const { return GetParam().bigTIFF; }
  // This and the next method hide the free functions of the same name, so a test body can't forget
  // the format under test. The qualified names are needed to reach the free functions; an
  // unqualified call would find the members again.
  Bytes twoPages() const { return vexo::test::twoPages(big(), bigTIFF()); }
  Bytes tiffFile(bool order, const std::vector<std::vector<Field>>& directories) const {
    return vexo::test::tiffFile(order, directories, bigTIFF());
  }
  // The widths of the format: a directory's count, an entry, a value field.
  size_t countBytes() const { return bigTIFF() ? 8 : 2; }
  // An entry is a 2-byte tag, a 2-byte type, a count and a value field, the last two of
  // fieldBytes() each: 2+2+4+4 = 12 or 2+2+8+8 = 20.
  size_t entryBytes() const { return bigTIFF() ? 20 : 12; }
  size_t fieldBytes() const { return bigTIFF() ? 8 : 4; }
};

TEST_P(TiffTagFiles, ReadsTheChainAndTheValues) {
  std::string path = make("two.tif", twoPages());
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  EXPECT_EQ(send("getIFDCount"), 2);
  EXPECT_EQ(send("getCurIndex"), -1) << "opening selects nothing";
  EXPECT_EQ(send("isBigEndian"), big() ? 1 : 0);
  EXPECT_EQ(send("isBigTIFF"), bigTIFF() ? 1 : 0);
  ASSERT_EQ(send("setCurIndex", 0), 0);
  EXPECT_EQ(send("getIFDTagCount"), 4);
  EXPECT_EQ(values<uint16_t>(256), std::vector<uint16_t>{1}) << "an inline SHORT";
  EXPECT_EQ(send("getTagType"), VX_TIFF_SHORT);
  EXPECT_EQ(values<uint32_t>(257), std::vector<uint32_t>{7});
  EXPECT_EQ(values<uint16_t>(258, 2), (std::vector<uint16_t>{8, 8})) << "at most the maximum";
  // The item count is the one in the entry, 5, whatever maximum the read before it asked for.
  EXPECT_EQ(send("getTagItemCount"), 5);
  std::vector<uint8_t> text = values<uint8_t>(270, 200);
  // 99 letters and the terminating zero, which an ASCII count includes.
  ASSERT_EQ(text.size(), 100u);
  EXPECT_EQ(text[98], 'd');
  EXPECT_EQ(text[99], 0);
  EXPECT_EQ(send("findTag", 999), -1);
  EXPECT_EQ(send("getTagType"), 0) << "a failed find leaves no current tag";
  ASSERT_EQ(send("setCurIndex", 1), 1);
  EXPECT_EQ(values<uint16_t>(256), std::vector<uint16_t>{2});
  // A next offset of 0 ends the chain.
  EXPECT_EQ(send("getNextIFDOffset"), 0);
  // The search for tag 999 returned -1 above, yet no error is left: a missing tag is an ordinary
  // answer, not a failure.
  EXPECT_EQ(error, nullptr);
}

// Selecting a value that lies elsewhere, even when fewer of its values are
// asked for than would fill the value field.
TEST_P(TiffTagFiles, AFewValuesOfALongTagComeFromItsOffset) {
  // Three LONGs take 12 bytes, too many for the value field of either format, while the single one
  // asked for would fit. The choice must go by the entry's own count: going by the request would
  // deliver the offset, 8 in a classic file, instead of 5.
  std::string path =
      make("long.tif", tiffFile(big(), {{numbers(big(), 300, VX_TIFF_LONG, {5, 6, 7})}}));
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  EXPECT_EQ(values<uint32_t>(300, 1), std::vector<uint32_t>{5});
}

TEST_P(TiffTagFiles, AnOutOfRangeIndexFiresOnRangeCheckAndRaises3441) {
  std::string path = make("two.tif", twoPages());
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  ObjectRecord* watch = vxNewObject(&error, "RangeWatch");
  vxAddNotification(&error, tiff, "OnRangeCheck", watch, "hear", 0);
  // The directories are 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(send("setCurIndex", 2), -1);
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(vxSendMeth(nullptr, watch, "heard"), 2);
  EXPECT_EQ(send("getCurIndex"), -1);
  // The notification is taken off while the watcher still exists, because tiff lives on until
  // TearDown.
  vxDeleteNotification(nullptr, tiff, "OnRangeCheck", watch, "hear");
  vxDelObject(nullptr, watch);
}

// A new inline tag takes its sorted place; the grown directory moves to an
// even offset past the end and the link to it follows.
TEST_P(TiffTagFiles, AddingATagRelocatesTheDirectory) {
  std::string path = make("two.tif", twoPages());
  Bytes before = readFile(path);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  // The second directory is the one edited, so the link that must follow it is the next offset of
  // the first directory, not the header.
  send("setCurIndex", 1);
  uint32_t value = 0x01020304;
  // addTag returns the index at which the tag now stands; the existing tag 256 moves on to index
  // 1.
  EXPECT_EQ(send("addTag", 255, VX_TIFF_LONG, 1, &value), 0) << "before tag 256";
  EXPECT_EQ(send("getTagType"), 0) << "a new tag does not become current";
  // Read before flushIFDs is called, so an edit is visible through the object ahead of its being
  // written.
  EXPECT_EQ(values<uint32_t>(255), std::vector<uint32_t>{value});
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  Bytes after = readFile(path);
  ASSERT_GT(after.size(), before.size());
  // Back to the first directory, whose next offset now tells where the second one was written.
  send("setCurIndex", 0);
  uint32_t link = static_cast<uint32_t>(send("getNextIFDOffset"));
  EXPECT_EQ(link % 2, 0u);
  EXPECT_GE(link, before.size());
  // The directory with its two entries and its next offset reaches exactly to the end of the file.
  // The new LONG needs no space of its own, as it fits in the value field.
  EXPECT_EQ(link + countBytes() + 2 * entryBytes() + fieldBytes(), after.size());
  // Only the link changed in what was there.
  Bytes head(after.begin(), after.begin() + static_cast<long>(before.size()));
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += head[i] != before[i];
  // An upper bound and not an equality, because the old and new offsets may share bytes: in the
  // classic file a move from 172 (0xAC) to 190 (0xBE) changes a single byte of the link.
  EXPECT_LE(differing, fieldBytes());

  // A separate object has only the file to go by, so what it finds was really written and not just
  // remembered by the first object.
  ObjectRecord* again = reopen(path, 1);
  EXPECT_EQ(vxSendMeth(&error, again, "getIFDTagCount"), 2);
  EXPECT_EQ(vxSendMeth(&error, again, "setCurTag", 0), 255);
  uint32_t read = 0;
  EXPECT_EQ(vxSendMeth(&error, again, "getTagData", 1, &read), 1);
  EXPECT_EQ(read, value);
  vxDelObject(nullptr, again);
}

// Every value longer than 4 bytes is appended, shorter or longer than the
// old one: the old bytes are never written over.
TEST_P(TiffTagFiles, ReplacedValuesAreAppendedAtEvenOffsets) {
  std::string path = make("two.tif", twoPages());
  Bytes original = readFile(path);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  // The text being replaced first has 100 bytes, so one round shrinks it and the next doubles it.
  // Both lengths are too long for a value field, and the second round edits a directory that the
  // first has already moved.
  for (size_t length : {60u, 120u}) {
    std::string text(length - 1, 'x');
    // The length counts the zero that c_str() supplies after the length - 1 letters. The result 3
    // shows that a replaced tag keeps its place.
    ASSERT_EQ(send("addTag", 270, VX_TIFF_ASCII, length, text.c_str()), 3);
    send("flushIFDs");
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(values<uint8_t>(270, 200).size(), length);
    send("findTag", 270);
    ObjectRecord* again = reopen(path, 0);
    vxSendMeth(&error, again, "findTag", 270);
    std::vector<char> read(200);
    EXPECT_EQ(vxSendMeth(&error, again, "getTagItemCount"), VXWORD(length));
    EXPECT_EQ(vxSendMeth(&error, again, "getTagData", 200, read.data()), VXWORD(length));
    // The string is built up to the first zero, so this also checks that the terminator was
    // stored.
    EXPECT_EQ(std::string(read.data()), text);
    vxDelObject(nullptr, again);
  }
  Bytes after = readFile(path);
  size_t differing = 0;
  // Covers just the extent of the original file; what the two rounds appended lies beyond it.
  for (size_t i = 0; i < original.size(); ++i) differing += after[i] != original[i];
  EXPECT_LE(differing, fieldBytes()) << "only the first IFD offset";
}

TEST_P(TiffTagFiles, RationalsAndShortsAreStoredInTheFilesOrder) {
  std::string path = make("two.tif", twoPages());
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 1);
  // A RATIONAL is a numerator and a denominator of 4 bytes each, so these two numbers are one
  // value and the count passed to addTag is 1.
  uint32_t third[2] = {1, 3};
  uint16_t one = 1;
  double real = 0.25;
  ASSERT_GE(send("addTag", 282, VX_TIFF_RATIONAL, 1, third), 0);
  ASSERT_GE(send("addTag", 300, VX_TIFF_SHORT, 1, &one), 0);
  ASSERT_GE(send("addTag", 301, VX_TIFF_DOUBLE, 1, &real), 0);
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(values<uint32_t>(282), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(values<uint16_t>(300), std::vector<uint16_t>{1});
  std::vector<double> doubles = values<double>(301);
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0], 0.25);

  Bytes file = readFile(path);
  send("findTag", 282);
  ObjectRecord* again = reopen(path, 1);
  // The flush moved the directory, so its position is asked of a fresh object before the raw bytes
  // are looked at.
  auto position = static_cast<size_t>(vxSendMeth(&error, again, "getIFDOffset"));
  vxDelObject(nullptr, again);
  // Entry 1 of the directory is tag 282: its offset, then 1 and 3 (in a
  // BigTIFF file the rational fits in the value field).
  size_t entry = position + countBytes() + entryBytes();
  // Past the tag and the type (4 bytes) and the count, which is as wide as the value field itself:
  // 8 bytes into a classic entry, 12 into a BigTIFF one.
  size_t valueField = entry + 4 + fieldBytes();
  // 282 is 0x011A, so its low byte 0x1A comes second in a big-endian file and first in a
  // little-endian one.
  ASSERT_EQ(file[entry + (big() ? 1 : 0)], 282 & 0xFF);
  // The 8 bytes of the rational exceed a classic value field, which then holds an offset to
  // follow. In BigTIFF they are in the field, so its own position serves as the offset.
  uint32_t offset = bigTIFF() ? uint32_t(valueField) : load32(file, valueField, big());
  EXPECT_EQ(offset % 2, 0u);
  EXPECT_EQ(load32(file, offset, big()), 1u);
  EXPECT_EQ(load32(file, offset + 4, big()), 3u);
  // Entry 2 is the inline SHORT 1, left-justified.
  valueField += entryBytes();
  // A short value starts at the first byte of the field in both byte orders: 00 01 big-endian, 01
  // 00 little-endian. Right-justified, the big-endian 1 would sit in the last byte of the field.
  EXPECT_EQ(file[valueField], big() ? 0 : 1);
  EXPECT_EQ(file[valueField + 1], big() ? 1 : 0);
}

// Replacing a tag's values with another type gives the entry the new type.
TEST_P(TiffTagFiles, AReplacedTagTakesItsNewType) {
  std::string path = make("two.tif", twoPages());
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  // Eight bytes in place of the two of the old SHORT: a classic file must move them out of the
  // entry, a BigTIFF file keeps them inline.
  uint32_t wide[2] = {70000, 80000};
  EXPECT_EQ(send("addTag", 256, VX_TIFF_LONG, 2, wide), 0);
  EXPECT_EQ(values<uint32_t>(256), (std::vector<uint32_t>{70000, 80000}));
  EXPECT_EQ(send("getTagType"), VX_TIFF_LONG);
}

TEST_P(TiffTagFiles, DeletingTheOnlyTagLeavesAnEmptyDirectoryThatIsNotWritten) {
  std::string path = make("two.tif", twoPages());
  Bytes before = readFile(path);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 1);
  EXPECT_EQ(send("deleteTag", 256), 0);
  EXPECT_EQ(send("getIFDTagCount"), 0);
  // deleteTag returns the index the tag had, 0 above, and -1 once the tag is gone.
  EXPECT_EQ(send("deleteTag", 256), -1);
  send("flushIFDs");
  // The flush passes over a directory without tags, so the file keeps the old one with its tag
  // 256.
  EXPECT_EQ(readFile(path), before);
  // A directory without entries takes tags again.
  uint16_t width = 9;
  EXPECT_EQ(send("addTag", 256, VX_TIFF_SHORT, 1, &width), 0);
  EXPECT_EQ(values<uint16_t>(256), std::vector<uint16_t>{9});
}

TEST_P(TiffTagFiles, DeletingATagKeepsTheOthersInOrder) {
  std::string path = make("two.tif", twoPages());
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  EXPECT_EQ(send("deleteTag", 257), 1);
  send("flushIFDs");
  // Opening again through the same object replaces what it held in memory, so the list below comes
  // from the written file.
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  std::vector<VXWORD> tags;
  // setCurTag takes an index and returns the tag number found there, so the loop lists the tags in
  // directory order.
  for (VXWORD i = 0; i < send("getIFDTagCount"); ++i) tags.push_back(send("setCurTag", i));
  EXPECT_EQ(tags, (std::vector<VXWORD>{256, 258, 270}));
}

// Each FileKind is byte order first, then format: {true, false} is a classic big-endian file and
// runs under the name ClassicBigEndian.
INSTANTIATE_TEST_SUITE_P(Kinds, TiffTagFiles,
                         testing::Values(FileKind{false, false}, FileKind{true, false},
                                         FileKind{false, true}, FileKind{true, true}),
                         [](const testing::TestParamInfo<FileKind>& kind) {
                           return std::string(kind.param.bigTIFF ? "BigTIFF" : "Classic") +
                                  (kind.param.big ? "BigEndian" : "LittleEndian");
                         });

TEST_F(TiffTagTest, UpdateCreatesAMissingFileAndReadOnlyRefusesIt) {
  std::string path = file("new.tif");
  EXPECT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 0);
  EXPECT_EQ(takeCode(), VX_MSG_NO_REQUIRED_OBJECT);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  EXPECT_EQ(send("getIFDCount"), 0);
  // A new file is a bare little-endian classic header whose first directory offset is 0, meaning
  // an empty chain.
  EXPECT_EQ(readFile(path), (Bytes{'I', 'I', 42, 0, 0, 0, 0, 0}));
  // A directory made in memory receives tags and joins the chain.
  EXPECT_EQ(send("addIFDs", 2), 0);
  // Only the second of the two new directories gets a tag. After the flush it is the only one in
  // the chain, which is why it is found at index 0 below.
  send("setCurIndex", 1);
  uint16_t width = 5;
  ASSERT_EQ(send("addTag", 256, VX_TIFF_SHORT, 1, &width), 0);
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  EXPECT_EQ(send("getIFDCount"), 1) << "the directory that got no tag is not written";
  send("setCurIndex", 0);
  EXPECT_EQ(values<uint16_t>(256), std::vector<uint16_t>{5});
}

TEST_F(TiffTagTest, OnlyRegularFilesAreOpenedAndNeverWithBlocking) {
  // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
  // here, so a blocking open would hang the test.
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
  for (const std::string& path : {file("fifo"), dir.path()})
    for (VXWORD mode : {VX_TIFF_READ, VX_TIFF_UPDATE}) {
      EXPECT_EQ(send("openTIFF", path.c_str(), mode), 0) << path;
      EXPECT_EQ(takeCode(), VX_MSG_NO_REQUIRED_OBJECT);
    }
}

// No openTIFF comes before these calls. Each must answer with its plain "nothing done" result and
// leave the error slot empty.
TEST_F(TiffTagTest, WithoutAFileNothingChanges) {
  EXPECT_EQ(send("addIFDs", 1), 0);
  EXPECT_EQ(send("getIFDCount"), 0);
  EXPECT_EQ(send("deleteIFD", 0), -1);
  EXPECT_EQ(send("_resetContents"), 1);
  uint16_t value = 1;
  EXPECT_EQ(send("addTag", 256, VX_TIFF_SHORT, 1, &value), -1);
  EXPECT_EQ(send("flushIFDs"), 0);
  EXPECT_EQ(error, nullptr);
}

// What only BigTIFF has: the 64-bit types (unknown to a classic file),
// values of up to 8 bytes in the entry, counts and offsets past 32 bits. A
// count or offset no file can hold is read safely; edits keep the format.
TEST_F(TiffTagTest, BigTIFFHasSixtyFourBitTypesCountsAndOffsets) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // In BigTIFF the two LONG8 values of 273 take 16 bytes and lie elsewhere, while 330, 340 and
    // 34665 fill the 8-byte value field exactly. That covers both ways of storing the wide types.
    std::vector<Field> fields = {numbers(big, 256, VX_TIFF_SHORT, {1}),
                                 numbers(big, 273, VX_TIFF_LONG8, {16, 0x123456789ull}),
                                 numbers(big, 330, VX_TIFF_IFD8, {0x0102030405060708ull}),
                                 numbers(big, 340, VX_TIFF_SLONG8, {uint64_t(-5)}),
                                 numbers(big, 34665, VX_TIFF_IFD, {8, 9})};
    Bytes classic = tiffFile(big, {fields});
    ASSERT_EQ(send("openTIFF", make("classic.tif", classic).c_str(), VX_TIFF_READ), 1);
    send("setCurIndex", 0);
    EXPECT_TRUE(values<uint64_t>(273).empty()) << "no LONG8 in a classic file";
    uint64_t one = 1;
    send("closeTIFF");

    Bytes bytes = tiffFile(big, {fields}, true);
    ASSERT_EQ(send("openTIFF", make("big.tif", bytes).c_str(), VX_TIFF_UPDATE), 1);
    send("setCurIndex", 0);
    EXPECT_EQ(values<uint64_t>(273), (std::vector<uint64_t>{16, 0x123456789ull}));
    EXPECT_EQ(values<uint64_t>(330), std::vector<uint64_t>{0x0102030405060708ull}) << "inline";
    EXPECT_EQ(values<int64_t>(340), std::vector<int64_t>{-5});
    EXPECT_EQ(values<uint32_t>(34665), (std::vector<uint32_t>{8, 9}));
    // Index 4 is right after 256, 273, 330 and 340.
    EXPECT_EQ(send("addTag", 341, VX_TIFF_LONG8, 1, &one), 4);
    // The literal is the LONGs 1 and 2 as a little-endian machine holds them in memory; addTag
    // takes values in the machine's order and the file gets them in its own.
    EXPECT_EQ(send("addTag", 256, VX_TIFF_LONG, 2, "\1\0\0\0\2\0\0\0"), 0);
    send("flushIFDs");
    ASSERT_EQ(error, nullptr);
    Bytes after = readFile(file("big.tif"));
    // These bytes hold the byte order, the magic 43, the offset size and the reserved field. The
    // first directory offset follows at byte 8 and is free to change.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 8), Bytes(bytes.begin(), bytes.begin() + 8));
    // The new directory: an 8-byte count of 6, then 20-byte entries.
    ASSERT_EQ(send("openTIFF", file("big.tif").c_str(), VX_TIFF_READ), 1);
    send("setCurIndex", 0);
    auto position = static_cast<size_t>(send("getIFDOffset"));
    // The count, six entries and the next offset, 136 bytes in all, end the file: the new
    // directory is the last thing written.
    ASSERT_EQ(position + 8 + 6 * 20 + 8, after.size());
    EXPECT_EQ(after[position + (big ? 7 : 0)], 6);
    EXPECT_EQ(values<uint32_t>(256), (std::vector<uint32_t>{1, 2})) << "inline in 8 bytes";
    EXPECT_EQ(values<uint64_t>(341), std::vector<uint64_t>{1});
    EXPECT_EQ(values<uint64_t>(273), (std::vector<uint64_t>{16, 0x123456789ull}));
    send("closeTIFF");
  }

  // A count past 32 bits, values and a next directory past 63 bits.
  Bytes hostile = tiffFile(
      false,
      {{numbers(false, 256, VX_TIFF_SHORT, {1}), Field{270, VX_TIFF_ASCII, 0, Bytes(16, 'a')},
        Field{273, VX_TIFF_LONG8, 2, Bytes(16, 0)}}},
      true);
  // The entries start at 56 and are 20 bytes each, so tag 270 is at 76, tag 273 at 96 and the next
  // offset at 116, in a file of 124 bytes. The patches below rely on this layout.
  size_t entries = 16 + 16 + 16 + 8;  // the header, the two values, the count
  Bytes fields;
  put(fields, 0x100000005ull, 8, false);
  put(fields, hostile.size() - 8, 8, false);
  put(fields, 0xFFFFFFFFFFFFFFF0ull, 8, false);
  // Overwrites the count and the value offset of tag 270, which are adjacent. The offset becomes
  // 116, so 8 bytes are left for a claimed 4294967301.
  std::copy_n(fields.begin(), 16, hostile.begin() + static_cast<long>(entries + 20 + 4));
  // Only the value offset of tag 273 changes here; its count stays 2 until the later patch.
  std::copy_n(fields.begin() + 16, 8, hostile.begin() + static_cast<long>(entries + 40 + 12));
  ASSERT_EQ(send("openTIFF", make("hostile.tif", hostile).c_str(), VX_TIFF_UPDATE), 1);
  ASSERT_EQ(send("setCurIndex", 0), 0);
  std::vector<uint8_t> buffer(64 * 8);
  send("findTag", 270);
  // Cut to 32 bits, this count would be 5 and look harmless.
  EXPECT_EQ(send("getTagItemCount"), VXWORD{0x100000005});
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 8) << "what the file holds";
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR);
  send("findTag", 273);
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 0) << "no file position lies there";
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR);
  // Now the count of tag 273 gets the huge number too. Taken as a signed 64-bit value it would be
  // -16, so it has to be capped.
  std::copy_n(fields.begin() + 16, 8, hostile.begin() + static_cast<long>(entries + 40 + 4));
  ASSERT_EQ(send("openTIFF", make("hostile.tif", hostile).c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  send("findTag", 273);
  EXPECT_EQ(send("getTagItemCount"), INT64_MAX) << "a count past 63 bits, never negative";
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 0);
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR);
  // The last 8 bytes are the next offset of the only directory. The open fails on it but keeps the
  // directory it had already read.
  std::copy_n(fields.begin() + 16, 8, hostile.end() - 8);
  EXPECT_EQ(send("openTIFF", make("hostile.tif", hostile).c_str(), VX_TIFF_READ), 0);
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR) << "the next directory";
  EXPECT_EQ(send("getIFDCount"), 1);
  send("closeTIFF");
}

// The result of openTIFF and the error code are separate expectations, since a loop opens with 1
// and still leaves a message. The last member counts the directories that stay readable, even
// after a refusal.
struct Refusal {
  const char* name;
  Bytes bytes;
  VXWORD opened;
  VXWORD code;  // 0: refused without a message
  VXWORD directories;
};

TEST_F(TiffTagTest, RefusesWhatIsNotAWholeTiffHeaderAndChain) {
  Bytes loop = twoPages(false);
  // The second directory's next offset points back to the first.
  std::copy_n(loop.begin() + 4, 4, loop.end() - 4);
  // The first directory offset is 0xF0, 240, in a file of 8 bytes.
  Bytes pastEnd = {'I', 'I', 42, 0, 0xF0, 0, 0, 0};
  Bytes bigLoop = twoPages(true, true);
  // Same loop in BigTIFF, where the first directory offset is the 8 bytes at position 8.
  std::copy_n(bigLoop.begin() + 8, 8, bigLoop.end() - 8);
  Bytes truncated = twoPages(true);
  // Cuts into the 4-byte next offset that ends the second directory. The first one is whole, hence
  // a count of 1 in the table.
  truncated.resize(truncated.size() - 3);
  constexpr VXWORD kSeekError = VX_MSG_FILESTREAM_SEEK_ERROR;
  const Refusal cases[] = {
      {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, 0, 0, 0},
      {"empty file", {}, 0, 0, 0},
      {"magic 44", {'I', 'I', 44, 0, 8, 0, 0, 0}, 0, VX_MSG_INVALID_INPUT, 0},
      {"BigTIFF header cut short", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0}, 0, kSeekError, 0},
      {"BigTIFF offsets of 4 bytes",
       {'M', 'M', 0, 43, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       VX_MSG_INVALID_INPUT,
       0},
      {"BigTIFF reserved field set",
       {'I', 'I', 43, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       VX_MSG_INVALID_INPUT,
       0},
      {"BigTIFF without directories",
       {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       1,
       0,
       0},
      {"BigTIFF directory past 63 bits",
       {'I', 'I', 43, 0, 8, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0,
       kSeekError,
       0},
      {"BigTIFF loop", bigLoop, 1, VX_MSG_INVALID_INPUT, 2},
      {"shorter than a header", {'M', 'M', 0, 42, 0}, 0, kSeekError, 0},
      {"no directory", {'I', 'I', 42, 0, 0, 0, 0, 0}, 1, 0, 0},
      {"directory past the end", pastEnd, 0, kSeekError, 0},
      {"truncated second directory", truncated, 0, kSeekError, 1},
      {"loop", loop, 1, VX_MSG_INVALID_INPUT, 2},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = make("case.tif", c.bytes);
    EXPECT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), c.opened);
    // Taking the code also empties the slot, so an error can't leak into the next case.
    EXPECT_EQ(takeCode(), c.code);
    EXPECT_EQ(send("getIFDCount"), c.directories) << "the directories read stay";
    send("closeTIFF");
  }
}

// Values that claim more than the file holds, in counts whose size
// overflows 32 bits or offsets past the end, and unknown types.
TEST_F(TiffTagTest, HostileEntriesAreReadSafely) {
  Bytes file = tiffFile(false, {{numbers(false, 256, VX_TIFF_SHORT, {1}),
                                 Field{270, VX_TIFF_ASCII, 0xFFFFFFFFu, Bytes(8, 'a')},
                                 Field{271, VX_TIFF_RATIONAL, 0x40000000u, Bytes(8, 1)},
                                 Field{272, 99, 3, Bytes{1, 2, 3, 4}}}});
  // The values of 270 start 8 bytes before the end, those of 271 12 bytes.
  size_t entries = load32(file, 4, false) + 2;
  Bytes offsets;
  // Tag 270 now points to 70, 8 bytes before the end, and tag 271 to 66. A RATIONAL takes 8 bytes,
  // so from 66 there is room for one and a half, and only the whole one counts. Its claimed size,
  // 0x40000000 times 8, is 2^33 and would wrap to 0 in 32 bits.
  put(offsets, file.size() - 8, 4, false);
  put(offsets, file.size() - 12, 4, false);
  std::copy_n(offsets.begin(), 4, file.begin() + static_cast<long>(entries + 12 + 8));
  std::copy_n(offsets.begin() + 4, 4, file.begin() + static_cast<long>(entries + 24 + 8));
  std::string path = make("hostile.tif", file);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  std::vector<uint8_t> buffer(64 * 8);
  send("findTag", 270);
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 8) << "what the file holds";
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR);
  send("findTag", 271);
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 1) << "whole values only";
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_SEEK_ERROR);
  send("findTag", 272);
  EXPECT_EQ(send("getTagType"), 99);
  EXPECT_EQ(send("getTagData", 64, buffer.data()), 0) << "an unknown type has no values";
  // A single byte stands behind this pointer, far less than either call below claims, so both must
  // be refused before any value is read from it.
  uint8_t some = 1;
  EXPECT_EQ(send("addTag", 273, 13, 1, &some), -1);
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_INPUT);
  // 0x40000001 LONGs are 2^32 + 4 bytes, which would pass for 4 if the size were computed in 32
  // bits.
  EXPECT_EQ(send("addTag", 273, VX_TIFF_LONG, 0x40000001u, &some), -1) << "more than 4 GB";
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_INPUT);
  // Edits of such a directory write it back with the unknown entry as it was.
  uint16_t width = 2;
  send("addTag", 256, VX_TIFF_SHORT, 1, &width);
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  send("findTag", 272);
  EXPECT_EQ(send("getTagType"), 99);
  EXPECT_EQ(send("getTagItemCount"), 3);
}

// A link that lies on a value is never rewritten: here the first IFD offset
// in the header is also the value of a tag.
TEST_F(TiffTagTest, ALinkOverAValueIsNotRewritten) {
  // One directory at 8 with one entry. The second entry goes in by hand before the next offset,
  // because tiffFile places long values itself and can't point them at the header.
  Bytes file = tiffFile(false, {{numbers(false, 256, VX_TIFF_SHORT, {1})}});
  Bytes entry;
  put(entry, 300, 2, false);
  put(entry, VX_TIFF_LONG, 2, false);
  put(entry, 2, 4, false);
  put(entry, 2, 4, false);  // bytes 2..9: the magic and the first IFD offset
  file.insert(file.end() - 4, entry.begin(), entry.end());
  // The low byte of the directory's count, now 2 to take in the inserted entry. It has to be set
  // after the insertion, or the file would hide tag 300.
  file[load32(file, 4, false)] = 2;
  std::string path = make("overlap.tif", file);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  uint16_t width = 2;
  send("addTag", 256, VX_TIFF_SHORT, 1, &width);
  send("flushIFDs");
  // Writing the changed directory elsewhere would mean a new offset in bytes 4 to 7, and that
  // would also alter the value of tag 300. The flush gives up instead, with the file untouched.
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(readFile(path), file);
}

// A directory's count is 16 bits: a full one takes no new tag, though its
// tags still take new values.
TEST_F(TiffTagTest, AFullDirectoryRefusesANewTag) {
  std::vector<Field> fields;
  for (uint32_t tag = 0; tag < 65535; ++tag)
    fields.push_back(numbers(false, static_cast<uint16_t>(tag + 1), VX_TIFF_SHORT, {1}));
  std::string path = make("full.tif", tiffFile(false, {fields}));
  Bytes before = readFile(path);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  send("setCurIndex", 0);
  ASSERT_EQ(send("getIFDTagCount"), 65535);
  uint16_t value = 2;
  // The tags are 1 to 65535, so 0 is the one number still free. A 65536th entry would make a
  // 16-bit count wrap to 0.
  EXPECT_EQ(send("addTag", 0, VX_TIFF_SHORT, 1, &value), -1);
  ASSERT_EQ(codeOf(error), VX_MSG_ERROR);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "Error: directory full");
  clearErrors(error);
  EXPECT_EQ(send("getIFDTagCount"), 65535);
  send("flushIFDs");
  EXPECT_TRUE(readFile(path) == before) << "a refused tag writes nothing";
  // Tag 65535 is already there, at the last index, so no entry is added and the edit is accepted.
  EXPECT_EQ(send("addTag", 65535, VX_TIFF_SHORT, 1, &value), 65534) << "a new value";
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  ObjectRecord* again = reopen(path, 0);
  EXPECT_EQ(vxSendMeth(&error, again, "getIFDTagCount"), 65535);
  EXPECT_EQ(vxSendMeth(&error, again, "setCurTag", 65534), 65535);
  uint16_t read = 0;
  EXPECT_EQ(vxSendMeth(&error, again, "getTagData", 1, &read), 1);
  EXPECT_EQ(read, 2);
  vxDelObject(nullptr, again);
}

TEST_F(TiffTagTest, ReadOnlyOpeningsNeverWrite) {
  std::string path = make("two.tif", twoPages(false));
  Bytes before = readFile(path);
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  std::string text(40, 'z');
  // Edits in memory are allowed on a file opened for reading; it is the flush that reports the
  // error.
  ASSERT_GE(send("addTag", 305, VX_TIFF_ASCII, 41, text.c_str()), 0);
  send("flushIFDs");
  EXPECT_EQ(takeCode(), VX_MSG_FILESTREAM_WRITE_ERROR);
  EXPECT_EQ(readFile(path), before);
  send("closeTIFF");
  // A file without write permission is refused for update, even to root.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 0);
  EXPECT_EQ(takeCode(), VX_MSG_NO_REQUIRED_OBJECT);
  EXPECT_EQ(readFile(path), before);
}

TEST_F(TiffTagTest, ChunkedTransfersMoveEveryByte) {
  std::string path = file("chunks.bin");
  std::FILE* stream = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  // More than 65535 bytes, so a length kept in 16 bits would fall short.
  Bytes bytes(70000);
  // As 7 and 256 have no common factor, the pattern repeats only every 256 bytes, and a byte lost
  // or doubled where two chunks meet shows in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(send("_hugeWrite", bytes.data(), bytes.size(), stream), 70000);
  // Besides going back to the start, this is required by C: a stream open for both may not turn
  // from writing to reading without repositioning or a flush.
  std::rewind(stream);
  Bytes back(bytes.size());
  EXPECT_EQ(send("_hugeRead", back.data(), back.size(), stream), 70000);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(send("_hugeRead", back.data(), 10, stream), 0) << "at the end";
  std::fclose(stream);
}

// Every allocation of an open, an edit and a flush may fail: each failure is
// reported and leaks nothing, and the file reads as before or after.
TEST_F(TiffTagTest, AllocationFailuresAreReported) {
  Bytes original = twoPages(true);
  // Done before the first failure is armed, so that whatever this registration allocates is not
  // part of the count.
  ASSERT_NE(vxRegisterClass("VEXOErr"), nullptr);
  uint64_t nth = 1;
  // Each pass lets a later allocation fail, until the scenario ends before the chosen one comes
  // up.
  for (;; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
    // Written anew each time, since an earlier pass may have edited it.
    std::string path = make("sweep.tif", original);
    vxAllocFailNth(nth);
    ObjectRecord* object = vxNewObject(&error, "TiffTag");
    // Each step runs only if the one before it worked, as object may be null and the file unopened
    // when the failure comes early.
    if (object && vxSendMeth(&error, object, "openTIFF", path.c_str(), VX_TIFF_UPDATE) &&
        vxSendMeth(&error, object, "setCurIndex", 0) == 0) {
      std::string text(30, 'q');
      vxSendMeth(&error, object, "addTag", 305, VX_TIFF_ASCII, 31, text.c_str());
      vxSendMeth(&error, object, "addTag", 254, VX_TIFF_LONG, 1, &nth);
      vxSendMeth(&error, object, "flushIFDs");
    }
    // A failure still pending was never used up: the scenario makes fewer than nth allocations and
    // the sweep is complete.
    bool reached = !vxAllocFailurePending();
    // Switched off before the clean-up and the check, which must not run into the failure
    // themselves.
    vxAllocFailNth(0);
    vxDelObject(nullptr, object);
    clearErrors(error);
    boxes.boxes.clear();
    ObjectRecord* check = vxNewObject(&error, "TiffTag");
    EXPECT_EQ(vxSendMeth(&error, check, "openTIFF", path.c_str(), VX_TIFF_READ), 1);
    // Neither edit adds or removes a directory, so there are two whether or not the flush got
    // through.
    EXPECT_EQ(vxSendMeth(&error, check, "getIFDCount"), 2);
    EXPECT_EQ(error, nullptr);
    vxDelObject(nullptr, check);
    if (!reached || testing::Test::HasFailure()) break;
  }
  // Guards the test itself: if the failures were not armed, or the scenario stopped early, the
  // loop would end after a few passes and prove nothing.
  EXPECT_GT(nth, 8u) << "the scenario makes hardly any allocation";
}

}  // namespace
}  // namespace vexo::test
