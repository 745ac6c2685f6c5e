// PM: the personality module, the face a container sees. It keeps what the
// container gives it, holds property values in placeholders until its
// technology module exists, creates that module on activation and hands it
// the held configuration, and carries events and errors back to the
// container.
//
// A PM is inactive (no TM) until `activate` succeeds, then active for the
// rest of its life. The control value 0 stands for "none given".
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/errors.h>
#include <vexo/plr.h>

#include "components/report.h"
#include "components/versioning.h"
#include "platform/gdi.h"
#include "platform/platform.h"

namespace {
using vexo::components::newestError;
using vexo::components::raiseUnlessReported;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vexo::platform::memStrdup;
using vx::discardErrors;
using vx::isEmpty;
using vx::objectArg;
using vx::textArg;

constexpr size_t kDisplayNameSize = 80;
constexpr size_t kDescriptionSize = 256;
constexpr size_t kSourceSize = 64;
constexpr int16_t kHelpFileSize = 64;

struct PMSlice {
  ObjectRecord* tm;  // owned once activate created it
  char* fqn;
  VXWORD control;
  char* displayName;
  char* tmName;
  int32_t active;
  ObjectRecord* tmProps;  // placeholders, owned
  int16_t runMode;
  void* hwnd;
  int32_t registered;
  int32_t* maskedEvents;  // exactly maskedCount entries, null when empty
  int32_t maskedCount;
  EventDispatchProc eventDispatch;
};

ClassRecord* implPM = nullptr;

using vx::raise;

void releaseString(char*& held) {
  memFree(held);
  held = nullptr;
}

// A copy of the text, or null after the PM raised VX_MSG_OUT_OF_MEMORY.
char* copyOrRaise(ObjectRecord** errorSlot, ObjectRecord* object, const char* text) {
  char* copy = memStrdup(text);
  if (!copy) raise(errorSlot, object, implPM, VX_MSG_OUT_OF_MEMORY);
  return copy;
}

// A copy of the text in place of the held one; without memory the held one
// stays.
void replaceString(ObjectRecord** errorSlot, ObjectRecord* object, char*& held, const char* text) {
  if (!text) {
    releaseString(held);
  } else if (char* copy = copyOrRaise(errorSlot, object, text)) {
    memFree(held);
    held = copy;
  }
}

// The PM's own property of that name (Baron's lookup); its errors are dropped.
ObjectRecord* ownProperty(ObjectRecord* object, const char* name) {
  ObjectRecord* error = nullptr;
  auto* property = reinterpret_cast<ObjectRecord*>(
      vxSendParentMeth(&error, implPM, object, "findPropertyByName", name));
  discardErrors(error);
  return property;
}

// The placeholder of that name; a miss is no error, and what the caller's
// slot held stays there.
ObjectRecord* placeholder(const PMSlice* self, const char* name) {
  if (!self->tmProps) return nullptr;
  ObjectRecord* miss = nullptr;
  auto* found =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&miss, self->tmProps, "getPropByName", name));
  discardErrors(miss);
  return found;
}

// A new placeholder in tmProps, or null (nothing left behind, the failure
// reported: the name is new, so only memory can be missing).
ObjectRecord* addPlaceholder(ObjectRecord** errorSlot, ObjectRecord* object, const PMSlice* self,
                             const char* name) {
  if (!self->tmProps) return nullptr;
  ObjectRecord* before = newestError(errorSlot);
  ObjectRecord* held = vxNewObject(errorSlot, "UniProp", object, name, 0, 0);
  if (held && vxSendMeth(errorSlot, self->tmProps, "addProperty", held) != 0) {
    vxDelObject(nullptr, held);
    held = nullptr;
  }
  if (!held) raiseUnlessReported(errorSlot, before, object, implPM);
  return held;
}

int32_t maskedAt(const PMSlice* self, int32_t id) {
  for (int32_t i = 0; i < self->maskedCount; ++i)
    if (self->maskedEvents[i] == id) return i;
  return -1;
}

void copyText(char* out, size_t size, VXWORD text) {
  const char* from = reinterpret_cast<const char*>(text);
  std::strncpy(out, from ? from : "", size - 1);
  out[size - 1] = 0;
}

