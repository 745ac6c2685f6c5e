// vexo view --window in a build without GTK 3.
#include <cstdio>

#include "tools/vexo/view.h"

namespace vexo::tool {
bool openDesktop() {
  std::fputs("vexo view: --window needs GTK 3, which this build was made without\n", stderr);
  return false;
}
int showWindow(ViewRoad&, const ViewRequest&) { return 1; }
} // namespace vexo::tool
