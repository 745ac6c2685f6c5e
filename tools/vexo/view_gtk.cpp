// vexo view --window: a GTK 3 window hosting the display component, built
// as a module of its own that vexo loads only to open a window. The
// drawing area shows the component's in-memory window; GTK's size, expose,
// key, focus and button events become the component's window messages;
// keys the component leaves unhandled zoom (+ -), rotate (r), scroll
// (arrows) and close (q, Escape); the title shows the view and the last
// event the component fired.
#include <gtk/gtk.h>

#include <cstdio>
#include <new>
#include <vector>

#include <vexo/surface.h>

#include "tools/vexo/view.h"

namespace vexo::tool {
namespace {

// Window message codes, as the display component takes them.
constexpr VXWORD kLeftButtonDown = 0x0201;
constexpr VXWORD kLeftButtonUp = 0x0202;
constexpr VXWORD kRightButtonDown = 0x0204;
constexpr VXWORD kRightButtonUp = 0x0205;
constexpr VXWORD kMouseMove = 0x0200;
constexpr int32_t kScrollStep = 64;

struct Host {
  ViewRoad* road;
  ViewRequest view;
  int32_t scrollX, scrollY;
  GtkWidget* window;
  GtkWidget* area;
  std::vector<uint8_t> rgb;
  int status;
};

// Virtual key codes of the keys that have them; 0 for others.
VXWORD virtualKey(guint key) {
  switch (key) {
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_plus: case GDK_KEY_KP_Add: return 0x6B;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: return 0x6D;
    default: break;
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

void showTitle(Host& host) {
  char title[512];
  std::snprintf(title, sizeof title, "%s, page %d, %g%%, %d degrees - event %d", host.view.file,
                host.view.page, static_cast<double>(host.view.zoom), host.view.rotation,
                host.road->lastEvent());
  gtk_window_set_title(GTK_WINDOW(host.window), title);
}

// Stores the view and repaints; a failure closes the window.
void applyView(Host& host) {
  int32_t shownWidth = 0, shownHeight = 0;
  if (!host.road->setView(host.view, host.scrollX, host.scrollY, shownWidth, shownHeight)) {
    host.status = 1;
    gtk_window_close(GTK_WINDOW(host.window));
    return;
  }
  gtk_widget_queue_draw(host.area);
}

// What the component invalidated is drawn at the next expose.
void drawInvalidated(Host& host) {
  if (vxHostWindowUpdateRect(host.road->window(), nullptr, 0)) gtk_widget_queue_draw(host.area);
}

gboolean onDraw(GtkWidget*, cairo_t* cairo, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  ViewRoad& road = *host.road;
  vxHostWindowUpdateRect(road.window(), nullptr, 1);
  if (!road.paint()) host.status = 1;
  int32_t width = road.width(), height = road.height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  try {
    host.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  } catch (const std::bad_alloc&) {
    host.rgb.clear();
  }
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && !host.rgb.empty() &&
      vxHostReadWindowRGB(road.window(), host.rgb.data(), host.rgb.size())) {
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(stride) * y);
      const uint8_t* from = host.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
      for (int32_t x = 0; x < width; ++x, from += 3)
        row[x] = (uint32_t{from[0]} << 16) | (uint32_t{from[1]} << 8) | from[2];
    }
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_paint(cairo);
  }
  cairo_surface_destroy(surface);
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
  host.road->reportFailures();
  drawInvalidated(host);
  return handled == 0;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  bool handled = keyHandled(host, "processWM_KEYDOWN", event);
  guint32 unicode = gdk_keyval_to_unicode(event->keyval);
  if (unicode) {
    VXWORD answer = vxSendMeth(&host.road->error, host.road->display(), "fireMethod", "processWM_CHAR",
                               static_cast<VXWORD>(unicode), VXWORD{1},
                               static_cast<VXWORD>(event->hardware_keycode));
    host.road->reportFailures();
    handled = handled || answer == 0;
  }
  if (handled) return TRUE;
  ViewRequest& view = host.view;
  switch (event->keyval) {
    case GDK_KEY_plus: case GDK_KEY_KP_Add: case GDK_KEY_equal:
      if (view.zoom < 4000) view.zoom *= 1.25f;
      break;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract:
      if (view.zoom > 1) view.zoom /= 1.25f;
      break;
    case GDK_KEY_r: view.rotation = (view.rotation + 90) % 360; break;
    case GDK_KEY_Left: host.scrollX -= kScrollStep; break;
    case GDK_KEY_Right: host.scrollX += kScrollStep; break;
    case GDK_KEY_Up: host.scrollY -= kScrollStep; break;
    case GDK_KEY_Down: host.scrollY += kScrollStep; break;
    case GDK_KEY_q: case GDK_KEY_Escape: gtk_window_close(GTK_WINDOW(host.window)); return TRUE;
    default: return FALSE;
  }
  applyView(host);
  return TRUE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return keyHandled(*static_cast<Host*>(data), "processWM_KEYUP", event) ? TRUE : FALSE;
}

gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer data) noexcept {
  auto& host = *static_cast<Host*>(data);
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod",
             event->in ? "processWM_SETFOCUS" : "processWM_KILLFOCUS");
  host.road->reportFailures();
  return FALSE;
}

