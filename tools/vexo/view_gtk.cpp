// vexo view --window: a GTK 3 window hosting the display component, built
// as a module of its own that vexo loads only to open a window. The
// drawing area shows the component's in-memory window; GTK's size, expose,
// key, focus, button, motion and wheel events become the component's window
// messages, and its scroll bars show the range the component reports and
// send it scroll messages. The component is asked to zoom to a rectangle
// dragged with the left button, to select a working region with the right
// one, and to show both scroll bars; the arrows, the wheel (with Control,
// zoom) and the scroll bars scroll it. Keys the component leaves unhandled
// zoom (+ -), rotate (r) and close (q, Escape). The title shows the file,
// the page, the zoom and the rotation.
//
// The window runs on the desktop host (vxHostUseDesktop): its dialogs, its
// message boxes and the clipboard bridged to the desktop's. Control+C
// copies the page, or the working region selected, to the clipboard and
// Control+V shows the clipboard's image as the page, both through a
// clipboard component (ClipboardTO) linked to the reader's image and to the
// display; Control+P lets the user choose a printer and prints the page (or
// the working region); Control+O opens another file. An error of a user's
// action shows the error dialog.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/printing.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "tools/vexo/progress.h"
#include "tools/vexo/view.h"

namespace vexo::tool {
namespace {

// Window message codes, as the display component takes them.
constexpr VXWORD kLeftButtonDown = 0x0201;
constexpr VXWORD kLeftButtonUp = 0x0202;
constexpr VXWORD kRightButtonDown = 0x0204;
constexpr VXWORD kRightButtonUp = 0x0205;
constexpr VXWORD kMouseMove = 0x0200;
constexpr VXWORD kWheel = 0x020A;
constexpr VXWORD kHorizontalWheel = 0x020E;
constexpr VXWORD kHorizontalScroll = 0x0114;
constexpr VXWORD kVerticalScroll = 0x0115;
constexpr VXWORD kThumbPosition = 4;
constexpr int32_t kWheelNotch = 120;
constexpr double kScrollStep = 64;
// The display's option values this window asks for.
constexpr VXWORD kZoomToRectangle = 3, kSelectRegion = 4, kBothScrollBars = 3;
constexpr float kZoomStep = 1.25f, kMinZoom = 1, kMaxZoom = 4000;
// Room left on the screen for a window manager's frame around the window.
constexpr int32_t kFrameWidth = 16, kFrameHeight = 64;
constexpr int32_t kChooserWidth = 640, kChooserHeight = 420;
constexpr char kClipboardFQN[] = "vexo-view-clipboard";

struct Host {
  ViewRoad* road;
  std::string path;  // the file shown; "" once the clipboard's image is
  std::string file;  // its name, as the title shows it
  int32_t page;
  GtkWidget* window;
  GtkWidget* area;
  GtkAdjustment* across;  // the scroll bars' positions
  GtkAdjustment* down;
  GtkWidget* acrossBar;
  GtkWidget* downBar;
  bool syncing;             // the scroll bars are being set from the component
  bool reporting;           // an error dialog is up: later errors go to standard error only
  ObjectRecord* clipboard;  // the clipboard component, made on first use
  int status;
};

// Virtual key codes of the keys that have them; 0 for others.
VXWORD virtualKey(guint key) {
  switch (key) {
    case GDK_KEY_Left:
      return 0x25;
    case GDK_KEY_Up:
      return 0x26;
    case GDK_KEY_Right:
      return 0x27;
    case GDK_KEY_Down:
      return 0x28;
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return 0x6B;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return 0x6D;
    default:
      break;
  }
  guint32 unicode = gdk_keyval_to_unicode(key);
  if (unicode >= 'a' && unicode <= 'z') return unicode - 'a' + 'A';
  if (unicode >= '0' && unicode <= '9') return unicode;
  return 0;
}

// The message's (wParam, lParam) of a button event: buttons held, x and y.
VXWORD mouseKeys(guint state) {
  return ((state & GDK_BUTTON1_MASK) ? 1 : 0) | ((state & GDK_BUTTON3_MASK) ? 2 : 0) |
         ((state & GDK_SHIFT_MASK) ? 4 : 0) | ((state & GDK_CONTROL_MASK) ? 8 : 0);
}
VXWORD mousePoint(double x, double y) {
  return (static_cast<VXWORD>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
}

VXWORD fetch(Host& host, const char* name) {
  VXWORD value = vxSendMeth(&host.road->error, host.road->display(), "fetchProperty", name);
  host.road->reportFailures();
  return value;
}

float zoomOf(Host& host) {
  auto* zoom = reinterpret_cast<const float*>(fetch(host, "ZoomPercent"));
  return zoom && *zoom > 0 ? *zoom : 100.0f;
}

// The errors a user's action left: taken from the road's slot (the window
// is drawn while the dialog is up, and that may fail too), shown in the
// error dialog (the display's displayError), then printed and deleted; true
// when there were any. What fails while a dialog is up is only printed, so
// that dialogs never pile up.
bool reportFailures(Host& host) {
  ViewRoad& road = *host.road;
  ObjectRecord* failed = road.error;
  road.error = nullptr;
  if (failed && !host.reporting) {
    host.reporting = true;
    ObjectRecord* unshown = nullptr;
    vxSendMeth(&unshown, road.display(), "displayError", failed);
    vx::discardErrors(unshown);
    host.reporting = false;
  }
  return reportErrors("view", failed);
}

void store(Host& host, const char* name, VXWORD value, VXWORD type) {
  vxSendMeth(&host.road->error, host.road->display(), "storeProperty", name, value, type);
  reportFailures(host);
}

// A failure without an error object (the print service's): a message box.
void tell(Host& host, const char* text) {
  std::fprintf(stderr, "vexo view: %s\n", text);
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(host.window), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), "vexo view");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void showTitle(Host& host) {
  char title[512];
  std::snprintf(title, sizeof title, "%s - page %d - %.1f%% - %d degrees", host.file.c_str(),
                host.page, static_cast<double>(zoomOf(host)),
                static_cast<int>(fetch(host, "Rotation")));
  gtk_window_set_title(GTK_WINDOW(host.window), title);
}

std::string absolutePath(const char* path) {
  gchar* absolute = g_canonicalize_filename(path, nullptr);
  std::string whole = absolute;
  g_free(absolute);
  return whole;
}

std::string baseName(const char* path) {
  gchar* base = g_path_get_basename(path);
  std::string name = base;
  g_free(base);
  return name;
}

// What the component invalidated is drawn at the next expose.
void drawInvalidated(Host& host) {
  if (vxHostWindowUpdateRect(host.road->window(), nullptr, 0)) gtk_widget_queue_draw(host.area);
}

// The scroll bars as the component set them: range, page and position.
void syncScrollBars(Host& host) {
  host.syncing = true;
  for (int bar : {0, 1}) {
    int32_t range[4] = {};
    bool shown = vxHostWindowScrollBar(host.road->window(), bar, range) != 0;
    GtkAdjustment* adjustment = bar == 0 ? host.across : host.down;
    gtk_adjustment_configure(adjustment, range[3], range[0], static_cast<double>(range[1]) + 1,
                             kScrollStep, range[2], range[2]);
    gtk_widget_set_visible(bar == 0 ? host.acrossBar : host.downBar, shown);
  }
  host.syncing = false;
}

gboolean onDraw(GtkWidget*, cairo_t* cairo, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  ViewRoad& road = *host.road;
  vxHostWindowUpdateRect(road.window(), nullptr, 1);
  if (!road.paint()) host.status = 1;
  // The window's words are cairo's RGB24 pixels (0x00RRGGBB): rows copied.
  int32_t width = 0, height = 0;
  const uint32_t* words = vxHostWindowPixels(road.window(), &width, &height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && words) {
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(pixels + static_cast<ptrdiff_t>(stride) * y,
                  words + static_cast<size_t>(y) * static_cast<size_t>(width),
                  static_cast<size_t>(width) * sizeof(uint32_t));
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_paint(cairo);
  }
  cairo_surface_destroy(surface);
  syncScrollBars(host);
  showTitle(host);
  return TRUE;
}

void onSize(GtkWidget*, GdkRectangle* allocation, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  if (allocation->width == host.road->width() && allocation->height == host.road->height()) return;
  if (!host.road->resize(allocation->width, allocation->height)) host.status = 1;
}

// Sends a key message; true when the component handled it.
bool keyHandled(Host& host, const char* method, GdkEventKey* event) {
  VXWORD key = virtualKey(event->keyval);
  VXWORD handled = vxSendMeth(&host.road->error, host.road->display(), "fireMethod", method, key,
                              VXWORD{1}, static_cast<VXWORD>(event->hardware_keycode));
  reportFailures(host);
  drawInvalidated(host);
  return handled == 0;
}

// ---- The user's commands ----

// The working region selected, in page pixels; empty without one.
VxRect selection(Host& host) {
  auto* selected = reinterpret_cast<const VxRect*>(fetch(host, "WorkingRegion"));
  if (!selected || selected->right <= selected->left || selected->bottom <= selected->top)
    return VxRect{};
  return *selected;
}

// A new page is shown from its top-left corner, with nothing selected.
void showFromTop(Host& host) {
  VxRect none{};
  store(host, "DisplayRegion", reinterpret_cast<VXWORD>(&none), UNIPROP_EMPTY);
  store(host, "WorkingRegion", reinterpret_cast<VXWORD>(&none), UNIPROP_EMPTY);
}

// The clipboard component, linked to the reader's image (what is copied)
// and to the display (what is pasted into); null when it cannot be made
// (the errors are left in the road's slot).
ObjectRecord* clipboardComponent(Host& host) {
  if (host.clipboard) return host.clipboard;
  ViewRoad& road = *host.road;
  auto* source =
      reinterpret_cast<const char*>(vxSendMeth(&road.error, road.document(), "fetchFQN"));
  auto* shown = reinterpret_cast<const char*>(vxSendMeth(&road.error, road.display(), "fetchFQN"));
  ObjectRecord* pm = vxNewObject(&road.error, "PM");
  if (!pm || !source || !shown) {
    vxDelObject(nullptr, pm);
    return nullptr;
  }
  vxSendMeth(&road.error, pm, "setTMName", "ClipboardTO");
  vxSendMeth(&road.error, pm, "storeFQN", kClipboardFQN);
  vxSendMeth(&road.error, pm, "activate");
  vxSendMeth(&road.error, pm, "storeProperty", "ImageDataSource", source, UNIPROP_STRING);
  vxSendMeth(&road.error, pm, "storeProperty", "ImageDataDest", shown, UNIPROP_STRING);
  if (road.error || !vxSendMeth(&road.error, pm, "getTM")) {
    vxDelObject(nullptr, pm);
    return nullptr;
  }
  host.clipboard = pm;
  return pm;
}

void copyPage(Host& host) {
  ViewRoad& road = *host.road;
  if (ObjectRecord* clipboard = clipboardComponent(host)) {
    VxRect region = selection(host);
    const char* names[] = {"SourceRegLeft", "SourceRegTop", "SourceRegRight", "SourceRegBottom"};
    const int32_t sides[] = {region.left, region.top, region.right, region.bottom};
    for (int i = 0; i < 4; ++i)
      vxSendMeth(&road.error, clipboard, "storeProperty", names[i], sides[i], UNIPROP_INT);
    vxSendMeth(&road.error, clipboard, "fireMethod", "copy");
  }
  reportFailures(host);
}

// The clipboard's image replaces the page shown (the reader's image; the
// file stays as it is).
void pasteImage(Host& host) {
  ViewRoad& road = *host.road;
  ObjectRecord* clipboard = clipboardComponent(host);
  if (clipboard && vxSendMeth(&road.error, clipboard, "fireMethod", "paste") && !road.error) {
    host.path.clear();
    host.file = "clipboard";
    host.page = 1;
    showFromTop(host);
  }
  reportFailures(host);
}

// The print setup dialog, then the page (or the working region) printed on
// the printer chosen. What the print service says when it fails is told.
void printPage(Host& host) {
  ViewRoad& road = *host.road;
  int printers = vxListPrinters(nullptr, 0);
  if (printers <= 0) {
    std::string why = printers < 0 ? std::string("cannot print: ") + vxPrintServiceError()
                                   : "there is no printer to print on";
    tell(host, why.c_str());
    return;
  }
  VXWORD chosen = vxSendMeth(&road.error, road.display(), "fireMethod", "selectPrinter", VXWORD{0});
  if (reportFailures(host) || !chosen) {
    if (!chosen && *vxPrintServiceError())
      tell(host, (std::string("cannot print: ") + vxPrintServiceError()).c_str());
    return;
  }
  VxRect region = selection(host);
  VXWORD printed =
      region.right > region.left
          ? vxSendMeth(&road.error, road.display(), "fireMethod", "printRegion", &region)
          : vxSendMeth(&road.error, road.display(), "fireMethod", "printImage", VXWORD{0});
  if (!reportFailures(host) && !printed)
    tell(host, *vxPrintServiceError() ? vxPrintServiceError() : "nothing was printed");
}

// A file that failed to load leaves the reader without pages: the page
// shown before comes back, or nothing when it came from the clipboard or
// its file can no longer be read (what failed then is printed).
void restorePage(Host& host) {
  ViewRoad& road = *host.road;
  if (!host.path.empty()) {
    vxSendMeth(&road.error, road.document(), "fireMethod", "loadFile", host.path.c_str());
    if (host.page != 1)
      vxSendMeth(&road.error, road.document(), "storeProperty", "PageIndex", host.page,
                 UNIPROP_INT);
  }
  if (host.path.empty() || road.reportFailures()) {
    host.path.clear();
    host.file = "no file";
    host.page = 0;
  }
}

// A file the user chooses replaces the document; its first page is shown.
void openFile(Host& host) {
  ViewRoad& road = *host.road;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Open a TIFF file", GTK_WINDOW(host.window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  if (!host.path.empty()) {
    gchar* folder = g_path_get_dirname(host.path.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
    g_free(folder);
  }
  // The chooser sizes itself to the screen when shown, unless told after;
  // kept centred, it stays on the screen as it shrinks.
  gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER_ALWAYS);
  gtk_widget_show(chooser);
  gtk_window_resize(GTK_WINDOW(chooser), kChooserWidth, kChooserHeight);
  gchar* path = gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT
                    ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                    : nullptr;
  gtk_widget_destroy(chooser);
  if (!path) return;
  vxSendMeth(&road.error, road.document(), "fireMethod", "loadFile", path);
  if (!reportFailures(host)) {
    host.path = path;
    host.file = baseName(path);
    host.page = 1;
    showFromTop(host);
  } else {
    restorePage(host);
  }
  g_free(path);
}

// Control and a letter: the window's commands, before the component sees the key.
bool commandDone(Host& host, GdkEventKey* event) {
  if (!(event->state & GDK_CONTROL_MASK)) return false;
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_c:
      copyPage(host);
      break;
    case GDK_KEY_v:
      pasteImage(host);
      break;
    case GDK_KEY_p:
      printPage(host);
      break;
    case GDK_KEY_o:
      openFile(host);
      break;
    default:
      return false;
  }
  drawInvalidated(host);
  return true;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  if (commandDone(host, event)) return TRUE;
  bool handled = keyHandled(host, "processWM_KEYDOWN", event);
  guint32 unicode = gdk_keyval_to_unicode(event->keyval);
  if (unicode) {
    VXWORD answer = vxSendMeth(&host.road->error, host.road->display(), "fireMethod",
                               "processWM_CHAR", static_cast<VXWORD>(unicode), VXWORD{1},
                               static_cast<VXWORD>(event->hardware_keycode));
    reportFailures(host);
    handled = handled || answer == 0;
  }
  if (handled) return TRUE;
  float zoom = zoomOf(host);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
    case GDK_KEY_equal:
      zoom = std::min(zoom * kZoomStep, kMaxZoom);
      store(host, "ZoomPercent", reinterpret_cast<VXWORD>(&zoom), UNIPROP_REAL);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom = std::max(zoom / kZoomStep, kMinZoom);
      store(host, "ZoomPercent", reinterpret_cast<VXWORD>(&zoom), UNIPROP_REAL);
      break;
    case GDK_KEY_r:
      store(host, "Rotation", (fetch(host, "Rotation") + 90) % 360, UNIPROP_INT);
      break;
    case GDK_KEY_q:
    case GDK_KEY_Escape:
      gtk_window_close(GTK_WINDOW(host.window));
      return TRUE;
    default:
      return FALSE;
  }
  drawInvalidated(host);
  return TRUE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return keyHandled(*static_cast<Host*>(data), "processWM_KEYUP", event) ? TRUE : FALSE;
}

gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod",
             event->in ? "processWM_SETFOCUS" : "processWM_KILLFOCUS");
  reportFailures(host);
  return FALSE;
}

void sendMouse(Host& host, VXWORD message, guint state, double x, double y) {
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod", "processWindowMessage", message,
             reinterpret_cast<VXWORD>(host.road->window()), mouseKeys(state), mousePoint(x, y));
  reportFailures(host);
  drawInvalidated(host);
}

gboolean onButton(GtkWidget* widget, GdkEventButton* event, gpointer data) noexcept {
  bool down = event->type == GDK_BUTTON_PRESS;
  if ((!down && event->type != GDK_BUTTON_RELEASE) || (event->button != 1 && event->button != 3))
    return FALSE;
  if (down) gtk_widget_grab_focus(widget);
  VXWORD message = event->button == 3 ? (down ? kRightButtonDown : kRightButtonUp)
                                      : (down ? kLeftButtonDown : kLeftButtonUp);
  sendMouse(*static_cast<Host*>(data), message, event->state, event->x, event->y);
  return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) noexcept {
  sendMouse(*static_cast<Host*>(data), kMouseMove, event->state, event->x, event->y);
  return TRUE;
}

// A wheel notch is a wheel message of 120 (up or right positive).
gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  VXWORD message = kWheel;
  int32_t delta = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      delta = kWheelNotch;
      break;
    case GDK_SCROLL_DOWN:
      delta = -kWheelNotch;
      break;
    case GDK_SCROLL_LEFT:
      message = kHorizontalWheel, delta = -kWheelNotch;
      break;
    case GDK_SCROLL_RIGHT:
      message = kHorizontalWheel, delta = kWheelNotch;
      break;
    case GDK_SCROLL_SMOOTH:
      delta = static_cast<int32_t>(-event->delta_y * kWheelNotch);
      break;
  }
  VXWORD wParam =
      (static_cast<VXWORD>(static_cast<uint16_t>(delta)) << 16) | mouseKeys(event->state);
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod", "processWindowMessage", message,
             reinterpret_cast<VXWORD>(host.road->window()), wParam, mousePoint(event->x, event->y));
  reportFailures(host);
  drawInvalidated(host);
  return TRUE;
}

