// Out of memory at every allocation of property creation, renaming, the list
// text and stream reading: each failure is reported or leaves the state as it
// was, nothing is half done, and nothing leaks (the sanitizer build checks
// the leaks at exit).
#include <fstream>
#include <functional>
#include <iterator>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

// The fixture runs an operation again and again, failing a later allocation each time, and lets a
// check judge the state after each run. Every run must start from the same state, so a check that
// finds the operation succeeded puts the old state back. SetUp does the one-time work beforehand,
// so that allocations made only on first use do not shift the numbering between runs. The helpers
// golden and recordOf supply stream bytes to read from and to compare.
class AllocSweep : public PropsTest {
 protected:
  // Runs `operation` with the k-th allocation failing, for k = 1, 2, ...
  // until a run makes no k-th allocation, and `check` after each run.
  void sweep(const std::function<void(uint64_t k)>& operation,
             const std::function<void(uint64_t k)>& check = nullptr) {
    bool finished = false;
    // An operation making three allocations runs four times: k = 1, 2 and 3 each fail one, and k =
    // 4 is never reached, so the last run is an undisturbed one. The bound stops an operation
    // whose allocations never run out, and the expectation after the loop then fails.
    for (uint64_t k = 1; !finished && k < 2000; ++k) {
      vxAllocFailNth(k);
      operation(k);
      // Has to be read before the next line disarms the failure. Nonzero means the k-th allocation
      // was never asked for.
      finished = vxAllocFailurePending() != 0;
      // Disarmed before the check, so that the check's own calls and its restoring of state get
      // their memory.
      vxAllocFailNth(0);
      if (check) check(k);
      // Cleared only after the check, which may want to look at the error.
      clearErrors(error);
    }
    EXPECT_TRUE(finished);
  }
  // A file that cannot be opened gives an empty vector, not a failure here.
  static std::vector<uint8_t> golden() {
    std::ifstream file(PROPS_GOLDEN_DIR "/scalars.vxs", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  }
  // Comparing written records covers everything a property streams without a getter for each
  // class. The calls pass no error slot, so the test's error stays as it was.
  std::vector<uint8_t> recordOf(ObjectRecord* p) {
    ObjectRecord* stream = vxNewObject(nullptr, "MemStream", 0, 0);
    vxSendMeth(nullptr, p, "writeToStream", stream);
    std::vector<uint8_t> bytes = bytesOf(stream);
    vxDelObject(nullptr, stream);
    return bytes;
  }
  void SetUp() override {
    PropsTest::SetUp();
    // Every class registered and every cache warm before the sweeps.
    ObjectRecord* c = make("CollectProp", 1, nullptr, "Warm", 0, 0x27);
    vxSendMeth(nullptr, c, "readFromStream", streamOf(golden()));
    vxSendMeth(nullptr, c, "writeToStream", memStream());
    vxRegisterClass("VEXOErr");
  }
};

TEST_F(AllocSweep, CreatingEveryPropertyClass) {
  float one = 1.0f;
  char* held = nullptr;
  // Each entry builds its object from scratch and can be called any number of times. The locals
  // are captured by reference, and IndStrProp is given the address of held, so both are declared
  // ahead of the array.
  const std::function<ObjectRecord*()> creators[] = {
      [&] { return vxNewObject(&error, "IntProp", 1, nullptr, "Int", 0, 0x27); },
      [&] { return vxNewObject(&error, "IRngProp", 0, 10, 1, 2, nullptr, "Range", 0, 0x27); },
      [&] { return vxNewObject(&error, "StrProp", "text", nullptr, "Str", 0, 0x27); },
      [&] { return vxNewObject(&error, "BoolProp", nullptr, "Bool", 0, 0x27); },
      [&] { return vxNewObject(&error, "StrListProp", nullptr, "List", 0, 0x27); },
      [&] { return vxNewObject(&error, "PropForw", nullptr, nullptr, "Forw", 0, 0x27); },
      [&] { return vxNewObject(&error, "StrEnumProp", nullptr, "Enum", 0, 0x27); },
      [&] { return vxNewObject(&error, "IntListProp", nullptr, "Ints", 0, 0x27); },
      [&] { return vxNewObject(&error, "RegProp", nullptr, "Region", 0, 0x27); },
      [&] { return vxNewObject(&error, "RegListProp", 1, nullptr, "Regions", 0, 0x27); },
      [&] { return vxNewObject(&error, "PointProp", 1, 2, nullptr, "Point", 0, 0x27); },
      [&] { return vxNewObject(&error, "PointCollection", 1); },
      [&] { return vxNewObject(&error, "IndStrProp", &held, nullptr, "Held", 0, 0x27); },
      [&] {
        ObjectRecord* c = vxNewObject(&error, "CollectProp", 1, nullptr, "Collect", 0, 0x27);
        if (!c) return c;
        ObjectRecord* real = vxNewObject(&error, "RealProp", nullptr, "Real", 0, 0x27);
        // A nonzero answer means the collection did not take the property, so it is still ours to
        // delete. real may be null here when its own creation was the one that failed.
        if (vxSendMeth(&error, c, "addProperty", real) != 0) vxDelObject(nullptr, real);
        vxSendMeth(&error, c, "storeProperty", "Real", &one);
        return c;
      },
  };
  for (const auto& create : creators) {
    // An undisturbed creation first shows whether the class has a name at all. PointCollection is
    // given none, so for it any non-null result counts as whole.
    ObjectRecord* clean = create();
    bool named = clean && vxSendMeth(nullptr, clean, "getName") != 0;  // not every one has a name
    vxDelObject(nullptr, clean);
    sweep([&](uint64_t k) {
      ObjectRecord* p = create();
      // Asked inside the operation, because sweep disarms the failure afterwards. Zero means the
      // failing allocation was reached during creation.
      bool failedHere = vxAllocFailurePending() == 0;
      if (!failedHere) {
        EXPECT_NE(p, nullptr) << k;
        EXPECT_EQ(error, nullptr) << k;
      }
      // At each point the result is null, or a property with its name, or
      // the failure was reported: nothing half made passes for whole.
      bool whole = p && (!named || vxSendMeth(nullptr, p, "getName") != 0);
      // A null result is accepted without an error; only an object that exists but lacks its name
      // must have been reported.
      if (failedHere && p && !whole) {
        EXPECT_NE(error, nullptr) << "creator " << (&create - creators) << ", k=" << k
                                  << ": a property without its name, unreported";
      }
      vxDelObject(nullptr, p);
    });
  }
}

TEST_F(AllocSweep, RenamingAGuardedProperty) {
  ObjectRecord* c = make("CollectProp", 1, nullptr, "Props", 0, 0x27);
  ObjectRecord* p = vxNewObject(&error, "IntProp", 1, nullptr, "Old", 0, 0x27);
  send(c, "addProperty", p);
  // A sibling for the name guard to clash with at the end of the test.
  send(c, "addProperty", vxNewObject(&error, "IntProp", 2, nullptr, "Other", 0, 0x27));
  sweep([&](uint64_t) { send(p, "setName", "New"); },
        [&](uint64_t k) {
          std::string name = nameOf(p);
          EXPECT_TRUE(name == "Old" || name == "New") << k;
          // "New" is a valid outcome even in a run where an allocation failed. It is then renamed
          // back, since the next run must start from "Old" again.
          if (name == "Old") {
            EXPECT_TRUE(error == nullptr || codeOf(error) == VX_MSG_OUT_OF_MEMORY)
                << k;  // or no memory for the error
          } else {
            vxSendMeth(nullptr, p, "setName", "Old");
          }
          EXPECT_EQ(nameOf(p), "Old");
        });
  // The guard survived every failure.
  send(p, "setName", "other");
  // "other" differs from the sibling "Other" only in case and is still refused. Had a failed
  // rename cut the property off from its collection, the name would have been accepted.
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
}

TEST_F(AllocSweep, TheListText) {
  ObjectRecord* p = prop("StrListProp", "List");
  // The backslash keeps the colon after "be" from separating, so this holds three strings: alpha,
  // be:ta and gamma. The leading field is not one of them.
  send(p, "storeFromStringList", "1:alpha:be\\:ta:gamma");
  sweep([&](uint64_t k) {
    auto* text = reinterpret_cast<char*>(send(p, "fetchAsStringList"));
    // Null is the accepted result of a failure; a text cut short is not. The caller owns the text
    // and frees it.
    if (text) {
      EXPECT_STREQ(text, "1:alpha:be\\:ta:gamma") << k;
    }
    vxFree(text);
  });
  VXWORD count = 0;
  // The call returns how many strings it stored, 2 for x and y:z. With any other answer the three
  // old strings must all still be there.
  sweep([&](uint64_t) { count = send(p, "storeFromStringList", "0:x:y\\:z"); },
        [&](uint64_t k) {
          std::vector<std::string> now;
          for (VXWORD i = 0, n = vxSendMeth(nullptr, p, "getCount"); i < n; ++i)
            now.push_back(text(p, "getString", i));
          if (count == 2) {
            EXPECT_EQ(now, (std::vector<std::string>{"x", "y:z"})) << k;
          } else {
            EXPECT_EQ(now, (std::vector<std::string>{"alpha", "be:ta", "gamma"})) << k;
          }
          clearErrors(error);
          // Puts the three strings back for the next run, with the failure already disarmed.
          vxSendMeth(nullptr, p, "storeFromStringList", "1:alpha:be\\:ta:gamma");
        });
}

TEST_F(AllocSweep, StoringAnIndirectString) {
  char* variable = nullptr;
  ObjectRecord* p = prop("IndStrProp", "Title", &variable);
  // Gives the variable a value before the sweep, so a failed store has something to preserve.
  send(p, "storeData", "old");
  sweep([&](uint64_t) { send(p, "storeData", "new"); },
        [&](uint64_t k) {
          // The variable may hold the old text or the new, but must never be left null by a store
          // that freed the one before it had the other. A failed ASSERT leaves only this lambda,
          // so the sweep goes on.
          ASSERT_NE(variable, nullptr) << k;
          if (std::string(variable) == "old") {
            EXPECT_TRUE(error == nullptr || codeOf(error) == VX_MSG_OUT_OF_MEMORY) << k;
          } else {
            EXPECT_EQ(std::string(variable), "new") << k;
            vxSendMeth(nullptr, p, "storeData", "old");
          }
        });
  // The property writes through the address of a local, so it cannot wait for the fixture's
  // teardown, when that local is gone.
  forget(p);
  vxDelObject(nullptr, p);  // while the variable lives
}

// Lists growing and shrinking: each failure is VX_MSG_OUT_OF_MEMORY with the list as it was.
TEST_F(AllocSweep, ChangingTheLists) {
  // fill builds the starting list, change is the call under test, and delta is how far a
  // successful change moves the count. Deleting from a list of two has before = 2 and delta = -1,
  // so the count must be 1.
  struct Change {
    const char* cls;
    std::function<void(ObjectRecord*)> fill, change;
    VXWORD delta;
  };
  const Change changes[] = {
      {"StrEnumProp", [&](ObjectRecord* p) { send(p, "addEntry", 1, "One", 0); },
       [&](ObjectRecord* p) { send(p, "addEntry", 2, "Two", 0); }, 1},
      {"StrEnumProp",
       [&](ObjectRecord* p) {
         // The mode is set before the entry is added, because the entry's first argument is then a
         // string, not a number.
         send(p, "setMode", ENUM_STRINGCOOKIES);
         send(p, "addEntry", "one", "One", 0);
       },
       [&](ObjectRecord* p) { send(p, "addEntry", "two", "Two", 0); }, 1},
      {"StrEnumProp",
       [&](ObjectRecord* p) {
         send(p, "addEntry", 1, "One", 0);
         send(p, "addEntry", 2, "Two", 0);
       },
       [&](ObjectRecord* p) { send(p, "deleteEntry", 1); }, -1},
      {"IntListProp", [&](ObjectRecord* p) { send(p, "addValue", 1); },
       [&](ObjectRecord* p) { send(p, "addValueAt", 0, 2); }, 1},
      {"IntListProp",
       [&](ObjectRecord* p) {
         send(p, "addValue", 1);
         send(p, "addValue", 2);
       },
       [&](ObjectRecord* p) { send(p, "delValue", 1); }, -1},
  };
  for (const Change& change : changes) {
    ObjectRecord* p = prop(change.cls, "List");
    change.fill(p);
    VXWORD before = send(p, "getCount");
    sweep([&](uint64_t) { change.change(p); },
          [&](uint64_t k) {
            VXWORD now = vxSendMeth(nullptr, p, "getCount");
            // An unchanged count marks a change that did not happen, for which out of memory is
            // the only error allowed.
            if (now == before) {
              EXPECT_TRUE(error == nullptr || codeOf(error) == VX_MSG_OUT_OF_MEMORY)
                  << change.cls << k;
            } else {
              EXPECT_EQ(now, before + change.delta) << change.cls << k;
              clearErrors(error);
              // Emptied and filled again, so that the next run starts from the count in before.
              vxSendMeth(nullptr, p, "resetContents");
              change.fill(p);
            }
          });
  }
}

TEST_F(AllocSweep, ReadingAStream) {
  std::vector<uint8_t> bytes = golden();
  ObjectRecord* reference = make("CollectProp", 1, nullptr, "Reference", 0, 0x27);
  ASSERT_EQ(send(reference, "readFromStream", streamOf(bytes)), 0);
  ObjectRecord* stream = streamOf(bytes);
  ObjectRecord* existing = make("CollectProp", 1, nullptr, "Existing", 0, 0x27);
  // This collection already holds the same properties, so its sweep covers reading over existing
  // contents, while the null entry below covers reading into a new collection each time.
  send(existing, "readFromStream", stream);
  for (ObjectRecord* into : {static_cast<ObjectRecord*>(nullptr), existing}) {
    ObjectRecord* c = nullptr;
    VXWORD result = 0;
    sweep(
        [&](uint64_t) {
          c = into ? into : vxNewObject(nullptr, "CollectProp", 1, nullptr, "New", 0, 0x27);
          // An earlier run may have stopped anywhere in the stream, so each one rewinds it first.
          vxSendMeth(nullptr, stream, "Seek", 0, 0);
          // Creating the collection is part of the sweep too; when that fails there is nothing to
          // read into, and the check returns early.
          result = c ? send(c, "readFromStream", stream) : -1;
        },
        [&](uint64_t k) {
          if (!c) return;
          EXPECT_TRUE(result == 0 || result == -1) << k;
          // Whatever it holds is whole, named once, and as the stream has it.
          for (VXWORD i = 0, n = vxSendMeth(nullptr, c, "getPropCount"); i < n; ++i) {
            ObjectRecord* p = objectWord(vxSendMeth(nullptr, c, "getProperty", i));
            // Matching by index works because a partial read may hold fewer properties than the
            // reference but must keep their order.
            ObjectRecord* q = objectWord(vxSendMeth(nullptr, reference, "getProperty", i));
            EXPECT_EQ(nameOf(p), nameOf(q)) << k;
            EXPECT_EQ(recordOf(p), recordOf(q)) << k << " " << nameOf(p);
          }
          // Only a successful read promises all 8 properties; after -1 a smaller number is
          // accepted.
          if (result == 0) {
            EXPECT_EQ(vxSendMeth(nullptr, c, "getPropCount"), 8) << k;
          }
          // A collection made for this run is deleted here, after the check has looked at it; the
          // shared one stays for the next run.
          if (!into) vxDelObject(nullptr, c);
        });
  }
}

}  // namespace
}  // namespace vexo::test