// Hands every placeholder's value to the TM. The walk keeps an error slot
// of its own, so that a value the TM refuses does not end it.
void handOverPlaceholders(ObjectRecord** errorSlot, const PMSlice* self) {
  if (!self->tmProps) return;
  auto* held =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, self->tmProps, "getPropCollect"));
  if (!held) return;
  ObjectRecord* walkError = nullptr;
  vxSendMeth(&walkError, held, "reset");
  auto* current = reinterpret_cast<ObjectRecord*>(vxSendMeth(&walkError, held, "getCurrent"));
  while (current) {
    auto* next = reinterpret_cast<ObjectRecord*>(vxSendMeth(&walkError, held, "getNext"));
    vxSendMeth(errorSlot, current, "exchangeData", self->tm);
    current = next;
  }
  discardErrors(walkError);
}
}  // namespace

VX_METHOD(PM, objInit, PMSlice) {
  vxSendParentMethNA(errorSlot, implPM, object, "objInit", args);
  *self = PMSlice{};
  self->runMode = 1;
  ObjectRecord* before = newestError(errorSlot);
  self->tmProps = vxNewObject(errorSlot, "CollectProp", 1);
  if (!self->tmProps) raiseUnlessReported(errorSlot, before, object, implPM);
  return 0;
}

VX_METHOD(PM, objTerm, PMSlice) {
  releaseString(self->fqn);
  if (ObjectRecord* tm = self->tm) {
    self->tm = nullptr;
    vxDelObject(errorSlot, tm);
  }
  releaseString(self->displayName);
  if (ObjectRecord* held = self->tmProps) {
    self->tmProps = nullptr;
    vxDelObject(nullptr, held);
  }
  self->control = 0;
  self->eventDispatch = nullptr;
  releaseString(self->tmName);
  memFree(self->maskedEvents);
  self->maskedEvents = nullptr;
  self->maskedCount = 0;
  return vxSendParentMeth(errorSlot, implPM, object, "objTerm");
}

VX_METHOD(PM, getTM, PMSlice) { return reinterpret_cast<VXWORD>(self->tm); }
VX_METHOD(PM, setTM, PMSlice) {
  self->tm = objectArg(args);
  return 1;
}
VX_METHOD(PM, setTMName, PMSlice) {
  replaceString(errorSlot, object, self->tmName, textArg(args));
  return 0;
}
VX_METHOD(PM, storeControl, PMSlice) {
  self->control = vxArg(args);
  return 1;
}
VX_METHOD(PM, fetchControl, PMSlice) { return self->control; }
VX_METHOD(PM, registerEventDispatch, PMSlice) {
  self->eventDispatch = reinterpret_cast<EventDispatchProc>(vxArg(args));
  return 1;
}
VX_METHOD(PM, fetchFQN, PMSlice) { return reinterpret_cast<VXWORD>(self->fqn); }

// The first FQN registers the component's services, later ones move them.
// The copy is made first: without memory nothing moves.
VX_METHOD(PM, storeFQN, PMSlice) {
  const char* fqn = textArg(args);
  if (isEmpty(fqn)) return 0;
  char* copy = copyOrRaise(errorSlot, object, fqn);
  if (!copy) return 0;
  if (self->tm) vxSendMeth(errorSlot, self->tm, "setSinkFQNOnSourceProperties", fqn);
  vxSendMeth(errorSlot, object, "setSinkFQNOnSourceProperties", fqn);
  char* old = self->fqn;
  self->fqn = copy;
  if (old) {
    if (self->tm) vxSendMeth(errorSlot, self->tm, "changeFQN", old, fqn);
    vxSendMeth(errorSlot, object, "changeFQN", old, fqn);
    memFree(old);
  } else {
    vxSendMeth(errorSlot, object, "registerProperties", fqn);
    if (self->tm) {
      vxSendMeth(errorSlot, self->tm, "registerProperties", fqn);
      self->registered = 1;
    }
  }
  return 1;
}