// A scroll bar moved by the user: the component is told the new position.
void onScrolled(GtkAdjustment* adjustment, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  if (host.syncing) return;
  VXWORD message = adjustment == host.across ? kHorizontalScroll : kVerticalScroll;
  auto position =
      static_cast<VXWORD>(std::clamp(gtk_adjustment_get_value(adjustment), 0.0, 65535.0));
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod", "processWindowMessage", message,
             reinterpret_cast<VXWORD>(host.road->window()), kThumbPosition | (position << 16),
             VXWORD{0});
  reportFailures(host);
  drawInvalidated(host);
}

// The drawing area's size: as asked (--size), else what is shown at the
// zoom, within the screen (less the scroll bars and a frame); without
// --zoom, a page larger than that is shrunk to fit it. False when the
// component refused the view or the window (the reason was printed).
bool fitToScreen(ViewRoad& road, const ViewRequest& request, int32_t barWidth, int32_t barHeight) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (request.width || !monitor) return true;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int32_t roomWidth = std::max(1, area.width - kFrameWidth - barWidth);
  int32_t roomHeight = std::max(1, area.height - kFrameHeight - barHeight);
  int32_t width = road.width(), height = road.height();
  if (!request.zoomGiven && (width > roomWidth || height > roomHeight)) {
    // A hair under the fitting zoom, so that rounding up cannot pass the room.
    double fits =
        std::min(static_cast<double>(roomWidth) / width, static_cast<double>(roomHeight) / height);
    ViewRequest fitted = request;
    fitted.zoom = static_cast<float>(request.zoom * fits * (1 - 1e-6));
    if (!road.setView(fitted, 0, 0, width, height)) return false;
  }
  return road.resize(std::min(width, roomWidth), std::min(height, roomHeight));
}

}  // namespace

