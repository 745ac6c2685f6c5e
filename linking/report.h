// How the linking and component classes report failures, and how they drop
// the errors of sends whose failures they do not pass on.
#ifndef VEXO_LINKING_REPORT_H
#define VEXO_LINKING_REPORT_H

#include <vexo/classdef.h>

namespace vexo::linking {

using vx::discardErrors;
using vx::isEmpty;
using vx::objectArg;
using vx::raise;
using vx::textArg;

// ASCII comparison without regard to case, independent of the locale.
inline bool equalNoCase(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

} // namespace vexo::linking

#endif