// Activation reports no errors of its own: what the replay leaves in the
// caller's slot is dropped.
VX_METHOD(PM, activate, PMSlice) {
  if (self->active || isEmpty(self->tmName)) return reinterpret_cast<VXWORD>(self->tm);
  ObjectRecord* tm = vxNewObject(errorSlot, self->tmName, object);
  if (!tm) return reinterpret_cast<VXWORD>(self->tm);
  self->tm = tm;
  self->active = 1;
  if (self->fqn) {
    char* copy = memStrdup(self->fqn);
    if (copy) {
      vxSendMeth(errorSlot, object, "storeFQN", copy);
      if (!self->registered) vxSendMeth(errorSlot, self->tm, "registerProperties", copy);
      memFree(copy);
    }
  }
  vxSendMeth(errorSlot, object, "setRunMode", static_cast<VXWORD>(self->runMode));
  vxSendMeth(errorSlot, object, "setPropertyDefaults");
  vxSendMeth(errorSlot, object, "OnDisplayNameChanged");
  if (self->hwnd) vxSendMeth(errorSlot, object, "setHWND", self->hwnd);
  handOverPlaceholders(errorSlot, self);
  discardErrors(errorSlot);
  return reinterpret_cast<VXWORD>(self->tm);
}

// ---- Property routing: the PM's own properties, else the TM, else the
// placeholders. ----

VX_METHOD(PM, storeProperty, PMSlice) {
  const char* name = textArg(args);
  VXWORD value = vxArg(args);
  VXWORD type = vxArg(args);
  if (ObjectRecord* own = ownProperty(object, name))
    return vxSendMeth(errorSlot, own, "storeData", value);
  if (self->tm) return vxSendMeth(errorSlot, self->tm, "storeProperty", name, value);
  if (ObjectRecord* held = placeholder(self, name))
    return vxSendMeth(errorSlot, held, "storeDataType", value, type);
  ObjectRecord* held = addPlaceholder(errorSlot, object, self, name);
  return held ? vxSendMeth(errorSlot, held, "storeDataType", value, type) : 0;
}

VX_METHOD(PM, fetchProperty, PMSlice) {
  const char* name = textArg(args);
  if (ObjectRecord* own = ownProperty(object, name)) return vxSendMeth(errorSlot, own, "fetchData");
  if (self->tm) return vxSendMeth(errorSlot, self->tm, "fetchProperty", name);
  ObjectRecord* held = placeholder(self, name);
  return held ? vxSendMeth(errorSlot, held, "fetchData") : 0;
}

// Without a TM the answer is the placeholder of that name, made when missing.
VX_METHOD(PM, findPropertyByName, PMSlice) {
  const char* name = textArg(args);
  if (ObjectRecord* own = ownProperty(object, name)) return reinterpret_cast<VXWORD>(own);
  if (self->tm) return vxSendMeth(errorSlot, self->tm, "findPropertyByName", name);
  ObjectRecord* held = placeholder(self, name);
  if (!held) held = addPlaceholder(errorSlot, object, self, name);
  return reinterpret_cast<VXWORD>(held);
}

VX_METHOD(PM, fireMethod, PMSlice) {
  const char* method = textArg(args);
  if (!self->active || !self->tm) return 0;
  ArgList rest = vxArgRest(args);
  return vxSendMethNA(errorSlot, self->tm, method, &rest);
}

// ---- Events ----

VX_METHOD(PM, fireEvent, PMSlice) {
  auto id = static_cast<int32_t>(vxArg(args));
  if (!self->control) {
    raise(errorSlot, object, implPM, VX_MSG_CONTROL_HANDLE_NOT_INITIALIZED);
    return 0;
  }
  if (!self->eventDispatch) {
    raise(errorSlot, object, implPM, VX_MSG_EVENT_DISPATCH_NOT_INITIALIZED);
    return 0;
  }
  if (vxSendMeth(errorSlot, object, "getEventMaskState", id)) return 0;
  ArgList rest = vxArgRest(args);
  return self->eventDispatch(self->control, id, &rest);
}

VX_METHOD(PM, getEventMaskState, PMSlice) {
  return maskedAt(self, static_cast<int32_t>(vxArg(args))) >= 0 ? 1 : 0;
}

