// Test support for the component tests: the linking actors and watchers of
// a component's end.
#ifndef VEXO_TESTS_COMPONENTS_SUPPORT_H
#define VEXO_TESTS_COMPONENTS_SUPPORT_H

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "linking/actors.h"

namespace vexo::test {

using Log = std::vector<std::string>;

// Adds a new property to a component; a property the component refuses is
// deleted, since no one else holds it.
inline void addOwned(ObjectRecord** errorSlot, ObjectRecord* component, ObjectRecord* property) {
  if (property && vxSendMeth(errorSlot, component, "addProperty", property) != 0)
    vxDelObject(nullptr, property);
}

// A TermWatcher's OnTerm handler logs "OnTerm " and what its probe answers.
ObjectRecord* newTermWatcher(const std::function<std::string()>* probe);

class ComponentsTest : public LinkingTest {
 protected:
  // Logs "OnTerm <probe()>" when the component fires OnTerm.
  void watchTermination(ObjectRecord* component, std::function<std::string()> probe) {
    probes.push_back(std::move(probe));
    ObjectRecord* watcher = keep(newTermWatcher(&probes.back()));
    vxAddNotification(nullptr, component, "OnTerm", watcher, "OnTerm", 0);
  }

  std::list<std::function<std::string()>> probes;
};

}  // namespace vexo::test

#endif
