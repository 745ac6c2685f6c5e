// The browser's lists: ClassBrowser enumerates the class table in
// registration order (its value a ClassRecord), MethodBrowser the rows of one
// class's own instance-method table (its value an index), and MethBreak sets
// or clears the kernel's break on one method row.
//
// They answer the enumeration protocol of StrEnumProp, so list widgets and
// property pages can show them. A position outside the list moves nothing:
// setIndex keeps the current one (and still fires OnIndexChange with it);
// reading an entry there raises VX_MSG_INVALID_INDEX and answers null.
//
// Their fields are positions and references into the running kernel's
// tables, which no stream may restore: their stream records are the flags
// word alone.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/properties.h>

namespace {
using vx::raise;

struct ClassBrowserSlice {
  int16_t index;
  char name[256];  // the copy of a class name handed to the caller
};

// The class is borrowed from the kernel. The index is not tied to it: after setClass it may lie
// beyond the new class's table, so readers check it against the current count.
struct MethodBrowserSlice {
  ClassRecord* cls;
  int16_t index;
};

// Points into a class's method table and is not owned; null means that no row is bound.
struct MethBreakSlice {
  MethodEntry* method;
};

// Each class passes its own record to parent sends, so that the search starts above that class
// even when the object is of a subclass.
ClassRecord* implClassBrowser = nullptr;
ClassRecord* implMethodBrowser = nullptr;
ClassRecord* implMethBreak = nullptr;

// With a count of 5 the valid positions are 0 to 4; with a count of 0 there is none, so an empty
// list refuses every index.
bool inList(VXWORD index, VXWORD count) { return index >= 0 && index < count; }

// VX_MSG_INVALID_INDEX with the index and the property's name; the reading's
// null result.
VXWORD badIndex(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
                VXWORD index) {
  raise(errorSlot, object, implClass, VX_MSG_INVALID_INDEX, index,
        vxSendMeth(errorSlot, object, "getName"));
  return 0;
}

// Moves to `index` when it lies in the list; OnIndexChange tells the
// (possibly unchanged) current index either way.
VXWORD moveTo(ObjectRecord** errorSlot, ObjectRecord* object, int16_t* current, VXWORD index,
              VXWORD count) {
  // With 5 rows and the current index at 2, a request for 4 moves to 4, while 5 or -1 leaves 2.
  // The narrowing loses nothing, as the callers pass values already cut to 16 bits.
  if (inList(index, count)) *current = static_cast<int16_t>(index);
  // Fired after the move, so a listener that reads the current entry, as Browser's OnClassChanged
  // does, sees the new one.
  vxFireNotification(errorSlot, object, "OnIndexChange", static_cast<VXWORD>(*current));
  return 0;
}

// Asked of the kernel on every call and not kept, so the list follows the class table as it
// stands.
VXWORD classCount() { return static_cast<VXWORD>(vxGetClassCount()); }

// Does no range check itself; callers pass a checked index, a loop counter or the current
// position.
VXWORD classAt(VXWORD index) {
  return reinterpret_cast<VXWORD>(vxGetClassAt(static_cast<uint32_t>(index)));
}

VXWORD copyClassName(ObjectRecord** errorSlot, ObjectRecord* object, ClassBrowserSlice* self,
                     VXWORD index) {
  if (!inList(index, classCount())) return badIndex(errorSlot, object, implClassBrowser, index);
  std::strncpy(self->name, vxGetClassAt(static_cast<uint32_t>(index))->name, sizeof self->name - 1);
  self->name[sizeof self->name - 1] = 0;
  return reinterpret_cast<VXWORD>(self->name);
}

// No class and a class without a method table both count as 0 rows, which spares the callers
// separate null tests.
VXWORD methodCount(const MethodBrowserSlice* self) {
  return self->cls && self->cls->methods ? self->cls->methods->count : 0;
}

// The row's name; null without a class.
VXWORD methodName(ObjectRecord** errorSlot, ObjectRecord* object, const MethodBrowserSlice* self,
                  VXWORD index) {
  if (!self->cls) return 0;
  if (!inList(index, methodCount(self)))
    return badIndex(errorSlot, object, implMethodBrowser, index);
  return reinterpret_cast<VXWORD>(self->cls->methods->entries[index].name);
}
}  // namespace

