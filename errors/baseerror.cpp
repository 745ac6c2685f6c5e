// BaseError: error objects, the error stack and the collection list.
//
// Invariants:
//  - An error is in the collection list from the end of its objInit until
//    `Delete` unlinks it; `count` is always the list's length. Newer errors
//    are reached through prevGC, older through nextGC.
//  - On an error stack, nextES leads to the older cause, prevES to the newer
//    error raised on top of it.
//  - An error outside the list has all four links cleared.
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>

#include "errors/format.h"
#include "platform/platform.h"
#include "platform/resources.h"

namespace {
// The part of an error object that this class owns, reached with slice(). source and message are
// the error's own copies, freed in objTerm, while the four links are plain pointers that keep no
// other error alive.
struct BaseErrorSlice {
  char* source;
  int32_t code;
  char* message;
  uint16_t helpContextId;
  ObjectRecord* nextGC;
  ObjectRecord* prevGC;
  ObjectRecord* nextES;
  ObjectRecord* prevES;
};

constexpr size_t kTextBuffer = 10000;
// Add trims when the count, the new error included, reaches 50. With 50 unstacked errors the 25
// oldest are unlinked, and the new one is then linked as the 25th.
constexpr uint32_t kTrimAt = 50;
constexpr uint32_t kTrimTo = 25;
constexpr char kNoMessage[] = "Message for error not found in registry.";

ClassRecord* implBaseError = nullptr;
uint32_t errorCount = 0;
// Ends of the collection list: both null when it is empty, both the same error when it holds one.
ObjectRecord* newest = nullptr;
ObjectRecord* oldest = nullptr;

// Finds this class's fields at instanceOffset within the object's data, so the class must be
// registered and error->data set.
BaseErrorSlice* slice(ObjectRecord* error) {
  return reinterpret_cast<BaseErrorSlice*>(static_cast<char*>(error->data) +
                                           implBaseError->instanceOffset);
}

// A sole listed error has no list links, so the two ends have to be compared as well.
bool isListed(ObjectRecord* error, BaseErrorSlice* e) {
  return error == newest || error == oldest || e->nextGC || e->prevGC;
}

// Unlinks an error from the collection list and from its stack.
void unlist(ObjectRecord* error) {
  if (!error || !error->data) return;
  BaseErrorSlice* e = slice(error);
  // Makes a repeated Delete harmless: deleteTopError and objTerm both send it, and errorCount must
  // drop once per error.
  if (!isListed(error, e)) return;
  --errorCount;
  if (newest == error) newest = e->nextGC;
  if (oldest == error) oldest = e->prevGC;
  if (e->nextGC) slice(e->nextGC)->prevGC = e->prevGC;
  if (e->prevGC) slice(e->prevGC)->nextGC = e->nextGC;
  if (e->nextES) slice(e->nextES)->prevES = e->prevES;
  if (e->prevES) slice(e->prevES)->nextES = e->nextES;
  e->nextGC = e->prevGC = e->nextES = e->prevES = nullptr;
}

// Unlinks the oldest stacks until at most kTrimTo errors remain, sparing the
// stack that holds the newest error. Unlinked errors stay alive.
void trim() {
  ObjectRecord* current = oldest;
  while (errorCount > kTrimTo && current && current != newest) {
    // The oldest error may sit anywhere in its stack, so climb to the top first and unlink
    // downwards from there.
    ObjectRecord* top = current;
    while (slice(top)->prevES) top = slice(top)->prevES;
    // Ends the trimming altogether, even if more than kTrimTo errors remain.
    if (top == newest) break;
    ObjectRecord* nextStart = nullptr;
    for (ObjectRecord* member = top; member;) {
      ObjectRecord* older = slice(member)->nextES;
      // Taken at the bottom of the stack, just before that last member is unlinked: the members
      // above are already out of the list, so prevGC leads to an error of another stack.
      if (!older) nextStart = slice(member)->prevGC;
      // Whole stacks go, so the count can fall below the limit: from 26, a stack of three leaves
      // 23.
      unlist(member);
      member = older;
    }
    current = nextStart;
  }
}

void collectAll() {
  for (ObjectRecord* error = oldest; error;) {
    // Read first, since unlist clears the link and the object is then deleted.
    ObjectRecord* newer = slice(error)->prevGC;
    unlist(error);
    vxDelObject(nullptr, error);
    error = newer;
  }
}

// Splits "text 4002" into the text and its help context number.
uint16_t cutHelpContext(char* text) {
  // "Disk full 4002" becomes "Disk full" and yields 4002. "Disk full 70000", "page 12a" or a text
  // without a blank stays whole and yields 0.
  char* blank = std::strrchr(text, ' ');
  if (!blank || !blank[1]) return 0;
  char* end = nullptr;
  long number = std::strtol(blank + 1, &end, 10);
  if (*end || number <= 0 || number > 0xFFFF) return 0;
  *blank = 0;
  return static_cast<uint16_t>(number);
}

// Loads the text by the low 16 bits of the code from the module the object itself names, then
// fills in the values. On failure message stays null, which objInit replaces with kNoMessage.
void buildMessage(ObjectRecord* error, BaseErrorSlice* self, ArgList* values) {
  auto module =
      reinterpret_cast<vexo::platform::HMODULE>(vxSendMeth(nullptr, error, "getModuleInstance"));
  if (!module) return;
  char* text = static_cast<char*>(vexo::platform::memAlloc(kTextBuffer));
  char* formatted = static_cast<char*>(vexo::platform::memAlloc(kTextBuffer));
  if (text && formatted &&
      vexo::platform::LoadStringA(module, static_cast<uint16_t>(self->code), text,
                                  static_cast<int>(kTextBuffer)) > 0) {
    // Cut before formatting, so that an inserted value ending in a number is not taken for the
    // help context.
    self->helpContextId = cutHelpContext(text);
    vexo::errors::formatMessage(formatted, kTextBuffer, text, values);
    self->message = vexo::platform::memStrdup(formatted);
  }
  vexo::platform::memFree(text);
  vexo::platform::memFree(formatted);
}
}  // namespace