VX_METHOD(PM, setEventMaskState, PMSlice) {
  auto id = static_cast<int32_t>(vxArg(args));
  VXWORD state = vxArg(args);
  int32_t at = maskedAt(self, id);
  if (state && at < 0) {
    auto* grown = static_cast<int32_t*>(
        memRealloc(self->maskedEvents, sizeof(int32_t) * (size_t(self->maskedCount) + 1)));
    if (!grown) return 0;  // nothing changes
    self->maskedEvents = grown;
    self->maskedEvents[self->maskedCount++] = id;
  } else if (!state && at >= 0) {
    std::memmove(self->maskedEvents + at, self->maskedEvents + at + 1,
                 sizeof(int32_t) * size_t(self->maskedCount - at - 1));
    if (--self->maskedCount == 0) {
      memFree(self->maskedEvents);
      self->maskedEvents = nullptr;
    } else if (auto* shrunk = static_cast<int32_t*>(
                   memRealloc(self->maskedEvents, sizeof(int32_t) * size_t(self->maskedCount)))) {
      self->maskedEvents = shrunk;
    }  // a failed shrink keeps the larger block, which still holds every id
  }
  return 0;
}

VX_METHOD(PM, getDisplayName, PMSlice) {
  char shown[kDisplayNameSize] = "";
  vxSendMeth(errorSlot, object, "fireEvent", static_cast<VXWORD>(PM_EVENT_DISPLAY_NAME), shown);
  shown[kDisplayNameSize - 1] = 0;
  replaceString(errorSlot, object, self->displayName, shown);
  return reinterpret_cast<VXWORD>(self->displayName);
}

VX_METHOD(PM, OnDisplayNameChanged, PMSlice) {
  vxSendParentMeth(errorSlot, implPM, object, "OnDisplayNameChanged");
  if (self->tm) vxSendMeth(errorSlot, self->tm, "OnDisplayNameChanged");
  return 0;
}

// ---- What the container sets while there is no TM ----

VX_METHOD(PM, setRunMode, PMSlice) {
  VXWORD mode = vxArg(args);
  if (self->tm)
    vxSendMeth(errorSlot, self->tm, "setRunMode", mode);
  else
    self->runMode = static_cast<int16_t>(mode);
  return 1;
}

VX_METHOD(PM, getRunMode, PMSlice) {
  return self->tm ? vxSendMeth(errorSlot, self->tm, "getRunMode") : self->runMode;
}

VX_METHOD(PM, setHWND, PMSlice) {
  void* hwnd = reinterpret_cast<void*>(vxArg(args));
  if (self->tm)
    vxSendMeth(errorSlot, self->tm, "setHWND", hwnd);
  else
    self->hwnd = hwnd;
  return 0;
}

VX_METHOD(PM, setPropertyDefaults, PMSlice) {
  if (self->tm) vxSendMeth(errorSlot, self->tm, "setPropertyDefaults");
  return 0;
}

// Without a TM the rectangle is filled with "BackColor", white when 0.
VX_METHOD(PM, paint, PMSlice) {
  VXWORD first = vxArg(args);
  VXWORD dc = vxArg(args);
  VXWORD rect = vxArg(args);
  if (self->tm) {
    vxSendMeth(errorSlot, self->tm, "paint", first, dc, rect);
    return 0;
  }
  namespace pf = vexo::platform;
  auto color =
      static_cast<pf::COLORREF>(vxSendMeth(errorSlot, object, "fetchProperty", "BackColor"));
  auto brush = color ? pf::CreateSolidBrush(color)
                     : static_cast<pf::HBRUSH>(pf::GetStockObject(pf::WHITE_BRUSH));
  pf::FillRect(reinterpret_cast<pf::HDC>(dc), reinterpret_cast<const pf::RECT*>(rect), brush);
  pf::DeleteObject(brush);
  return 0;
}

VX_METHOD(PM, pushLink, PMSlice) {
  const char* sinkFQN = textArg(args);
  const char* serviceName = textArg(args);
  return PLRPushLink(sinkFQN, serviceName, textArg(args));
}

