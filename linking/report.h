// How the linking and component classes report failures, and how they drop
// the errors of sends whose failures they do not pass on.
#ifndef VEXO_LINKING_REPORT_H
#define VEXO_LINKING_REPORT_H

#include <vexo/ascii.h>
#include <vexo/classdef.h>

namespace vexo::linking {

using vx::discardErrors;
using vx::isEmpty;
using vx::objectArg;
using vx::raise;
using vx::textArg;

}  // namespace vexo::linking

#endif
