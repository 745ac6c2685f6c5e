// The scanner engine's side of its worker: the routines of sanescan.h, each
// a request to a vxsane-worker process that talks SANE. Every answer is
// awaited for at most the watchdog's time of silence; a worker that misses it
// is killed, one that dies is reaped, and either is reported as the failure.
// After that (or after a failed scan, whose device is not trusted again) the
// remote is ended: each routine fails until a new one is started.
#ifndef VEXO_ENGINES_VXSANE_SANECLIENT_H
#define VEXO_ENGINES_VXSANE_SANECLIENT_H

#include <cstdint>

#include "engines/vxsane/sanescan.h"

namespace vxsane {

struct Remote;

// Starts the worker `program`; null with the reason when it cannot start.
Remote* startRemote(const char* program, int32_t watchdogMs, Failure& failure) noexcept;
// Closes the connection and gives a worker in good standing the watchdog's
// time to close its device and end; then (or at once) it is killed.
void endRemote(Remote* remote) noexcept;
// The worker's process id, -1 once it has ended.
int remoteProcess(const Remote* remote) noexcept;

int32_t remoteListDevices(Remote* remote, DeviceVisitor visit, void* context,
                          Failure& failure) noexcept;
bool remoteOpen(Remote* remote, const char* name, Failure& failure) noexcept;
bool remoteSetOption(Remote* remote, const char* name, const char* value,
                     Failure& failure) noexcept;
// Whether the device feeds sheets into `feeder`; false when the worker cannot say.
bool remoteHasFeeder(Remote* remote, bool& feeder, Failure& failure) noexcept;
ScanResult remoteScanPage(Remote* remote, ScannedPage& page, Failure& failure) noexcept;

}  // namespace vxsane

#endif