VX_METHOD(PM, popLink, PMSlice) {
  const char* sinkFQN = textArg(args);
  return PLRPopLink(sinkFQN, textArg(args));
}

// ---- Errors ----

// The dialog's template is the kernel library's own, so an error that cannot
// be shown lacked the memory for it.
VX_METHOD(PM, displayError, PMSlice) {
  ObjectRecord* error = objectArg(args);
  if (!error) return 0;
  if (vxShowErrorDialog(error)) return 1;
  raise(errorSlot, object, implPM, VX_MSG_OUT_OF_MEMORY);
  return 0;
}

// The error's texts are copied before it goes; the error and the older
// errors stacked under it are deleted together unless PM_KEEP_ERROR.
VX_METHOD(PM, processError, PMSlice) {
  auto** variable = reinterpret_cast<ObjectRecord**>(vxArg(args));
  VXWORD flags = vxArg(args);
  if (!variable || !*variable) return 0;
  ObjectRecord* error = *variable;
  auto code = static_cast<int32_t>(vxSendMeth(errorSlot, error, "getCode"));
  char description[kDescriptionSize], source[kSourceSize];
  copyText(description, sizeof description, vxSendMeth(errorSlot, error, "getMessage"));
  copyText(source, sizeof source, vxSendMeth(errorSlot, error, "getSource"));
  auto status = static_cast<int32_t>(static_cast<uint32_t>(code) | PM_STATUS_BITS);
  auto helpContext = static_cast<uint16_t>(vxSendMeth(errorSlot, error, "getHelpFileContextID"));
  char helpFile[kHelpFileSize + 1] = "";  // the name and, at [size], its terminator
  vxSendMeth(errorSlot, error, "getHelpFileName", helpFile, kHelpFileSize);

  if (int32_t level = vexo::components::versionSetting("VersionChecking\\OnError")) {
    ObjectRecord* ignored = nullptr;
    vxSendMeth(&ignored, object, "checkVersionAPI", 2, level);
    discardErrors(ignored);
  }
  int16_t cancel = 0;
  if (!(flags & PM_NO_ERROR_EVENT))
    vxSendMeth(errorSlot, object, "fireEvent", static_cast<VXWORD>(PM_EVENT_ERROR), code,
               description, status, source, helpFile, helpContext, &cancel);
  if (!(flags & PM_NO_DIALOG) && (cancel == 0 || cancel == 1 || cancel == 3))
    vxSendMeth(errorSlot, object, "displayError", error);
  if (!(flags & PM_KEEP_ERROR)) discardErrors(*variable);
  if (!(flags & PM_NO_DONE_EVENT) && (cancel == 0 || cancel == -1 || cancel == 2 || cancel == 3)) {
    vxSendMeth(errorSlot, object, "fireEvent", static_cast<VXWORD>(PM_EVENT_ERROR_DONE), code,
               description, status, source, helpFile, helpContext);
    return code;
  }
  return 0;
}

VX_METHOD_TABLE(pmMethods, {"OnDisplayNameChanged", 0, 0}, {"activate", 0, 0},
                {"displayError", 0, 1}, {"fetchControl", 0, 0}, {"fetchFQN", 0, 0},
                {"fetchProperty", 0, 1}, {"findPropertyByName", 0, 1}, {"fireEvent", 0, 1},
                {"fireMethod", 0, 1}, {"getDisplayName", 0, 0}, {"getEventMaskState", 0, 1},
                {"getRunMode", 0, 0}, {"getTM", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"paint", 0, 3}, {"popLink", 0, 2}, {"processError", 0, 2}, {"pushLink", 0, 3},
                {"registerEventDispatch", 0, 1}, {"setEventMaskState", 0, 2}, {"setHWND", 0, 1},
                {"setPropertyDefaults", 0, 0}, {"setRunMode", 0, 1}, {"setTM", 0, 1},
                {"setTMName", 0, 1}, {"storeControl", 0, 1}, {"storeFQN", 0, 1},
                {"storeProperty", 0, 3});

VX_REGISTER(PM) {
  return vx::registerClass(&implPM, "PM", "Baron", sizeof(PMSlice), &pmMethods, nullptr);
}