// ---- ClassBrowser ----

VX_METHOD(ClassBrowser, objInit, ClassBrowserSlice) {
  // The parent goes first to set up the property part; clearing the slice then puts the browser on
  // the first class registered.
  vxSendParentMethNA(errorSlot, implClassBrowser, object, "objInit", args);
  *self = ClassBrowserSlice{};
  return 0;
}

VX_METHOD(ClassBrowser, objTerm, ClassBrowserSlice) {
  return vxSendParentMeth(errorSlot, implClassBrowser, object, "objTerm");
}

VX_METHOD(ClassBrowser, getCount, ClassBrowserSlice) { return classCount(); }

// The argument is cut to a signed 16-bit value before the range check, so 0xFFFF arrives as -1 and
// moves nothing.
VX_METHOD(ClassBrowser, setIndex, ClassBrowserSlice) {
  return moveTo(errorSlot, object, &self->index, static_cast<int16_t>(vxArg(args)), classCount());
}

VX_METHOD(ClassBrowser, getIndex, ClassBrowserSlice) { return self->index; }
VX_METHOD(ClassBrowser, fetchData, ClassBrowserSlice) { return classAt(self->index); }
// Reads the table directly, so a subclass that overrides fetchData must override this too;
// MethodBrowser's getCurrent forwards to fetchData instead.
VX_METHOD(ClassBrowser, getCurrent, ClassBrowserSlice) { return classAt(self->index); }

// A record that is not in the table changes nothing and fires nothing.
VX_METHOD(ClassBrowser, storeData, ClassBrowserSlice) {
  VXWORD record = vxArg(args);
  // Turns the record into its position: the third class registered matches at i = 2 and becomes
  // setIndex(2). Going through the message lets the notification fire, even when that class is
  // already current.
  for (VXWORD i = 0; i < classCount(); ++i)
    if (classAt(i) == record) return vxSendMeth(errorSlot, object, "setIndex", i);
  return 0;
}

// Takes a class record, as storeData does, whereas MethodBrowser's setCurrent takes an index.
VX_METHOD(ClassBrowser, setCurrent, ClassBrowserSlice) {
  return vxSendMeth(errorSlot, object, "storeData", vxArg(args));
}

// The cookie is the class record, so it can be handed back to storeData to select that entry.
VX_METHOD(ClassBrowser, getIndexedCookie, ClassBrowserSlice) {
  VXWORD index = vxArg(args);
  if (!inList(index, classCount())) return badIndex(errorSlot, object, implClassBrowser, index);
  return classAt(index);
}

// The plain and the enum strings are the same text here, and both use the object's one buffer.
VX_METHOD(ClassBrowser, getIndexedString, ClassBrowserSlice) {
  return copyClassName(errorSlot, object, self, vxArg(args));
}
VX_METHOD(ClassBrowser, getIndexedEnumString, ClassBrowserSlice) {
  return copyClassName(errorSlot, object, self, vxArg(args));
}
VX_METHOD(ClassBrowser, getCurrentString, ClassBrowserSlice) {
  return copyClassName(errorSlot, object, self, self->index);
}
VX_METHOD(ClassBrowser, getCurrentEnumString, ClassBrowserSlice) {
  return copyClassName(errorSlot, object, self, self->index);
}

// The entries mirror the kernel's table, so selecting by text and resetting leave the browser as
// it is; the argument is not read.
VX_METHOD(ClassBrowser, setCurrentEnumString, ClassBrowserSlice) { return 0; }
VX_METHOD(ClassBrowser, resetContents, ClassBrowserSlice) { return 0; }

