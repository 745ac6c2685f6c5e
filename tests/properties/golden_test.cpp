// The committed collection streams in golden/, byte for byte: any change to
// the format of the collection stream or of a property record fails here.
// scalars.vxs holds one property of each scalar class and a StrListProp;
// each further file holds the record kinds of one family (enumerations,
// integer lists, regions, points, bit fields, indirect properties). Every
// property is created with flags 0x27 (persistent, readable, writable,
// bindable); every flags word is written whole, so it also carries the
// kernel's 0x0010 (the collection's rename handler on it).
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

class Golden : public PropsTest, protected IndirectVariables {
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
    raw(b, {0x54, 0x53, 0x58, 0x56});  // magic 0x56585354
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
    name(b, "VxStreamEnd");  // the end marker: 11, then its characters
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
    send(add(vxNewObject(&error, "StrListProp", nullptr, "Modes", 8, 0x27)), "storeFromStringList",
         "1:Fit:Actual\\:Size");
    return c;
  }

  static void le32(std::vector<uint8_t>& out, int64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // A property record's header: class, name, id.
  static void header(std::vector<uint8_t>& out, const std::string& cls, const std::string& name,
                     uint8_t id) {
    Golden::name(out, cls), Golden::name(out, name), raw(out, {id, 0});
  }
  // A text of a StrEnumProp record: its length (all ones for null), its characters.
  static void text32(std::vector<uint8_t>& out, const char* text) {
    if (!text) return le32(out, 0xFFFFFFFF);
    le32(out, static_cast<int64_t>(std::strlen(text)));
    chars(out, text);
  }
  static std::vector<uint8_t> framed(const std::function<void(std::vector<uint8_t>&)>& records) {
    std::vector<uint8_t> b;
    raw(b, {0x54, 0x53, 0x58, 0x56});
    records(b);
    name(b, "VxStreamEnd");
    return b;
  }
  ObjectRecord* collection() { return make("CollectProp", 1, nullptr, "Component", 0, 0x27); }
  template <class... A>
  ObjectRecord* add(ObjectRecord* c, const char* cls, A... a) {
    ObjectRecord* p = vxNewObject(&error, cls, a...);
    EXPECT_EQ(send(c, "addProperty", p), 0) << cls;
    return p;
  }

  // The file is the documented bytes, the writer produces them from
  // `source`, and what the reader makes of them writes them again.
  ObjectRecord* expectGolden(const char* file, const std::vector<uint8_t>& bytes,
                             ObjectRecord* source) {
    EXPECT_EQ(committed(file), bytes) << file;
    ObjectRecord* out = memStream();
    send(source, "writeToStream", out);
    EXPECT_EQ(error, nullptr) << file;
    EXPECT_EQ(bytesOf(out), bytes) << file;
    ObjectRecord* read = collection();
    EXPECT_EQ(send(read, "readFromStream", streamOf(committed(file))), 0) << file;
    EXPECT_EQ(error, nullptr) << file << ": " << message();
    ObjectRecord* again = memStream();
    send(read, "writeToStream", again);
    EXPECT_EQ(bytesOf(again), bytes) << file;
    return read;
  }
  ObjectRecord* in(ObjectRecord* c, const char* name) {
    return objectWord(send(c, "getPropByName", name));
  }

  static std::vector<uint8_t> committed(const std::string& name = "scalars.vxs") {
    std::ifstream file(PROPS_GOLDEN_DIR "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  }
};

TEST_F(Golden, TheCommittedFileIsTheDocumentedBytes) { EXPECT_EQ(committed(), documented()); }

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

TEST_F(Golden, Enumerations) {
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // StrEnumProp "Rotation", numeric cookies: flags, mode 1, current 1,
    // count 3, then per entry cookie, display string, item datum.
    header(b, "StrEnumProp", "Rotation", 1);
    raw(b, {0x37, 0x00}), le32(b, 1), le32(b, 1), le32(b, 3);
    le32(b, 0), text32(b, "None"), le32(b, 0);
    le32(b, 90), text32(b, "Quarter"), le32(b, 5);
    le32(b, 180), text32(b, nullptr), le32(b, 0);  // a null display string
    // StrEnumProp "Target", string cookies with auto-add (mode 0x0103):
    // per entry cookie and display string; item data are not written.
    header(b, "StrEnumProp", "Target", 2);
    raw(b, {0x37, 0x00}), le32(b, 0x0103), le32(b, 0), le32(b, 2);
    text32(b, "Width"), text32(b, "Width");
    text32(b, "Height"), text32(b, "Tall");
  });
  ObjectRecord* c = collection();
  ObjectRecord* rotation = add(c, "StrEnumProp", nullptr, "Rotation", 1, 0x27);
  send(rotation, "addEntry", 0, "None", 0);
  send(rotation, "addEntry", 90, "Quarter", 5);
  send(rotation, "addEntry", 180, nullptr, 0);
  send(rotation, "storeData", 90);
  ObjectRecord* target = add(c, "StrEnumProp", nullptr, "Target", 2, 0x27);
  send(target, "setMode", 0x0103);
  send(target, "storeData", "Width");
  send(target, "addEntry", "Height", "Tall", "ignored");
  ObjectRecord* read = expectGolden("enums.vxs", bytes, c);
  EXPECT_EQ(send(read, "fetchProperty", "Rotation"), 90);
  EXPECT_EQ(text(in(read, "Rotation"), "getCurrentEnumString"), "90 - Quarter");
  EXPECT_EQ(text(in(read, "Target"), "getEnumString", "Height"), "1 - Tall");
}

