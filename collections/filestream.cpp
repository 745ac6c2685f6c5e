// FileStream: a stream over a file, through the C library's buffered files on
// the path as the platform maps it (backslashes, drive root).
//
// Every failure sets the platform's last error from errno before sending
// errorSystem, so the VX_MSG_SYSTEM_ERROR message names a Windows-style code: 2 missing
// file, 3 missing directory, 5 access denied (a read-only file opened for
// writing, or a directory), 6 a stream not open for the operation; the text
// after it is errno's own ("File too large", not just a full disk).
//
// A directory is refused at open (error 5) even for reading, where the C
// library would open it and fail only at the first read. Each operation
// clears the file's error and end-of-file flags first, so its result depends
// on that call alone. Closing reports a failure too: buffered data that
// cannot be written at the end is otherwise lost without a word.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <vexo/classdef.h>

#include "collections/report.h"
#include "platform/platform.h"

namespace {
using vexo::collections::raise;
namespace pf = vexo::platform;

struct FileStreamSlice {
  std::FILE* file;
};

ClassRecord* implFileStream = nullptr;

void reportSystem(ObjectRecord** errorSlot, ObjectRecord* object, pf::DWORD code) {
  pf::SetLastError(code);
  vxSendMeth(errorSlot, object, "errorSystem", implFileStream->name);
}

void reportErrno(ObjectRecord** errorSlot, ObjectRecord* object) {
  pf::setErrorFromErrno();
  vxSendMeth(errorSlot, object, "errorSystem", implFileStream->name);
}

std::FILE* openFile(ObjectRecord** errorSlot, ObjectRecord* object, const char* name,
                    const char* mode) {
  char path[pf::kMaxPath];
  if (!name || !mode) {
    reportSystem(errorSlot, object, pf::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!pf::mapPath(name, path, sizeof path)) {
    reportSystem(errorSlot, object, pf::ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::FILE* file = std::fopen(path, mode);
  if (!file) {
    reportErrno(errorSlot, object);
    return nullptr;
  }
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    reportSystem(errorSlot, object, pf::ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

// Raw transfers refuse a missing buffer rather than hand it to the C library.
bool missingBuffer(ObjectRecord** errorSlot, ObjectRecord* object, const void* buffer,
                   uint32_t count) {
  if (buffer || count == 0) return false;
  raise(errorSlot, object, implFileStream, VX_MSG_NULL_POINTER);
  return true;
}
}  // namespace

VX_METHOD(FileStream, objInit, FileStreamSlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  auto* mode = reinterpret_cast<const char*>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implFileStream, object, "objInit", &rest);
  self->file = openFile(errorSlot, object, name, mode);
  return 0;
}

VX_METHOD(FileStream, objTerm, FileStreamSlice) {
  if (self->file && std::fclose(self->file) != 0) reportErrno(errorSlot, object);
  self->file = nullptr;
  return vxSendParentMeth(errorSlot, implFileStream, object, "objTerm");
}

// A short count at the end of the file is no error.
VX_METHOD(FileStream, Read, FileStreamSlice) {
  void* destination = reinterpret_cast<void*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  if (!self->file || missingBuffer(errorSlot, object, destination, count)) return 0;
  std::clearerr(self->file);
  size_t got = std::fread(destination, 1, count, self->file);
  if (got < count && std::ferror(self->file)) reportErrno(errorSlot, object);
  return static_cast<VXWORD>(got);
}

VX_METHOD(FileStream, Write, FileStreamSlice) {
  const void* source = reinterpret_cast<const void*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  if (!self->file || missingBuffer(errorSlot, object, source, count)) return 0;
  std::clearerr(self->file);
  size_t put = std::fwrite(source, 1, count, self->file);
  if (put < count) reportErrno(errorSlot, object);
  return static_cast<VXWORD>(put);
}

VX_METHOD(FileStream, Seek, FileStreamSlice) {
  auto origin = static_cast<int16_t>(vxArg(args));
  auto offset = static_cast<int32_t>(vxArg(args));
  if (!self->file) return 0;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) {
    reportSystem(errorSlot, object, pf::ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::clearerr(self->file);
  if (fseeko(self->file, offset, kWhence[origin]) != 0) reportErrno(errorSlot, object);
  return 0;
}

VX_METHOD(FileStream, getPos, FileStreamSlice) {
  if (!self->file) return 0;
  off_t pos = ftello(self->file);
  if (pos < 0) reportErrno(errorSlot, object);
  return pos < 0 ? -1 : static_cast<VXWORD>(pos);
}

// Measured at the end of the file; the position is put back afterwards.
VX_METHOD(FileStream, getLength, FileStreamSlice) {
  if (!self->file) return 0;
  off_t pos = ftello(self->file);
  off_t length = -1;
  if (pos >= 0 && fseeko(self->file, 0, SEEK_END) == 0) length = ftello(self->file);
  if (length < 0) {
    reportErrno(errorSlot, object);
    return -1;
  }
  if (fseeko(self->file, pos, SEEK_SET) != 0) reportErrno(errorSlot, object);
  return static_cast<VXWORD>(length);
}

VX_METHOD(FileStream, getFilePtr, FileStreamSlice) { return reinterpret_cast<VXWORD>(self->file); }

VX_METHOD_TABLE(fileStreamMethods, {"Read", 0, 2}, {"Seek", 0, 2}, {"Write", 0, 2},
                {"getFilePtr", 0, 0}, {"getLength", 0, 0}, {"getPos", 0, 0}, {"objInit", 0, 2},
                {"objTerm", 0, 0});

VX_REGISTER(FileStream) {
  return vx::registerClass(&implFileStream, "FileStream", "Stream", sizeof(FileStreamSlice),
                           &fileStreamMethods, nullptr);
}
