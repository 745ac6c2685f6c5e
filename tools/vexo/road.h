// The typical road of vexo view and vexo print: a file reader and a display
// matchmade from the shipped protocols file, the display linked to the
// reader's "ImageData" by FQN, and a page of a file loaded into it.
#ifndef VEXO_TOOLS_VEXO_ROAD_H
#define VEXO_TOOLS_VEXO_ROAD_H

#include <cstdint>
#include <string>

#include <vexo/kernel.h>

// The road's classes are called back by the desktop window, a module that
// vexo view loads only when it opens a window: their members stay visible.
#define VEXO_TOOL_SHARED __attribute__((visibility("default")))

namespace vexo::tool {

// The path of `relative` from the directory of the running program (as
// installed and as built), or `relative` itself when that is unknown.
std::string besideProgram(const char* relative);

// The kernel started for a command, with the message boxes of its faults (a
// class library that cannot be loaded) turned into lines on standard error,
// as "vexo COMMAND: CAPTION: TEXT".
class RoadSession {
 public:
  explicit RoadSession(const char* command);
  ~RoadSession();
  RoadSession(const RoadSession&) = delete;
  RoadSession& operator=(const RoadSession&) = delete;
};

class VEXO_TOOL_SHARED Road {
 public:
  explicit Road(const char* command) : command_(command) {}
  ~Road();
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  // Matchmakes, links and loads page `page` (from 1) of `file`; false when
  // any step failed (the reason is printed).
  bool open(const char* file, int32_t page);
  // Deletes the components (before the window they paint into goes).
  void close();
  // The personality modules of the display and the file reader.
  ObjectRecord* display() const { return display_; }
  ObjectRecord* document() const { return document_; }
  // Prints and clears the errors left in `error`; true when there were any.
  bool reportFailures();
  // The last event the display fired to its container, 0 before any.
  int32_t lastEvent() const { return lastEvent_; }

  ObjectRecord* error = nullptr;

 private:
  ObjectRecord* make(const char* protocol, const char* fqn);
  static int32_t onEvent(VXWORD control, int32_t id, ArgList* args) noexcept;

  const char* command_;
  ObjectRecord* document_ = nullptr;
  ObjectRecord* display_ = nullptr;
  int32_t lastEvent_ = 0;
};

}  // namespace vexo::tool

#endif