VX_METHOD(BaseError, objInit, BaseErrorSlice) {
  auto* source = reinterpret_cast<const char*>(vxArg(args));
  auto code = static_cast<int32_t>(vxArg(args));
  auto* values = reinterpret_cast<ArgList*>(vxArg(args));
  // What follows source, code and values belongs to the parent's objInit.
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implBaseError, object, "objInit", &rest);
  self->source = source ? vexo::platform::memStrdup(source) : nullptr;
  self->code = code;
  self->message = nullptr;
  self->helpContextId = 0;
  buildMessage(object, self, values);
  if (!self->message || !*self->message) {
    vexo::platform::memFree(self->message);
    self->message = vexo::platform::memStrdup(kNoMessage);
  }
  // The links must be clear before Add, whose trimming and linking rely on them.
  self->nextGC = self->prevGC = self->nextES = self->prevES = nullptr;
  vxSendMeth(nullptr, object, "Add");
  // An error already in the caller's slot becomes the cause beneath this one; the slot itself is
  // not changed here.
  if (errorSlot && *errorSlot) vxSendMeth(nullptr, object, "AddToStack", *errorSlot);
  return 0;
}

VX_METHOD(BaseError, objTerm, BaseErrorSlice) {
  vxFireNotification(errorSlot, object, "OnTerm");
  // Unlinked while the fields are still valid, so that no neighbour keeps a pointer to an error
  // that is going away.
  vxSendClMeth(nullptr, object->cls, "Delete", object);
  vexo::platform::memFree(self->source);
  vexo::platform::memFree(self->message);
  self->source = self->message = nullptr;
  return vxSendParentMeth(errorSlot, implBaseError, object, "objTerm");
}

// Hands out the error's own string, not a copy; it lasts until objTerm. getMessage does the same.
VX_METHOD(BaseError, getSource, BaseErrorSlice) { return reinterpret_cast<VXWORD>(self->source); }
VX_METHOD(BaseError, getCode, BaseErrorSlice) { return self->code; }
VX_METHOD(BaseError, getMessage, BaseErrorSlice) { return reinterpret_cast<VXWORD>(self->message); }
VX_METHOD(BaseError, getHelpFileContextID, BaseErrorSlice) { return self->helpContextId; }

VX_METHOD(BaseError, getNextESObj, BaseErrorSlice) {
  return reinterpret_cast<VXWORD>(self->nextES);
}
VX_METHOD(BaseError, getPrevESObj, BaseErrorSlice) {
  return reinterpret_cast<VXWORD>(self->prevES);
}
VX_METHOD(BaseError, getNextGCObj, BaseErrorSlice) {
  return reinterpret_cast<VXWORD>(self->nextGC);
}
VX_METHOD(BaseError, getPrevGCObj, BaseErrorSlice) {
  return reinterpret_cast<VXWORD>(self->prevGC);
}

