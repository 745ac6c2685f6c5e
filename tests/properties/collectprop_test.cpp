// CollectProp: membership, search by name, the rename guard, current
// property, and the collection stream written and read back.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

// Ownership runs through all these tests. A property that a collection has accepted goes with an
// owning collection, while one that was refused or taken out again must be deleted by the test
// itself.
class Collect : public PropsTest {
 protected:
  // An owning, persistent collection; its properties go with it.
  ObjectRecord* collection(VXWORD owns = 1, VXWORD flags = 0x27) {
    // Bit 0 of the flags makes the collection persistent, so tests pass 0x26 for one that is not
    // written.
    return make("CollectProp", owns, owner, "Props", 0, flags);
  }
  // A property the collection will own (not deleted by the fixture).
  template <class... A>
  ObjectRecord* member(const char* cls, const char* name, A... leading) {
    // The class's own arguments go before the common ones: owner, name, id and flags. The id 7 is
    // arbitrary but is looked for again in the streams.
    return vxNewObject(&error, cls, leading..., owner, name, 7, 0x27);
  }
  ObjectRecord* add(ObjectRecord* c, ObjectRecord* p) {
    // For addProperty 0 means success, not a position, whereas insertProperty and delProperty
    // answer 1 for success and 0 for failure.
    EXPECT_EQ(send(c, "addProperty", p), 0);
    return p;
  }
  std::vector<std::string> names(ObjectRecord* c) {
    std::vector<std::string> all;
    for (VXWORD i = 0, n = send(c, "getPropCount"); i < n; ++i)
      all.push_back(nameOf(objectWord(send(c, "getProperty", i))));
    return all;
  }
  // No object lives at this address, so nothing may follow the pointer. It is only compared, to
  // show that properties read from a stream get the right owner.
  ObjectRecord* owner = reinterpret_cast<ObjectRecord*>(0x1234);
};

TEST_F(Collect, AddingRefusesUnnamedAndDuplicateNames) {
  ObjectRecord* c = collection();
  EXPECT_EQ(send(c, "getPropCount"), 0);
  EXPECT_EQ(send(c, "getPropCollect"), 0);
  // A null property is ignored: the answer is 0, as for success, and no error is raised.
  EXPECT_EQ(send(c, "addProperty", nullptr), 0);
  add(c, member("IntProp", "Width", 1));
  EXPECT_EQ(error, nullptr);  // the search's miss is not left behind
  ObjectRecord* twin = member("IntProp", "width", 2);
  // Names are compared without regard to case, so "width" collides with "Width". The message
  // quotes the name that was refused, not the one already there.
  EXPECT_EQ(send(c, "addProperty", twin), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_DUPLICATE_PROPERTY_NAME);
  EXPECT_EQ(message(), "Property with name 'width' already exists under this property collection");
  clearErrors(error);
  ObjectRecord* unnamed = member("IntProp", nullptr, 3);
  EXPECT_EQ(send(c, "addProperty", unnamed), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PROPERTY_NAME);
  EXPECT_EQ(names(c), std::vector<std::string>{"Width"});
  // The collection did not accept these two, so it will not delete them.
  vxDelObject(nullptr, twin);
  vxDelObject(nullptr, unnamed);
}

