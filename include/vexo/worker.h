/* Workers: helper programs the library starts for work that may hang or crash
 * (a device's driver, a recognizer), so that the host survives them. The two
 * sides exchange messages over a socket: a kind and up to a limit of bytes.
 * The host waits for each with a time limit and kills a worker that misses
 * it; a worker that dies is reported, never followed into its death. */
#ifndef VEXO_WORKER_H
#define VEXO_WORKER_H

#include <stddef.h>
#include <stdint.h>

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxWorker VxWorker;

/* Starts the program `argv[0]` (a path) with the arguments `argv` (null
 * ended): its end of the connection is descriptor 3 (vxWorkerConnection in
 * the worker), its standard input /dev/null, its standard output goes to its
 * standard error, and it inherits the environment. Null with errno set. */
VX_API VxWorker* vxWorkerStart(const char* const* argv) VX_NOEXCEPT;
/* The host's end of the connection, for vxMessageSend and vxMessageReceive. */
VX_API int vxWorkerSocket(const VxWorker* worker) VX_NOEXCEPT;
/* The worker's process id. */
VX_API int vxWorkerProcess(const VxWorker* worker) VX_NOEXCEPT;
/* Closes the connection, gives the worker `graceMs` to end by itself (0:
 * none), then kills it, reaps it and frees `worker` (null: nothing). `how`
 * (may be null) receives how it ended: "ended with status N", "was killed by
 * signal N (name)"; the kill of a worker that had not ended is reported as
 * "was stopped". */
VX_API void vxWorkerEnd(VxWorker* worker, int32_t graceMs, char* how, size_t size) VX_NOEXCEPT;

/* The path of the worker program `name` that is installed with a library:
 * vexo/NAME beside the library that holds `address` (a function of its
 * own). 1 when it fits `size` bytes. */
VX_API int vxWorkerProgram(const void* address, const char* name, char* path,
                           size_t size) VX_NOEXCEPT;

/* In a worker: its end of the connection (3). The worker is killed should
 * the host die first. */
VX_API int vxWorkerConnection(void) VX_NOEXCEPT;

/* Sends one message of `size` bytes; 1, or 0 when the other side is gone (no
 * SIGPIPE is raised). */
VX_API int vxMessageSend(int socket, uint32_t kind, const void* data, size_t size) VX_NOEXCEPT;

enum {
  VX_MESSAGE_GONE = -1,   /* the other side closed, or sent more than the limit */
  VX_MESSAGE_TIMEOUT = 0, /* nothing came for `timeoutMs` */
  VX_MESSAGE_RECEIVED = 1
};
/* Waits for one message, allowing `timeoutMs` of silence (negative: for
 * ever) before and within it. A message longer than `limit` is refused.
 * Received: `*kind`, `*size`, and `*data` in vxAlloc's heap (the caller
 * frees it; null for an empty message). After anything else the connection
 * is unusable (a message may be cut) and the worker should be ended. */
VX_API int vxMessageReceive(int socket, int32_t timeoutMs, size_t limit, uint32_t* kind,
                            void** data, size_t* size) VX_NOEXCEPT;

/* In a worker: answers requests until the host goes away, a request longer
 * than `limit` comes, or `serve` answers 0. `serve` gets each request's kind
 * and bytes (freed after it returns). */
typedef int (*VxWorkerRequest)(void* context, uint32_t kind, const char* data, size_t size);
VX_API void vxWorkerServe(int socket, size_t limit, VxWorkerRequest serve,
                          void* context) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
