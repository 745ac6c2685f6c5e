/* Every public header of VEXO at once; from C++20, vexo/classdef.h too. */
#ifndef VEXO_VEXO_H
#define VEXO_VEXO_H

#include <vexo/ascii.h>
#include <vexo/classlocation.h>
#include <vexo/clipboard.h>
#include <vexo/components.h>
#include <vexo/controls.h>
#include <vexo/errors.h>
#include <vexo/errregistry.h>
#include <vexo/files.h>
#include <vexo/gdi.h>
#include <vexo/geometry.h>
#include <vexo/globalmem.h>
#include <vexo/host.h>
#include <vexo/imaging.h>
#include <vexo/kernel.h>
#include <vexo/match.h>
#include <vexo/messages.h>
#include <vexo/plr.h>
#include <vexo/printing.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>
#include <vexo/resource_directory.h>
#include <vexo/resources.h>
#include <vexo/surface.h>
#include <vexo/tifftag.h>
#include <vexo/version.h>
#include <vexo/worker.h>

#if defined(__cplusplus) && __cplusplus >= 202002L
#include <vexo/classdef.h>
#endif

#endif