TEST_F(Golden, IntegerLists) {
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // IntListProp "Pages": flags, count 3, current 1, the integers.
    header(b, "IntListProp", "Pages", 1);
    raw(b, {0x37, 0x00, 3, 0, 1, 0});
    le32(b, 3), le32(b, -1), le32(b, 70000);
  });
  ObjectRecord* c = collection();
  ObjectRecord* pages = add(c, "IntListProp", nullptr, "Pages", 1, 0x27);
  for (int32_t v : {3, -1, 70000}) send(pages, "addValue", v);
  send(pages, "setCurIndex", 1);
  ObjectRecord* read = expectGolden("intlist.vxs", bytes, c);
  EXPECT_EQ(send(read, "fetchProperty", "Pages"), -1);
}

TEST_F(Golden, Regions) {
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // RegProp "Zoom" (10, 20, 40, 60): flags, left, top, right, bottom,
    // item datum 7.
    header(b, "RegProp", "Zoom", 1);
    raw(b, {0x37, 0x00}), le32(b, 10), le32(b, 20), le32(b, 40), le32(b, 60), le32(b, 7);
    // RegListProp "Marks": a collection stream of its own (no flags word)
    // holding RegProp "First" (-5, -5, 5, 5).
    header(b, "RegListProp", "Marks", 2);
    raw(b, {0x54, 0x53, 0x58, 0x56});
    header(b, "RegProp", "First", 3);
    raw(b, {0x37, 0x00}), le32(b, -5), le32(b, -5), le32(b, 5), le32(b, 5), le32(b, 0);
    name(b, "VxStreamEnd");
  });
  ObjectRecord* c = collection();
  ObjectRecord* zoom = add(c, "RegProp", nullptr, "Zoom", 1, 0x27);
  send(zoom, "setRegion", 10, 20, 30, 40);
  send(zoom, "setpvItemData", 7);
  ObjectRecord* marks = add(c, "RegListProp", 1, nullptr, "Marks", 2, 0x27);
  ObjectRecord* first = vxNewObject(&error, "RegProp", nullptr, "First", 3, 0x27);
  send(first, "setRegion", -5, -5, 10, 10);
  send(marks, "addProperty", first);
  ObjectRecord* read = expectGolden("regions.vxs", bytes, c);
  EXPECT_EQ(send(in(read, "Zoom"), "getWidth"), 30);
  EXPECT_EQ(send(in(read, "Marks"), "hitTest", 0, 0), send(in(read, "Marks"), "getProperty", 0));
}

TEST_F(Golden, Points) {
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // PointProp "Spot" (3, -4): flags, x, y, extra datum 6.
    header(b, "PointProp", "Spot", 1);
    raw(b, {0x37, 0x00}), le32(b, 3), le32(b, -4), le32(b, 6);
  });
  ObjectRecord* c = collection();
  send(add(c, "PointProp", 3, -4, nullptr, "Spot", 1, 0x27), "setExData", 6);
  ObjectRecord* read = expectGolden("points.vxs", bytes, c);
  EXPECT_EQ(send(in(read, "Spot"), "getY"), -4);
}

