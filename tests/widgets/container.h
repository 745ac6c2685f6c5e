// A container for the widget tests: components made as personality modules
// with their technology modules, and window controls that the container
// keeps in step with its widgets. On event 1100 (and 1101) it reads the
// widget and sets the control quietly; when the user acts on a control it
// writes the widget and hands any error to the widget's processError.
#ifndef VEXO_TESTS_WIDGETS_CONTAINER_H
#define VEXO_TESTS_WIDGETS_CONTAINER_H

#include <map>
#include <string>
#include <vector>

#include "linking/actors.h"

namespace vexo::test {

using Log = std::vector<std::string>;

class WidgetContainer : public LinkingTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An active component of that technology class under `fqn`; `control` is
  // its container's control value (events are logged with it).
  ObjectRecord* component(const char* tmName, const char* fqn, VXWORD control);
  // A widget component with a window control of that kind beside it.
  ObjectRecord* widget(const char* tmName, const char* fqn, VXWORD control, int32_t controlKind);
  ObjectRecord* tmOf(ObjectRecord* pm);
  ObjectRecord* propertyOf(ObjectRecord* pm, const char* name);
  void store(ObjectRecord* pm, const char* name, VXWORD value);
  VXWORD fetch(ObjectRecord* pm, const char* name);
  // The entries of a widget's "PropName".
  Log propNames(ObjectRecord* pm);
  void* controlOf(VXWORD control) { return slots[control].window; }

  void* parent = nullptr;

 private:
  struct Slot {
    ObjectRecord* pm = nullptr;
    void* window = nullptr;
    int32_t kind = 0;
  };
  static int32_t dispatch(VXWORD control, int32_t id, ArgList* args);
  static void notified(void* context, void* parent, int32_t id, uint32_t code, void* control);
  void refresh(const Slot& slot);
  void userActed(const Slot& slot, uint32_t code);

  std::map<VXWORD, Slot> slots;
};

}  // namespace vexo::test

#endif
