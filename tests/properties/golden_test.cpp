// The committed collection stream golden/scalars.vxs, byte for byte: any
// change to the format of the collection stream or of a property record
// fails here. The collection holds one property of each scalar class and a
// StrListProp, each created with flags 0x27 (persistent, readable, writable,
// bindable) and ids 1 to 8; every flags word is written whole, so it also
// carries the kernel's 0x0010 (the collection's rename handler on it).
#include <fstream>
#include <iterator>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

class Golden : public PropsTest {
 protected:
  // A length byte and the characters.
  static void name(std::vector<uint8_t>& out, const std::string& text) {
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  static void chars(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
  }
  static void raw(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes);
  }

  static std::vector<uint8_t> documented() {
    std::vector<uint8_t> b;
    raw(b, {0x54, 0x53, 0x58, 0x56}); // magic 0x56585354
    // IntProp "Width" = 640: flags, value.
    name(b, "IntProp"), name(b, "Width"), raw(b, {1, 0});
    raw(b, {0x37, 0x00, 0x80, 0x02, 0x00, 0x00});
    // IRngProp "Zoom" 25..400 step 25: flags, minimum, maximum, step (its
    // value belongs to IntProp and is not in the record).
    name(b, "IRngProp"), name(b, "Zoom"), raw(b, {2, 0});
    raw(b, {0x37, 0x00, 0x19, 0, 0, 0, 0x90, 0x01, 0, 0, 0x19, 0, 0, 0});
    // RealProp "Scale" = 1.5: flags, value 0x3FC00000, fetch copy (never fetched).
    name(b, "RealProp"), name(b, "Scale"), raw(b, {3, 0});
    raw(b, {0x37, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0});
    // StrProp "Title" = "Page 1": flags, length, characters.
    name(b, "StrProp"), name(b, "Title"), raw(b, {4, 0});
    raw(b, {0x37, 0x00, 6, 0, 0, 0}), chars(b, "Page 1");
    // BoolProp "Visible" = true: flags (0x0008 is the value), '1'.
    name(b, "BoolProp"), name(b, "Visible"), raw(b, {5, 0});
    raw(b, {0x3F, 0x00, '1'});
    // BlobProp "Notes" = DE AD 01: flags, size, bytes.
    name(b, "BlobProp"), name(b, "Notes"), raw(b, {6, 0});
    raw(b, {0x37, 0x00, 3, 0, 0, 0, 0xDE, 0xAD, 0x01});
    // UniProp "Held" = integer 7: flags, type 2, value.
    name(b, "UniProp"), name(b, "Held"), raw(b, {7, 0});
    raw(b, {0x37, 0x00, 2, 0, 0, 0, 7, 0, 0, 0});
    // StrListProp "Modes" = "1:Fit:Actual\:Size": flags, current 1, count 2,
    // then each string's length, characters and key.
    name(b, "StrListProp"), name(b, "Modes"), raw(b, {8, 0});
    raw(b, {0x37, 0x00, 1, 0, 2, 0});
    raw(b, {3, 0, 0, 0}), chars(b, "Fit"), raw(b, {0, 0, 0, 0});
    raw(b, {11, 0, 0, 0}), chars(b, "Actual:Size"), raw(b, {0, 0, 0, 0});
    name(b, "VxStreamEnd"); // the end marker: 11, then its characters
    return b;
  }

  // The collection the golden file was written from.
  ObjectRecord* source() {
    ObjectRecord* c = make("CollectProp", 1, nullptr, "Component", 0, 0x27);
    float scale = 1.5f;
    unsigned char notes[] = {0xDE, 0xAD, 0x01};
    BlobDesc blob{notes, sizeof notes};
    auto add = [&](ObjectRecord* p) {
      send(c, "addProperty", p);
      return p;
    };
    add(vxNewObject(&error, "IntProp", 640, nullptr, "Width", 1, 0x27));
    add(vxNewObject(&error, "IRngProp", 25, 400, 25, 100, nullptr, "Zoom", 2, 0x27));
    send(add(vxNewObject(&error, "RealProp", nullptr, "Scale", 3, 0x27)), "storeData", &scale);
    add(vxNewObject(&error, "StrProp", "Page 1", nullptr, "Title", 4, 0x27));
    send(add(vxNewObject(&error, "BoolProp", nullptr, "Visible", 5, 0x27)), "storeData", 1);
    send(add(vxNewObject(&error, "BlobProp", nullptr, "Notes", 6, 0x27)), "storeData", &blob);
    send(add(vxNewObject(&error, "UniProp", nullptr, "Held", 7, 0x27)), "storeInt", 7);
    send(add(vxNewObject(&error, "StrListProp", nullptr, "Modes", 8, 0x27)),
         "storeFromStringList", "1:Fit:Actual\\:Size");
    return c;
  }

  static std::vector<uint8_t> committed() {
    std::ifstream file(PROPS_GOLDEN_DIR "/scalars.vxs", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  }
};

TEST_F(Golden, TheCommittedFileIsTheDocumentedBytes) {
  EXPECT_EQ(committed(), documented());
}

TEST_F(Golden, TheWriterProducesThem) {
  ObjectRecord* stream = memStream();
  send(source(), "writeToStream", stream);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(bytesOf(stream), documented());
}

TEST_F(Golden, TheReaderRestoresEveryValue) {
  ObjectRecord* c = make("CollectProp", 1, nullptr, "Component", 0, 0x27);
  ObjectRecord* in = make("FileStream", PROPS_GOLDEN_DIR "/scalars.vxs", "rb");
  EXPECT_EQ(send(c, "readFromStream", in), 0);
  ASSERT_EQ(error, nullptr) << message();
  // Written again, it is the same file (before any fetch: a RealProp's
  // record carries its fetch copy).
  ObjectRecord* out = memStream();
  send(c, "writeToStream", out);
  EXPECT_EQ(bytesOf(out), documented());
  EXPECT_EQ(send(c, "getPropCount"), 8);
  EXPECT_EQ(send(c, "fetchProperty", "Width"), 640);
  ObjectRecord* zoom = objectWord(send(c, "getPropByName", "Zoom"));
  EXPECT_EQ(send(zoom, "getMax"), 400);
  EXPECT_EQ(text(objectWord(send(c, "getPropByName", "Scale")), "fetchAsString"), "1.5");
  EXPECT_EQ(text(c, "fetchProperty", "Title"), "Page 1");
  EXPECT_EQ(send(c, "fetchProperty", "Visible"), -1);
  EXPECT_EQ(send(objectWord(send(c, "getPropByName", "Notes")), "getSize"), 3);
  EXPECT_EQ(send(c, "fetchProperty", "Held"), 7);
  EXPECT_EQ(text(c, "fetchProperty", "Modes"), "Actual:Size");
}

} // namespace
} // namespace vexo::test