VX_METHOD_TABLE(classBrowserMethods, {"fetchData", 0, 0}, {"getCount", 0, 0}, {"getCurrent", 0, 0},
                {"getCurrentEnumString", 0, 0}, {"getCurrentString", 0, 0}, {"getIndex", 0, 0},
                {"getIndexedCookie", 0, 1}, {"getIndexedEnumString", 0, 1},
                {"getIndexedString", 0, 1}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"resetContents", 0, 0}, {"setCurrent", 0, 1}, {"setCurrentEnumString", 0, 1},
                {"setIndex", 0, 1}, {"storeData", 0, 1});

VX_REGISTER(ClassBrowser) {
  ClassRecord* cls = vx::registerClass(&implClassBrowser, "ClassBrowser", "Property",
                                       sizeof(ClassBrowserSlice), &classBrowserMethods, nullptr);
  // The flag goes on the class record once registration has produced one; a failed registration
  // passes its null on.
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}

// ---- MethodBrowser ----

VX_METHOD(MethodBrowser, objInit, MethodBrowserSlice) {
  // The slice starts without a class, so the list is empty and getMethod answers null until
  // setClass has been called.
  vxSendParentMethNA(errorSlot, implMethodBrowser, object, "objInit", args);
  *self = MethodBrowserSlice{};
  return 0;
}

VX_METHOD(MethodBrowser, objTerm, MethodBrowserSlice) {
  return vxSendParentMeth(errorSlot, implMethodBrowser, object, "objTerm");
}

// Neither moves the index nor fires OnIndexChange; Browser sends setIndex(0) afterwards for both.
// Called alone, it leaves the former row number in force against the new table.
VX_METHOD(MethodBrowser, setClass, MethodBrowserSlice) {
  self->cls = reinterpret_cast<ClassRecord*>(vxArg(args));
  return 0;
}

VX_METHOD(MethodBrowser, getClass, MethodBrowserSlice) {
  return reinterpret_cast<VXWORD>(self->cls);
}

VX_METHOD(MethodBrowser, getCount, MethodBrowserSlice) { return methodCount(self); }

// After a class change with the index at 7, setIndex(0) goes to row 0 if the new class has rows.
// If it has none, 7 stays, yet the notification still fires and listeners then get null from
// getMethod.
VX_METHOD(MethodBrowser, setIndex, MethodBrowserSlice) {
  return moveTo(errorSlot, object, &self->index, static_cast<int16_t>(vxArg(args)),
                methodCount(self));
}

VX_METHOD(MethodBrowser, getIndex, MethodBrowserSlice) { return self->index; }

// The value of this property is its row number, so storing is the same as moving; setIndex does
// the narrowing and the check.
VX_METHOD(MethodBrowser, storeData, MethodBrowserSlice) {
  vxSendMeth(errorSlot, object, "setIndex", vxArg(args));
  return 0;
}

VX_METHOD(MethodBrowser, setCurrent, MethodBrowserSlice) {
  vxSendMeth(errorSlot, object, "setIndex", static_cast<int16_t>(vxArg(args)));
  return 0;
}