extern "C" VEXO_TOOL_SHARED bool vexoWindowOpenDesktop() noexcept {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("vexo view: --window needs an X display, and none can be opened (is DISPLAY set?)\n",
               stderr);
    return false;
  }
  if (vxHostUseDesktop()) return true;
  std::fputs(
      "vexo view: --window needs the desktop host (vexo-desktop.so beside the kernel library)\n",
      stderr);
  return false;
}

extern "C" VEXO_TOOL_SHARED int vexoWindowShow(ViewRoad* shown,
                                               const ViewRequest* request) noexcept {
  ViewRoad& road = *shown;
  GtkAdjustment* across = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  GtkAdjustment* down = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  Host host{&road,
            absolutePath(request->file),
            baseName(request->file),
            request->page,
            gtk_window_new(GTK_WINDOW_TOPLEVEL),
            gtk_drawing_area_new(),
            across,
            down,
            gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, across),
            gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, down),
            false,
            false,
            nullptr,
            0};
  store(host, "LeftButtonOption", kZoomToRectangle, UNIPROP_INT);
  store(host, "RightButtonOption", kSelectRegion, UNIPROP_INT);
  store(host, "ScrollBars", kBothScrollBars, UNIPROP_INT);
  gtk_widget_set_size_request(host.area, 1, 1);
  gtk_widget_set_hexpand(host.area, TRUE);
  gtk_widget_set_vexpand(host.area, TRUE);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_attach(GTK_GRID(grid), host.area, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), host.downBar, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), host.acrossBar, 0, 1, 1, 1);
  gtk_container_add(GTK_CONTAINER(host.window), grid);
  // The drawing area keeps the size asked for; the bars come beside it.
  int barWidth = 0, barHeight = 0;
  gtk_widget_show(host.downBar);
  gtk_widget_show(host.acrossBar);
  gtk_widget_get_preferred_width(host.downBar, nullptr, &barWidth);
  gtk_widget_get_preferred_height(host.acrossBar, nullptr, &barHeight);
  if (!fitToScreen(road, *request, barWidth, barHeight)) {
    gtk_widget_destroy(host.window);
    return 1;
  }
  gtk_window_set_default_size(GTK_WINDOW(host.window), road.width() + barWidth,
                              road.height() + barHeight);
  gtk_widget_set_can_focus(host.area, TRUE);
  gtk_widget_add_events(host.area, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK);
  g_signal_connect(host.area, "draw", G_CALLBACK(onDraw), &host);
  g_signal_connect(host.area, "size-allocate", G_CALLBACK(onSize), &host);
  g_signal_connect(host.area, "key-press-event", G_CALLBACK(onKeyPress), &host);
  g_signal_connect(host.area, "key-release-event", G_CALLBACK(onKeyRelease), &host);
  g_signal_connect(host.area, "focus-in-event", G_CALLBACK(onFocus), &host);
  g_signal_connect(host.area, "focus-out-event", G_CALLBACK(onFocus), &host);
  g_signal_connect(host.area, "button-press-event", G_CALLBACK(onButton), &host);
  g_signal_connect(host.area, "button-release-event", G_CALLBACK(onButton), &host);
  g_signal_connect(host.area, "motion-notify-event", G_CALLBACK(onMotion), &host);
  g_signal_connect(host.area, "scroll-event", G_CALLBACK(onScroll), &host);
  g_signal_connect(across, "value-changed", G_CALLBACK(onScrolled), &host);
  g_signal_connect(down, "value-changed", G_CALLBACK(onScrolled), &host);
  g_signal_connect(host.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  showTitle(host);
  gtk_widget_show_all(host.window);
  gtk_widget_grab_focus(host.area);
  gtk_main();
  vxDelObject(nullptr, host.clipboard);  // before the road's components it links to
  return host.status;
}

}  // namespace vexo::tool