// Sets this side of the link only; the neighbour's opposite link is the caller's to set.
VX_METHOD(BaseError, setNextESObj, BaseErrorSlice) {
  self->nextES = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
VX_METHOD(BaseError, setPrevESObj, BaseErrorSlice) {
  self->prevES = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
// Changes neither the count nor the ends of the list, unlike Add and Delete.
VX_METHOD(BaseError, setNextGCObj, BaseErrorSlice) {
  self->nextGC = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
VX_METHOD(BaseError, setPrevGCObj, BaseErrorSlice) {
  self->prevGC = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}

VX_METHOD(BaseError, Add, BaseErrorSlice) {
  // Counts the new error before linking it, so trim cannot reach it and spares the stack of the
  // previous newest error instead.
  if (++errorCount >= kTrimAt) vxSendClMeth(nullptr, object->cls, "GarbageCollect", 2);
  if (!newest) {
    newest = oldest = object;
  } else {
    self->nextGC = newest;
    slice(newest)->prevGC = object;
    newest = object;
  }
  return 0;
}

// Inserts this error directly above the given one. If B already lies on A, adding C to A gives B,
// C, A along nextES.
VX_METHOD(BaseError, AddToStack, BaseErrorSlice) {
  auto* older = reinterpret_cast<ObjectRecord*>(vxArg(args));
  // An error linked to itself would make the climb in trim endless.
  if (!older || older == object) return 0;
  BaseErrorSlice* o = slice(older);
  self->nextES = older;
  self->prevES = o->prevES;
  if (o->prevES) slice(o->prevES)->nextES = object;
  o->prevES = object;
  return 0;
}

VX_METHOD(BaseError, deleteTopError, BaseErrorSlice) {
  // Saved before Delete clears the links; the caller's slot then holds the cause, or null when
  // there was none.
  ObjectRecord* older = self->nextES;
  if (errorSlot) *errorSlot = older;
  vxSendClMeth(nullptr, object->cls, "Delete", object);
  vxDelObject(nullptr, object);
  return 0;
}

VX_CLASS_METHOD(BaseError, classInit) {
  errorCount = 0;
  newest = oldest = nullptr;
  return 0;
}

VX_CLASS_METHOD(BaseError, classTerm) {
  errorCount = 0;
  newest = oldest = nullptr;
  return 0;
}

// Only unlinks; releasing the object is left to the sender.
VX_CLASS_METHOD(BaseError, Delete) {
  unlist(reinterpret_cast<ObjectRecord*>(vxArg(args)));
  return 0;
}

// 1 deletes every listed error; any other value, such as the 2 sent by Add, only trims.
VX_CLASS_METHOD(BaseError, GarbageCollect) {
  if (!oldest) return 0;
  if (static_cast<int32_t>(vxArg(args)) == 1)
    collectAll();
  else
    trim();
  return 0;
}

VX_METHOD_TABLE(baseErrorClassMethods, {"Delete", 0, 1}, {"GarbageCollect", 0, 1},
                {"classInit", 0, 0}, {"classTerm", 0, 0});

// The last number of an entry matches the arguments its method takes with vxArg, such as 3 for
// objInit, whose remaining ones go to the parent.
VX_METHOD_TABLE(baseErrorMethods, {"Add", 0, 0}, {"AddToStack", 0, 1}, {"deleteTopError", 0, 0},
                {"getCode", 0, 0}, {"getHelpFileContextID", 0, 0}, {"getMessage", 0, 0},
                {"getNextESObj", 0, 0}, {"getNextGCObj", 0, 0}, {"getPrevESObj", 0, 0},
                {"getPrevGCObj", 0, 0}, {"getSource", 0, 0}, {"objInit", 0, 3}, {"objTerm", 0, 0},
                {"setNextESObj", 0, 1}, {"setNextGCObj", 0, 1}, {"setPrevESObj", 0, 1},
                {"setPrevGCObj", 0, 1});

VX_REGISTER(BaseError) {
  return vx::registerClass(&implBaseError, "BaseError", "Object", sizeof(BaseErrorSlice),
                           &baseErrorMethods, &baseErrorClassMethods);
}