void sendMouse(Host& host, VXWORD message, guint state, double x, double y) {
  vxSendMeth(&host.road->error, host.road->display(), "fireMethod", "processWindowMessage", message,
             reinterpret_cast<VXWORD>(host.road->window()), mouseKeys(state), mousePoint(x, y));
  host.road->reportFailures();
  drawInvalidated(host);
}

gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  bool down = event->type == GDK_BUTTON_PRESS;
  VXWORD message = event->button == 3 ? (down ? kRightButtonDown : kRightButtonUp)
                                      : (down ? kLeftButtonDown : kLeftButtonUp);
  sendMouse(*static_cast<Host*>(data), message, event->state, event->x, event->y);
  return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) noexcept {
  sendMouse(*static_cast<Host*>(data), kMouseMove, event->state, event->x, event->y);
  return TRUE;
}

} // namespace

extern "C" VEXO_TOOL_SHARED bool vexoWindowOpenDesktop() noexcept {
  if (gtk_init_check(nullptr, nullptr)) return true;
  std::fputs("vexo view: --window needs an X display, and none can be opened (is DISPLAY set?)\n", stderr);
  return false;
}

extern "C" VEXO_TOOL_SHARED int vexoWindowShow(ViewRoad* shown, const ViewRequest* request) noexcept {
  ViewRoad& road = *shown;
  Host host{&road, *request, 0, 0, gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_drawing_area_new(), {}, 0};
  gtk_widget_set_size_request(host.area, 1, 1);
  gtk_window_set_default_size(GTK_WINDOW(host.window), road.width(), road.height());
  gtk_widget_set_can_focus(host.area, TRUE);
  gtk_widget_add_events(host.area, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                       GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_POINTER_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(host.window), host.area);
  g_signal_connect(host.area, "draw", G_CALLBACK(onDraw), &host);
  g_signal_connect(host.area, "size-allocate", G_CALLBACK(onSize), &host);
  g_signal_connect(host.area, "key-press-event", G_CALLBACK(onKeyPress), &host);
  g_signal_connect(host.area, "key-release-event", G_CALLBACK(onKeyRelease), &host);
  g_signal_connect(host.area, "focus-in-event", G_CALLBACK(onFocus), &host);
  g_signal_connect(host.area, "focus-out-event", G_CALLBACK(onFocus), &host);
  g_signal_connect(host.area, "button-press-event", G_CALLBACK(onButton), &host);
  g_signal_connect(host.area, "button-release-event", G_CALLBACK(onButton), &host);
  g_signal_connect(host.area, "motion-notify-event", G_CALLBACK(onMotion), &host);
  g_signal_connect(host.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  showTitle(host);
  gtk_widget_show_all(host.window);
  gtk_widget_grab_focus(host.area);
  gtk_main();
  return host.status;
}

} // namespace vexo::tool
