// The road the commands that show a page take: the shipped protocols
// imported, a document engine and a display made by matchmaking, the display
// linked to the document's ImageData, then the page loaded. Every failure on
// the way is one line on standard error ("vexo COMMAND: ...") and a false
// answer; the session ends the kernel it started.
#include "tools/vexo/road.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/host.h>
#include <vexo/match.h>
#include <vexo/plr.h>
#include <vexo/properties.h>

#include "tools/vexo/cli.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
namespace {

// The protocols of the shipped file (share/vexo/protocols.ini).
constexpr char kDisplayProtocol[] = "VexoImageDisplay";
constexpr char kFileProtocol[] = "VexoImageFile";
constexpr char kDisplayFQN[] = "vexo-view-display";
constexpr VXWORD kSmoothScaling = 1;  // the display's ScaleQuality "Smooth"

// The shipped protocols file: beside the program as installed and as built.
std::string protocolsFile() { return besideProgram("../share/vexo/protocols.ini"); }

struct BoxState {
  const char* command = "";
  bool shown = false;
  std::string loaderSeen;
};
BoxState boxes;

int boxOnStderr(void* context, void*, const char* text, const char* caption,
                unsigned int style) noexcept {
  auto* state = static_cast<BoxState*>(context);
  std::fprintf(stderr, "vexo %s: %s: ", state->command, caption ? caption : "error");
  for (char c : withLoaderReason(text, state->loaderSeen))
    std::fputc(c == '\n' || c == '\r' ? ' ' : c, stderr);
  std::fputc('\n', stderr);
  state->shown = true;
  return vxHostDefaultAnswer(style);
}

}  // namespace

std::string besideProgram(const char* relative) {
  char self[4096];
  // readlink writes no terminator, so one byte is held back for the zero added below.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return relative;
  self[length] = '\0';
  std::string path = self;
  // Cuts after the last slash and keeps it: /opt/bin/vexo with ../share/x gives
  // /opt/bin/../share/x.
  path.erase(path.find_last_of('/') + 1);
  return path + relative;
}

RoadSession::RoadSession(const char* command) {
  boxes = BoxState{command, false, vxLoaderError()};
  vxHostSetMessageBoxHandler(&boxOnStderr, &boxes);
  vxInitialize();
}

RoadSession::~RoadSession() {
  vxTerminate();
  vxHostSetMessageBoxHandler(nullptr, nullptr);
}

// The control value the road gives its components is the road itself.
int32_t Road::onEvent(VXWORD control, int32_t id, ArgList*) noexcept {
  // The cast holds because make stores the road as the control value of both components. A request
  // for the display name is not recorded as an event.
  if (id != PM_EVENT_DISPLAY_NAME) reinterpret_cast<Road*>(control)->lastEvent_ = id;
  return 0;
}

ObjectRecord* Road::make(const char* protocol, const char* fqn) {
  ObjectRecord* pm = MatchMake(&error, protocol, nullptr);
  if (!pm) {
    if (!reportFailures() && !boxes.shown)
      std::fprintf(stderr, "vexo %s: the protocols file has no protocol %s\n", command_, protocol);
    return nullptr;
  }
  vxSendMeth(&error, pm, "storeControl", reinterpret_cast<VXWORD>(this));
  vxSendMeth(&error, pm, "registerEventDispatch", reinterpret_cast<VXWORD>(&Road::onEvent));
  vxSendMeth(&error, pm, "storeFQN", fqn);
  if (!vxSendMeth(&error, pm, "activate") || !vxSendMeth(&error, pm, "getTM")) {
    if (!reportFailures() && !boxes.shown)
      std::fprintf(stderr, "vexo %s: the engine of protocol %s cannot be made\n", command_,
                   protocol);
    vxDelObject(nullptr, pm);
    return nullptr;
  }
  return pm;
}

Road::~Road() {
  close();
  vx::discardErrors(error);
}

// The display goes before the reader it is linked to. Clearing both pointers keeps the
// destructor's later call from deleting the same objects twice.
void Road::close() {
  vxDelObject(nullptr, display_);
  vxDelObject(nullptr, document_);
  display_ = document_ = nullptr;
}

bool Road::reportFailures() { return reportErrors(command_, error); }

bool Road::open(const char* file, int32_t page) {
  std::string protocols = protocolsFile();
  if (access(protocols.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "vexo %s: the protocols file %s cannot be read\n", command_,
                 protocols.c_str());
    return false;
  }
  // The road only reads: a store it cannot write (no writable configuration
  // folder, a read-only or broken store) leaves it to a store in memory.
  if (MatchInit(protocols.c_str()) != 1 &&
      !(*vxRegistryErrorText() && vxRegistryUseMemory() && MatchInit(protocols.c_str()) == 1)) {
    const char* cause = vxRegistryErrorText();
    std::fprintf(stderr, "vexo %s: cannot import %s: %s\n", command_, protocols.c_str(),
                 *cause ? cause : "the registry store did not take it all");
    return false;
  }
  const char* fresh = nullptr;
  if (PLRCreateLINKID(&fresh) != PLR_OK) {
    std::fprintf(stderr, "vexo %s: the link registry gave no LINKID\n", command_);
    return false;
  }
  const std::string documentFQN = fresh;
  // The road's order: the display links to the reader, then the reader
  // loads the page, which reaches the display as "OnImageDataChange".
  document_ = make(kFileProtocol, documentFQN.c_str());
  if (!document_) return false;
  display_ = make(kDisplayProtocol, kDisplayFQN);
  if (!display_) return false;
  vxSendMeth(&error, display_, "storeProperty", "FireGUIEvents", 1, UNIPROP_INT);
  // Shrunk pages average their boxes, as the commands' pictures promise.
  vxSendMeth(&error, display_, "storeProperty", "ScaleQuality", kSmoothScaling, UNIPROP_INT);
  vxSendMeth(&error, display_, "storeProperty", "ImageDataSource", documentFQN.c_str(),
             UNIPROP_STRING);
  if (reportFailures()) return false;
  ObjectRecord* link = vx::findOwnProperty(&error, display_, "LinkToImageData");
  if (!link || !vxSendMeth(&error, link, "isLinked")) {
    if (!reportFailures())
      std::fprintf(stderr, "vexo %s: the display did not link to the file's ImageData\n", command_);
    return false;
  }
  vxSendMeth(&error, document_, "fireMethod", "loadFile", file);
  if (reportFailures()) return false;
  auto count = static_cast<int32_t>(vxSendMeth(&error, document_, "fetchProperty", "PageCount"));
  if (page > count) {
    std::fprintf(stderr, "vexo %s: %s: no page %d (it has %d)\n", command_, file, page, count);
    return false;
  }
  if (page != 1) vxSendMeth(&error, document_, "storeProperty", "PageIndex", page, UNIPROP_INT);
  return !reportFailures();
}

}  // namespace vexo::tool