VX_METHOD(MethodBrowser, fetchData, MethodBrowserSlice) { return self->index; }
// Forwards by message, so a subclass that overrides fetchData changes both answers.
VX_METHOD(MethodBrowser, getCurrent, MethodBrowserSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

// Null without a class, and for a class without instance methods.
VX_METHOD(MethodBrowser, getMethod, MethodBrowserSlice) {
  // The check also catches an index left from a former class: with row 7 and a new table of 3 rows
  // the answer is null, not an address past the table.
  if (!inList(self->index, methodCount(self))) return 0;
  // The address of the live row, not a copy: Browser hands it to MethBreak, whose break must act
  // on the row the kernel uses.
  return reinterpret_cast<VXWORD>(&self->cls->methods->entries[self->index]);
}

VX_METHOD(MethodBrowser, getIndexedString, MethodBrowserSlice) {
  return methodName(errorSlot, object, self, vxArg(args));
}
VX_METHOD(MethodBrowser, getIndexedEnumString, MethodBrowserSlice) {
  return methodName(errorSlot, object, self, vxArg(args));
}
// Raises the index error when the position was left behind by a former class with more rows.
VX_METHOD(MethodBrowser, getCurrentString, MethodBrowserSlice) {
  return methodName(errorSlot, object, self, self->index);
}
VX_METHOD(MethodBrowser, getCurrentEnumString, MethodBrowserSlice) {
  return methodName(errorSlot, object, self, self->index);
}

// The cookie is the row number itself, which storeData accepts back. It is returned unchecked, so
// an index outside the list raises no error here.
VX_METHOD(MethodBrowser, getIndexedCookie, MethodBrowserSlice) { return vxArg(args); }
VX_METHOD(MethodBrowser, setCurrentEnumString, MethodBrowserSlice) { return 0; }
VX_METHOD(MethodBrowser, resetContents, MethodBrowserSlice) { return 0; }

VX_METHOD_TABLE(methodBrowserMethods, {"fetchData", 0, 0}, {"getClass", 0, 0}, {"getCount", 0, 0},
                {"getCurrent", 0, 0}, {"getCurrentEnumString", 0, 0}, {"getCurrentString", 0, 0},
                {"getIndex", 0, 0}, {"getIndexedCookie", 0, 1}, {"getIndexedEnumString", 0, 1},
                {"getIndexedString", 0, 1}, {"getMethod", 0, 0}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"resetContents", 0, 0}, {"setClass", 0, 1},
                {"setCurrent", 0, 1}, {"setCurrentEnumString", 0, 1}, {"setIndex", 0, 1},
                {"storeData", 0, 1});

VX_REGISTER(MethodBrowser) {
  ClassRecord* cls = vx::registerClass(&implMethodBrowser, "MethodBrowser", "Property",
                                       sizeof(MethodBrowserSlice), &methodBrowserMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}

// ---- MethBreak ----

VX_METHOD(MethBreak, objInit, MethBreakSlice) {
  // The parent prepares the stored value first; no row is bound until setMethod.
  vxSendParentMethNA(errorSlot, implMethBreak, object, "objInit", args);
  self->method = nullptr;
  return 0;
}

// Binding another row leaves the break of the former one as it was; null unbinds.
VX_METHOD(MethBreak, setMethod, MethBreakSlice) {
  self->method = reinterpret_cast<MethodEntry*>(vxArg(args));
  return 0;
}

VX_METHOD(MethBreak, getMethod, MethBreakSlice) { return reinterpret_cast<VXWORD>(self->method); }

VX_METHOD(MethBreak, storeData, MethBreakSlice) {
  // Read once into a local, because both the kernel call and the parent need it.
  VXWORD value = vxArg(args);
  // Without a bound row no break is touched, but the parent still stores the value.
  if (self->method) {
    if (value)
      vxMethodSetBreak(reinterpret_cast<VXWORD>(self->method));
    else
      vxMethodClearBreak(reinterpret_cast<VXWORD>(self->method));
  }
  vxSendParentMeth(errorSlot, implMethBreak, object, "storeData", value);
  return 0;
}

// The kernel's break functions leave the row alone: the answer is whatever
// its break bit holds.
VX_METHOD(MethBreak, fetchData, MethBreakSlice) {
  // The parent's answer is dropped: the value comes from the row, so a break changed elsewhere
  // shows up too.
  vxSendParentMeth(errorSlot, implMethBreak, object, "fetchData");
  // The result is the masked bit, not 1, so callers should test for non-zero; without a row it is
  // 0.
  return self->method ? self->method->flags & VX_METHOD_BREAK : 0;
}

VX_METHOD_TABLE(methBreakMethods, {"fetchData", 0, 0}, {"getMethod", 0, 0}, {"objInit", 0, 0},
                {"setMethod", 0, 1}, {"storeData", 0, 1});

// Until this has run, implMethBreak is null and the parent sends above have no class to start
// from.
VX_REGISTER(MethBreak) {
  ClassRecord* cls = vx::registerClass(&implMethBreak, "MethBreak", "Property",
                                       sizeof(MethBreakSlice), &methBreakMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