TEST_F(Golden, BitFields) {
  static const char* const names[] = {"Bold", "Italic", "Wide", ""};
  static const uint32_t table[BITFIELD_OPTIONS] = {0x10, 0x20, BITFIELD_NOT_AVAILABLE};
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // BitField "Style" with options 0 and 2 set: flags, value 0x5.
    header(b, "BitField", "Style", 1);
    raw(b, {0x37, 0x00}), le32(b, 0x5);
    // BFLexCls "Lexical" with Date set: flags, value 0x8.
    header(b, "BFLexCls", "Lexical", 2);
    raw(b, {0x37, 0x00}), le32(b, 0x8);
  });
  ObjectRecord* c = collection();
  ObjectRecord* style = add(c, "BitField", nullptr, "Style", 1, 0x27);
  send(style, "InitBitField", names, names, table, "");
  send(style, "storeData", 0x5);
  send(add(c, "BFLexCls", table, nullptr, "Lexical", 2, 0x27), "setBit", 3);
  ObjectRecord* read = expectGolden("bitfields.vxs", bytes, c);
  EXPECT_EQ(send(read, "fetchProperty", "Style"), 0x5);
  // Read into a bit field that has its table, the translated word follows.
  ObjectRecord* into = collection();
  ObjectRecord* own = add(into, "BitField", nullptr, "Style", 1, 0x27);
  send(own, "InitBitField", names, names, table, "");
  ASSERT_EQ(send(into, "readFromStream", streamOf(bytes)), 0);
  EXPECT_EQ(send(own, "fetchXlatedData"), 0x10);
}

TEST_F(Golden, IndirectProperties) {
  std::vector<uint8_t> bytes = framed([](std::vector<uint8_t>& b) {
    // Each indirect property is its flags word alone: no variable, no pointer.
    const char* const classes[] = {"IndBoolProp", "IndInt16Prop", "IndInt32Prop", "IndStrProp",
                                   "IndCArrayProp"};
    uint8_t id = 1;
    for (const char* cls : classes) {
      header(b, cls, std::string("V") + std::to_string(id), id);
      raw(b, {0x37, 0x00});
      ++id;
    }
  });
  ObjectRecord* c = collection();
  add(c, "IndBoolProp", &word, 1, nullptr, "V1", 1, 0x27);
  add(c, "IndInt16Prop", &narrow, nullptr, "V2", 2, 0x27);
  add(c, "IndInt32Prop", &wide, nullptr, "V3", 3, 0x27);
  add(c, "IndStrProp", &string, nullptr, "V4", 4, 0x27);
  add(c, "IndCArrayProp", array, sizeof array, nullptr, "V5", 5, 0x27);
  ObjectRecord* read = expectGolden("indirect.vxs", bytes, c);
  EXPECT_EQ(send(in(read, "V3"), "getPointer"), 0);
}

// Cut at every byte, each file stops the reader with an error, and what the
// collection then holds writes a stream that reads back the same.
TEST_F(Golden, EveryFileCutAnywhereLeavesTheCollectionWhole) {
  for (const char* file : {"scalars.vxs", "enums.vxs", "intlist.vxs", "regions.vxs", "points.vxs",
                           "bitfields.vxs", "indirect.vxs"}) {
    std::vector<uint8_t> bytes = committed(file);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      ObjectRecord* c = collection();
      VXWORD result = send(c, "readFromStream", streamOf(part));
      if (cut < 4) {
        EXPECT_EQ(result, 0) << file << " " << cut;  // not a collection stream: nothing read
      } else {
        EXPECT_EQ(result, -1) << file << " " << cut;
        EXPECT_NE(error, nullptr)
            << file << " "
            << cut;  // VX_MSG_UNEXPECTED_END_OF_FILE, or VX_MSG_ERROR for a nested magic
        clearErrors(error);
      }
      ObjectRecord* out = memStream();
      send(c, "writeToStream", out);
      ObjectRecord* copy = collection();
      EXPECT_EQ(send(copy, "readFromStream", streamOf(bytesOf(out))), 0) << file << " " << cut;
      ObjectRecord* again = memStream();
      send(copy, "writeToStream", again);
      EXPECT_EQ(bytesOf(again), bytesOf(out)) << file << " " << cut;
      clearErrors(error);
    }
  }
}

}  // namespace
}  // namespace vexo::test