TEST_F(Collect, SearchIgnoresCaseAndKeepsTheCurrentIndex) {
  ObjectRecord* c = collection();
  // On an empty collection the error is about the collection being empty, not about the name.
  EXPECT_EQ(send(c, "setCurrentByName", "x"), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_COLLECTION);
  ObjectRecord* a = add(c, member("IntProp", "Alpha", 1));
  ObjectRecord* b = add(c, member("StrProp", "Beta", "b"));
  EXPECT_EQ(send(c, "getCurrentIndex"), 0);
  // A search by name finds Beta at position 1 but must not move the current index from 0, or later
  // calls through the current property would reach the wrong one. Only the setCurrent calls move
  // it.
  EXPECT_EQ(objectWord(send(c, "getPropByName", "bEtA")), b);
  EXPECT_EQ(send(c, "getCurrentIndex"), 0);
  EXPECT_EQ(send(c, "getPropByName", "Gamma"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(message(), "Could Not Find Property Gamma in object of class CollectProp");
  clearErrors(error);
  EXPECT_EQ(send(c, "getCurrentIndex"), 0);
  // The answer is the position found, which also becomes the current index.
  EXPECT_EQ(send(c, "setCurrentByName", "BETA"), 1);
  EXPECT_EQ(objectWord(send(c, "getCurrent")), b);
  // The cast gives both list elements the same type. An empty name and a null one are refused
  // alike, before any search.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(send(c, "getPropByName", empty), 0);
    EXPECT_EQ(takeError(), VX_MSG_NULL_PROPERTY_NAME);
  }
  EXPECT_EQ(send(c, "setCurrent", 0), 0);
  EXPECT_EQ(objectWord(send(c, "getCurrent")), a);
  // With two properties the valid positions are 0 and 1, so the count itself is already out of
  // range.
  EXPECT_EQ(send(c, "setCurrent", 2), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
}

TEST_F(Collect, StoreAndFetchByNameAndThroughTheCurrentProperty) {
  ObjectRecord* c = collection();
  EXPECT_EQ(send(c, "storeData", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_COLLECTION);
  add(c, member("IntProp", "Width", 1));
  add(c, member("IntProp", "Height", 2));
  // Access by name goes straight to Height and leaves the current index at 0, so the plain
  // fetchData and storeData below still act on Width.
  send(c, "storeProperty", "height", 20);
  EXPECT_EQ(send(c, "fetchProperty", "HEIGHT"), 20);
  EXPECT_EQ(send(c, "fetchData"), 1);  // the current is still Width
  send(c, "storeData", 10);
  EXPECT_EQ(send(c, "fetchProperty", "Width"), 10);
  // A miss answers 0, which is also a possible value, so only the error tells the two apart.
  EXPECT_EQ(send(c, "fetchProperty", "Depth"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
}

TEST_F(Collect, RenamesAreGuarded) {
  ObjectRecord* c = collection();
  ObjectRecord* a = add(c, member("IntProp", "Alpha", 1));
  add(c, member("IntProp", "Beta", 2));
  // The guard works while the property is in the list: a rename is announced first, and the
  // collection refuses it if its search finds the new name.
  send(a, "setName", "beta");
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  send(a, "setName", "ALPHA");  // the search finds the property itself
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  EXPECT_EQ(nameOf(a), "Alpha");
  send(a, "setName", "Gamma");
  EXPECT_EQ(error, nullptr);
  send(a, "setName", "");  // refused by the property, not the collection
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(names(c), (std::vector<std::string>{"Gamma", "Beta"}));
  // Once taken out, the property may take any name.
  EXPECT_EQ(send(c, "delProperty", a), 1);
  send(a, "setName", "Beta");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(c, "delProperty", a), 0);
  EXPECT_EQ(takeError(), VX_MSG_OBJECT_NOT_IN_COLLECTION);
  vxDelObject(nullptr, a);
}

TEST_F(Collect, InsertPlacesAndGuardsOnlyWhatGoesIn) {
  ObjectRecord* c = collection();
  EXPECT_EQ(send(c, "insertProperty", nullptr, 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  add(c, member("IntProp", "B", 2));
  // Position 0 puts the new property before B, which moves to 1.
  EXPECT_EQ(send(c, "insertProperty", member("IntProp", "A", 1), 0), 1);
  EXPECT_EQ(names(c), (std::vector<std::string>{"A", "B"}));
  ObjectRecord* far = member("IntProp", "Far", 1);
  // The list holds two properties, so 2 would append but 3 is past the end.
  EXPECT_EQ(send(c, "insertProperty", far, 3), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  // A guard left behind by the failed insert would refuse this name, as A is in the list.
  send(far, "setName", "A");  // not in the list: not guarded by it
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(c, "insertProperty", far, 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  vxDelObject(nullptr, far);
  ObjectRecord* unnamed = member("IntProp", nullptr, 0);
  // Unlike addProperty, insertProperty takes an unnamed property. It answers 1 and still raises an
  // error, so an error here does not mean that the property stayed out.
  EXPECT_EQ(send(c, "insertProperty", unnamed, 2), 1);
  EXPECT_EQ(takeError(), VX_MSG_NULL_PROPERTY_NAME);
}

TEST_F(Collect, NonOwningCollectionLeavesNoHandlerBehind) {
  ObjectRecord* p = prop("IntProp", "Kept", 1);
  ObjectRecord* other = prop("IntProp", "Other", 1);
  // This one is made directly, not through the fixture, because the test deletes it itself below.
  ObjectRecord* c = vxNewObject(&error, "CollectProp", 0, owner, "Loose", 0, 0x27);
  send(c, "addProperty", p);
  // Other is in the list so that a guard left on Kept would have a reason to refuse the rename.
  send(c, "addProperty", other);
  vxDelObject(&error, c);
  // The rename raises the notification that the guard listened to, so the collection must have
  // unhooked itself from each property when it was deleted.
  send(p, "setName", "Other");  // would reach the deleted collection
  EXPECT_EQ(nameOf(p), "Other");
  EXPECT_EQ(error, nullptr);
}

TEST_F(Collect, ForwardingPropertiesAreGuardedThemselves) {
  ObjectRecord* target = prop("IntProp", "Target", 4);
  ObjectRecord* c = collection();
  ObjectRecord* forw = add(c, member("PropForw", "Proxy", target));
  add(c, member("IntProp", "Other", 0));
  // The flag marks an object that passes messages on to another. The guard has to be hooked to the
  // proxy itself; if the hooking were passed on, it would land on the target, whose list of
  // notifications must stay empty.
  EXPECT_EQ(forw->flags & VX_OBJ_FORWARDS, VX_OBJ_FORWARDS);
  EXPECT_EQ(target->notifications, nullptr);
  send(forw, "setName", "other");
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  // The name is matched on the proxy, and the value 4 comes from the target.
  EXPECT_EQ(send(c, "fetchProperty", "proxy"), 4);
}

// Searches use an index of the names; it must follow every change.
TEST_F(Collect, SearchesFollowEveryChangeOfTheList) {
  ObjectRecord* c = collection();
  std::vector<ObjectRecord*> props;
  // Each property stands at the position in its name, so a stale index shows up as a wrong
  // position.
  for (int i = 0; i < 40; ++i) {
    std::string name = "P" + std::to_string(i);
    props.push_back(add(c, member("IntProp", name.c_str(), i)));
  }
  EXPECT_EQ(send(c, "setCurrentByName", "p39"), 39);
  // An insert at the front shifts all positions by one, so P39 moves from 39 to 40. Removing P0
  // below brings it back to 39.
  EXPECT_EQ(send(c, "insertProperty", member("IntProp", "First", 0), 0), 1);
  EXPECT_EQ(send(c, "setCurrentByName", "P39"), 40);
  EXPECT_EQ(send(c, "delProperty", props[0]), 1);
  vxDelObject(nullptr, props[0]);
  EXPECT_EQ(send(c, "setCurrentByName", "P39"), 39);
  EXPECT_EQ(send(c, "getPropByName", "P0"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  // Both sides of a rename matter: the new name must be found and the old one must be gone.
  send(props[5], "setName", "Renamed");
  EXPECT_EQ(objectWord(send(c, "getPropByName", "renamed")), props[5]);
  EXPECT_EQ(send(c, "getPropByName", "P5"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  // A later rename handler that searches while the rename is announced.
  watch(props[6], "OnWillChangeName", reinterpret_cast<VXWORD>(c), "searchAnswer");
  // A search during the announcement still sees the old name P6. An index brought up to date at
  // that moment must not count as current afterwards, or "late" would be missed.
  send(props[6], "setName", "Late");
  EXPECT_EQ(objectWord(send(c, "getPropByName", "late")), props[6]);
  // Once the list is handed out, it may change behind the collection.
  ObjectRecord* list = objectWord(send(c, "getPropCollect"));
  ObjectRecord* behind = member("IntProp", "Behind", 1);
  // This goes past addProperty, so the collection gets no call that would tell it to renew the
  // index.
  send(list, "addObject", behind);
  EXPECT_EQ(objectWord(send(c, "getPropByName", "behind")), behind);
  EXPECT_EQ(error, nullptr);
}

// The index keeps each name folded: a first word of up to eight bytes and
// the bytes after it. Names that share their first word or their length
// must still be told apart, in any case of ASCII letters and no other.
TEST_F(Collect, TheIndexTellsNamesApartByEveryByte) {
  ObjectRecord* c = collection();
  // Enough long names that the kept bytes outgrow their first block.
  std::vector<std::string> listed = {"Resolution",    "ResolutionX", "ResolutionY",
                                     "ResolutionXY",  "Res",         "ResolutioN2",
                                     "R\xC9solution", "12345678",    "Resolutio\xC9"};
  // The numbers 0 to 11 give names such as ...1x and ...11x, which share a long head and differ
  // only near the end.
  for (int i = 0; i < 12; ++i)
    listed.push_back("AVeryLongPropertyNameThatSharesItsHead" + std::to_string(i) + "x");
  // ResolutionX and ResolutionY share both the first eight bytes and the length, so only the last
  // byte separates them. "12345678" fills the first word exactly and leaves no further bytes, and
  // it is probed below with seven and nine bytes as well.
  for (const std::string& name : listed) add(c, member("IntProp", name.c_str(), 0));
  ASSERT_EQ(error, nullptr);
  struct Case {
    const char* wanted;
    const char* found;  // null: none
  } cases[] = {
      {"resolution", "Resolution"},
      {"RESOLUTIONx", "ResolutionX"},
      {"resolutionY", "ResolutionY"},
      {"ResolutionxY", "ResolutionXY"},
      {"RES", "Res"},
      {"resolution2", "ResolutioN2"},
      {"r\xC9SOLUTION", "R\xC9solution"},
      {"12345678", "12345678"},
      {"R\xE9solution", nullptr},  // only ASCII letters fold
      {"RESOLUTIO\xC9", "Resolutio\xC9"},
      {"Resolutio\xE9", nullptr},
      {"ResolutionZ", nullptr},
      {"Resolutio", nullptr},
      {"ResolutionXYZ", nullptr},
      {"Resolution ", nullptr},
      {"1234567", nullptr},
      {"123456789", nullptr},
      {"averylongpropertynamethatsharesitshead11X", "AVeryLongPropertyNameThatSharesItsHead11x"},
      {"AVeryLongPropertyNameThatSharesItsHead1x", "AVeryLongPropertyNameThatSharesItsHead1x"},
      {"AVeryLongPropertyNameThatSharesItsHead12x", nullptr},
      {"AVeryLongPropertyNameThatSharesItsHead1", nullptr},
  };
  for (const Case& t : cases) {
    ObjectRecord* found = objectWord(send(c, "getPropByName", t.wanted));
    // The stored spelling is compared, not the wanted one, so this shows which property was found.
    // A miss becomes "(none)" on both sides.
    EXPECT_EQ(found ? nameOf(found) : "(none)", t.found ? t.found : "(none)") << t.wanted;
    // Misses are expected and raise an error, which must not carry over into the next case.
    clearErrors(error);
  }
}

// The index follows renames of its properties, long names among them, but
// not a rename that was refused or never taken.
TEST_F(Collect, TheIndexFollowsEveryRenameThatTakesPlace) {
  ObjectRecord* c = collection();
  ObjectRecord* x = add(c, member("IntProp", "ResolutionX", 1));
  ObjectRecord* y = add(c, member("IntProp", "ResolutionY", 2));
  // The old and new names share their first word and length, so the index has to renew the later
  // bytes too.
  send(x, "setName", "ResolutionW");
  EXPECT_EQ(send(c, "getPropByName", "ResolutionX"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(objectWord(send(c, "getPropByName", "resolutionw")), x);
  send(y, "setName", "ResolutionW");  // refused by the guard
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  // The collection's own handler accepts "Depth", as no property has that name, and the later
  // handler then refuses it. The index must therefore not take over a new name on the announcement
  // alone.
  watch(y, "OnWillChangeName", 200);  // a later handler refuses too
  send(y, "setName", "Depth");
  EXPECT_EQ(send(c, "getPropByName", "Depth"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(objectWord(send(c, "getPropByName", "RESOLUTIONY")), y);
  send(x, "setName", "");  // announced, never taken
  EXPECT_EQ(objectWord(send(c, "getPropByName", "ResolutionW")), x);
  // Going from eleven bytes to one must leave nothing of the old name in the index.
  send(x, "setName", "W");
  EXPECT_EQ(objectWord(send(c, "getPropByName", "w")), x);
  EXPECT_EQ(send(c, "getPropByName", "ResolutionW"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  // A name freed by a rename or a removal can be taken again.
  add(c, member("IntProp", "ResolutionW", 3));
  EXPECT_EQ(send(c, "delProperty", x), 1);
  vxDelObject(nullptr, x);
  // The values tell the objects apart: x held 1, so 4 and 3 below can only come from the
  // properties added after the names were freed.
  ObjectRecord* again = add(c, member("IntProp", "w", 4));
  EXPECT_EQ(send(c, "fetchProperty", "W"), 4);
  EXPECT_EQ(objectWord(send(c, "getPropByName", "w")), again);
  EXPECT_EQ(send(c, "fetchProperty", "resolutionw"), 3);
  EXPECT_EQ(error, nullptr);
}

// Write a persistent collection of every scalar class, read it into an
// empty one of the same owner.
TEST_F(Collect, EveryScalarClassSurvivesARoundTrip) {
  ObjectRecord* c = collection();
  float scale = 2.5f;
  char blob[] = {9, 8, 7};
  BlobDesc blobDesc{blob, 3};
  add(c, member("IntProp", "Int", -7));
  // The leading arguments include the minimum 10 and the step 2, which are the parts checked after
  // reading.
  ObjectRecord* range = add(c, member("IRngProp", "Range", 10, 20, 2, 0));
  send(range, "storeData", 14);
  // A real is passed by address, since the argument is a word and not a float.
  send(add(c, member("RealProp", "Real")), "storeData", &scale);
  add(c, member("StrProp", "Str", "text"));
  send(add(c, member("BoolProp", "Bool")), "storeData", 1);
  send(add(c, member("BlobProp", "Blob")), "storeData", &blobDesc);
  send(add(c, member("UniProp", "Uni")), "storeString", "held");
  // The leading number selects the item, counted from 0, so "1:x:y" holds "y".
  send(add(c, member("StrListProp", "List")), "storeFromStringList", "1:x:y");
  // With bit 0 of its flags clear, this ninth property is not written, and the list read back has
  // eight names.
  ObjectRecord* quiet = add(c, vxNewObject(&error, "IntProp", 5, owner, "Transient", 0, 0x26));
  (void)quiet;
  ASSERT_EQ(error, nullptr);
  ObjectRecord* stream = memStream();
  EXPECT_EQ(send(c, "writeToStream", stream), 0);
  // Writing walks the list through the current index, transient properties included, and does not
  // restore it. It ends at 8, the position of Transient, so a caller that relies on the current
  // property has to set it again.
  EXPECT_EQ(send(c, "getCurrentIndex"), 8);  // the last position was made current

  ObjectRecord* d = collection();
  // The stream stands at its end after writing and must be taken back to the start before it is
  // read.
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  EXPECT_EQ(send(d, "readFromStream", stream), 0);
  ASSERT_EQ(error, nullptr) << message();
  EXPECT_EQ(names(d), (std::vector<std::string>{"Int", "Range", "Real", "Str", "Bool", "Blob",
                                                "Uni", "List"}));
  // Reading must take in the end marker too, so that whatever follows in a shared stream starts at
  // the right place.
  EXPECT_EQ(posOf(stream), VXWORD(bytesOf(stream).size()));
  for (VXWORD i = 0; i < 8; ++i) {
    ObjectRecord* p = objectWord(send(d, "getProperty", i));
    // Only these bits are compared, because the guard adds 0x10 to the flags of a property in a
    // collection.
    EXPECT_EQ(p->flags & 0x27, 0x27) << i;
    EXPECT_EQ(send(p, "getId"), 7);
    EXPECT_EQ(objectWord(send(p, "getOwner")), owner);
  }
  EXPECT_EQ(send(d, "fetchProperty", "Int"), -7);
  ObjectRecord* r = objectWord(send(d, "getPropByName", "Range"));
  EXPECT_EQ(send(r, "fetchData"), 0);  // the value is IntProp's, not in IRngProp's record
  EXPECT_EQ(send(r, "getMin"), 10);
  EXPECT_EQ(send(r, "getStep"), 2);
  EXPECT_EQ(*reinterpret_cast<const float*>(send(d, "fetchProperty", "Real")), 2.5f);
  EXPECT_EQ(text(d, "fetchProperty", "Str"), "text");
  // The property was given 1, but a true value reads back as -1.
  EXPECT_EQ(send(d, "fetchProperty", "Bool"), -1);
  auto* readBlob = reinterpret_cast<const BlobDesc*>(send(d, "fetchProperty", "Blob"));
  EXPECT_EQ(std::string(static_cast<char*>(readBlob->data), readBlob->size), "\x09\x08\x07");
  EXPECT_EQ(text(d, "fetchProperty", "Uni"), "held");
  EXPECT_EQ(text(d, "fetchProperty", "List"), "y");
  // Reading again updates the same properties in place.
  send(d, "storeProperty", "Int", 100);
  // This second pass finds each property by name and loads it again, so the count stays 8 and Int
  // goes from 100 back to -7 instead of being refused as a duplicate.
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  EXPECT_EQ(send(d, "readFromStream", stream), 0);
  EXPECT_EQ(send(d, "getPropCount"), 8);
  EXPECT_EQ(send(d, "fetchProperty", "Int"), -7);
}

TEST_F(Collect, WrittenThroughAFileStream) {
  ObjectRecord* c = collection();
  add(c, member("StrProp", "Path", "\\dir\\file.tif"));
  add(c, member("IntProp", "Page", 3));
  ObjectRecord* out = vxNewObject(&error, "FileStream", "\\saved.vxs", "wb");
  send(c, "writeToStream", out);
  // Deleting the stream before the file is opened again makes sure that the data has been written
  // out and the file closed.
  vxDelObject(&error, out);
  ASSERT_EQ(error, nullptr);
  ObjectRecord* in = make("FileStream", "\\saved.vxs", "rb");
  ObjectRecord* d = collection();
  EXPECT_EQ(send(d, "readFromStream", in), 0);
  EXPECT_EQ(text(d, "fetchProperty", "path"), "\\dir\\file.tif");
  EXPECT_EQ(send(d, "fetchProperty", "page"), 3);
  // The position equals the length, so the reader consumed the whole file and nothing was left
  // over.
  EXPECT_EQ(send(in, "getPos"), send(in, "getLength"));
}

TEST_F(Collect, StreamLayout) {
  ObjectRecord* c = collection();
  // The value 0x0102 has two different bytes, so the order 2, 1, 0, 0 in the record shows that the
  // low byte comes first.
  add(c, member("IntProp", "W", 0x0102));
  ObjectRecord* stream = memStream();
  send(c, "writeToStream", stream);
  std::vector<uint8_t> expected = {
      0x54, 0x53, 0x58, 0x56,                      // magic
      7,    'I',  'n',  't',  'P', 'r', 'o', 'p',  // class
      1,    'W',  7,    0,                         // name, id
      0x37, 0,    2,    1,    0,   0,              // flags (0x10: the guard), value
      11,   'V',  'x',  'S',  't', 'r', 'e', 'a', 'm', 'E', 'n', 'd'};
  // Strings carry a length byte and no terminating zero, and the id and the flags take two bytes
  // each. The member's flags 0x27 appear as 0x37 with the guard's bit.
  EXPECT_EQ(bytesOf(stream), expected);
  // An empty collection writes the magic and the end marker; a
  // non-persistent one writes nothing.
  ObjectRecord* empty = memStream();
  send(collection(), "writeToStream", empty);
  // Four bytes of magic plus the end marker, a length byte and eleven letters, make 16.
  EXPECT_EQ(bytesOf(empty).size(), 16u);
  ObjectRecord* none = memStream();
  send(collection(1, 0x26), "writeToStream", none);
  EXPECT_EQ(bytesOf(none).size(), 0u);
}

TEST_F(Collect, NamesThatCannotBeReadBackAreSkipped) {
  ObjectRecord* c = collection();
  // 127 and 128 characters stand on either side of the longest name that can be read back.
  std::string longest(127, 'n'), tooLong(128, 'n');
  add(c, member("IntProp", longest.c_str(), 1));
  add(c, member("IntProp", tooLong.c_str(), 2));
  send(c, "insertProperty", member("IntProp", nullptr, 3), 2);
  // The unnamed insert has already raised an error. It is cleared so that the one taken below can
  // only come from writing.
  clearErrors(error);
  ObjectRecord* stream = memStream();
  send(c, "writeToStream", stream);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PROPERTY_NAME);
  ObjectRecord* d = collection();
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  // Leaving out the bad names must not spoil the stream: the rest reads without failure, and only
  // the 127-character name comes back.
  EXPECT_EQ(send(d, "readFromStream", stream), 0);
  EXPECT_EQ(names(d), std::vector<std::string>{longest});
}

TEST_F(Collect, NestedCollectionsOwnWhatTheyRead) {
  ObjectRecord* c = collection();
  // The leading 1 makes the inner collection own its members, and it is itself a member owned by
  // c.
  ObjectRecord* inner = add(c, member("CollectProp", "Inner", 1));
  add(inner, member("StrProp", "Deep", "value"));
  ObjectRecord* stream = memStream();
  send(c, "writeToStream", stream);
  ObjectRecord* d = collection();
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  EXPECT_EQ(send(d, "readFromStream", stream), 0);
  ObjectRecord* readInner = objectWord(send(d, "getPropByName", "inner"));
  // The calls below send to this object, so the test stops here if it was not found.
  ASSERT_NE(readInner, nullptr);
  EXPECT_EQ(send(readInner, "isPersistant"), 1);  // so it is written again
  // The value is reached through two levels, so the inner collection must have read its own
  // members and left the stream where the outer one could go on.
  EXPECT_EQ(text(readInner, "fetchProperty", "deep"), "value");
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
