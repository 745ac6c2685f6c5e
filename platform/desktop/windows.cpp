// Shown windows and their controls. A shown window is a GTK top level with
// the in-memory window's pixels on the left and a column of its controls on
// the right. Each control has a GTK widget kept in step by the platform's
// control observer; what the user does to the widget is the host's user
// action on the control (vxHostClickControl and the others), so the parent
// gets the notifications the in-memory controls send. While a widget is set
// from its control, its signals are not taken for the user's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <vexo/controls.h>
#include <vexo/host.h>

#include "platform/desktop/desktop.h"

namespace vexo::desktop {
namespace {

constexpr guint kPollMilliseconds = 30;

struct ControlWidget {
  void* control;
  void* parent;
  int32_t kind;
  GtkWidget* widget;  // the outermost widget, the one placed in the column
  GtkWidget* input;   // the one the user acts on
  bool syncing;
  bool acting;  // a user's action is being handed to the control
};

struct ShownWindow {
  void* window;
  GtkWidget* top;
  GtkWidget* area;
  GtkWidget* column;
  VxWindowPaint paint;
  void* context;
  bool open;
  bool painted;
};

bool started = false;
std::vector<std::unique_ptr<ControlWidget>> controls;
std::vector<std::unique_ptr<ShownWindow>> windows;

ShownWindow* shownOf(void* window) {
  for (auto& shown : windows)
    if (shown->window == window) return shown.get();
  return nullptr;
}

ControlWidget* widgetOf(void* control) {
  for (auto& c : controls)
    if (c->control == control) return c.get();
  return nullptr;
}

int openCount() {
  return static_cast<int>(
      std::count_if(windows.begin(), windows.end(), [](const auto& shown) { return shown->open; }));
}

const char* textOf(void* control) {
  return reinterpret_cast<const char*>(vxSendControlMessage(control, VX_CM_GETTEXT, 0, 0));
}

// ---- Setting a widget from its control ----

// The list's items, when they differ from the control's.
void syncItems(ControlWidget& c, std::vector<std::string>& shownItems) {
  VXWORD count = vxSendControlMessage(c.control, VX_CM_GETCOUNT, 0, 0);
  std::vector<std::string> items;
  for (VXWORD i = 0; i < count; ++i) {
    auto* text =
        reinterpret_cast<const char*>(vxSendControlMessage(c.control, VX_CM_GETITEMTEXT, i, 0));
    items.emplace_back(text ? text : "");
  }
  if (items == shownItems) return;
  shownItems = items;
  if (c.kind == VX_CTL_LISTBOX) {
    GList* rows = gtk_container_get_children(GTK_CONTAINER(c.input));
    for (GList* row = rows; row; row = row->next) gtk_widget_destroy(GTK_WIDGET(row->data));
    g_list_free(rows);
    for (const std::string& item : items) {
      GtkWidget* label = gtk_label_new(item.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_widget_show(label);
      gtk_list_box_insert(GTK_LIST_BOX(c.input), label, -1);
    }
  } else {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.input));
    for (const std::string& item : items)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.input), item.c_str());
  }
}

std::vector<std::string>& itemsShown(ControlWidget& c) {
  auto* items =
      static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(c.input), "vexo-items"));
  return *items;
}

void setEntryText(GtkEntry* entry, const char* text) {
  if (g_strcmp0(gtk_entry_get_text(entry), text) != 0) gtk_entry_set_text(entry, text);
}

void sync(ControlWidget& c) {
  c.syncing = true;
  switch (c.kind) {
    case VX_CTL_CHECKBOX:
      gtk_button_set_label(GTK_BUTTON(c.input), textOf(c.control));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.input),
                                   vxSendControlMessage(c.control, VX_CM_GETCHECK, 0, 0) == 1);
      break;
    case VX_CTL_EDIT:
      if (!gtk_widget_has_focus(c.input)) setEntryText(GTK_ENTRY(c.input), textOf(c.control));
      break;
    case VX_CTL_LISTBOX: {
      syncItems(c, itemsShown(c));
      auto selected = static_cast<int>(vxSendControlMessage(c.control, VX_CM_GETCURSEL, 0, 0));
      GtkListBoxRow* row =
          selected >= 0 ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(c.input), selected) : nullptr;
      if (row)
        gtk_list_box_select_row(GTK_LIST_BOX(c.input), row);
      else
        gtk_list_box_unselect_all(GTK_LIST_BOX(c.input));
      break;
    }
    case VX_CTL_COMBOBOX: {
      syncItems(c, itemsShown(c));
      auto selected = static_cast<int>(vxSendControlMessage(c.control, VX_CM_GETCURSEL, 0, 0));
      if (gtk_combo_box_get_active(GTK_COMBO_BOX(c.input)) != selected)
        gtk_combo_box_set_active(GTK_COMBO_BOX(c.input), selected);
      GtkWidget* entry = gtk_bin_get_child(GTK_BIN(c.input));
      if (!gtk_widget_has_focus(entry)) setEntryText(GTK_ENTRY(entry), textOf(c.control));
      break;
    }
    default:
      break;
  }
  c.syncing = false;
}

// ---- The user's actions ----
//
// While a user's action is handed to the control, what its parent does in
// answer (say, refilling a list from its widget) is set on the widget only
// once GTK is done with the event: the row clicked must outlive the click.
// The text a user types stays as typed while the field has the focus,
// though the parent may set the control to another form of it (as "" becomes
// "0"): setting it under the cursor would scramble what comes next. The
// field shows the control's text again when the focus leaves it.

gboolean syncLater(gpointer control) noexcept {
  if (ControlWidget* c = widgetOf(control)) sync(*c);
  return G_SOURCE_REMOVE;
}

template <class Action>
void act(ControlWidget* c, Action action) {
  if (c->syncing) return;
  void* control = c->control;
  c->acting = true;
  action(control);
  if (ControlWidget* still = widgetOf(control)) {
    still->acting = false;
    g_idle_add(syncLater, control);
  }
}

void onToggled(GtkToggleButton*, gpointer data) noexcept {
  act(static_cast<ControlWidget*>(data), [](void* control) { vxHostClickControl(control); });
}

void onEntryChanged(GtkEditable* entry, gpointer data) noexcept {
  act(static_cast<ControlWidget*>(data), [entry](void* control) {
    vxHostTypeIntoControl(control, gtk_entry_get_text(GTK_ENTRY(entry)));
  });
}

gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  g_idle_add(syncLater, static_cast<ControlWidget*>(data)->control);
  return FALSE;
}

void onRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) noexcept {
  if (!row) return;
  int index = gtk_list_box_row_get_index(row);
  act(static_cast<ControlWidget*>(data),
      [index](void* control) { vxHostChooseControlItem(control, index); });
}

// A combo box changes when an item is chosen and when its entry is typed into.
void onComboChanged(GtkComboBox* combo, gpointer data) noexcept {
  int chosen = gtk_combo_box_get_active(combo);
  GtkEntry* entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)));
  act(static_cast<ControlWidget*>(data), [chosen, entry](void* control) {
    if (chosen >= 0)
      vxHostChooseControlItem(control, chosen);
    else
      vxHostTypeIntoControl(control, gtk_entry_get_text(entry));
  });
}

void freeItems(gpointer items) { delete static_cast<std::vector<std::string>*>(items); }

// The widget of a new control, kept alive by this unit until the control ends.
std::unique_ptr<ControlWidget> newWidget(void* control) {
  auto c = std::make_unique<ControlWidget>(ControlWidget{control, vxHostControlParent(control),
                                                         vxHostControlKind(control), nullptr,
                                                         nullptr, false, false});
  switch (c->kind) {
    case VX_CTL_CHECKBOX:
      c->input = c->widget = gtk_check_button_new_with_label("");
      g_signal_connect(c->input, "toggled", G_CALLBACK(onToggled), c.get());
      break;
    case VX_CTL_EDIT:
      c->input = c->widget = gtk_entry_new();
      g_signal_connect(c->input, "changed", G_CALLBACK(onEntryChanged), c.get());
      g_signal_connect(c->input, "focus-out-event", G_CALLBACK(onFocusOut), c.get());
      break;
    case VX_CTL_LISTBOX:
      c->widget = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c->widget), GTK_SHADOW_IN);
      c->input = gtk_list_box_new();
      gtk_container_add(GTK_CONTAINER(c->widget), c->input);
      g_signal_connect(c->input, "row-selected", G_CALLBACK(onRowSelected), c.get());
      break;
    default:
      c->input = c->widget = gtk_combo_box_text_new_with_entry();
      g_signal_connect(c->input, "changed", G_CALLBACK(onComboChanged), c.get());
      g_signal_connect(gtk_bin_get_child(GTK_BIN(c->input)), "focus-out-event",
                       G_CALLBACK(onFocusOut), c.get());
      break;
  }
  g_object_set_data_full(G_OBJECT(c->input), "vexo-items", new std::vector<std::string>, freeItems);
  g_object_ref_sink(c->widget);
  int32_t width = 0, height = 0;
  if (vxHostWindowSize(control, &width, &height))
    gtk_widget_set_size_request(c->widget, width, height);
  gtk_widget_set_name(c->input,
                      ("vexo-control-" + std::to_string(vxHostControlId(control))).c_str());
  return c;
}

void place(ControlWidget& c, ShownWindow& shown) {
  gtk_box_pack_start(GTK_BOX(shown.column), c.widget, FALSE, FALSE, 0);
  gtk_widget_show_all(c.widget);
}

void observe(void*, void* control, int32_t what) noexcept {
  if (what == VX_CTL_CREATED) {
    controls.push_back(newWidget(control));
    ControlWidget& c = *controls.back();
    sync(c);
    if (ShownWindow* shown = shownOf(c.parent)) place(c, *shown);
    return;
  }
  auto at = std::find_if(controls.begin(), controls.end(),
                         [&](const auto& c) { return c->control == control; });
  if (at == controls.end()) return;
  if (what == VX_CTL_CHANGED) {
    if (!(*at)->syncing && !(*at)->acting) sync(**at);
    return;
  }
  gtk_widget_destroy((*at)->widget);
  g_object_unref((*at)->widget);
  controls.erase(at);
}

// ---- Shown windows ----

gboolean onDraw(GtkWidget*, cairo_t* cairo, gpointer data) noexcept {
  auto& shown = *static_cast<ShownWindow*>(data);
  int32_t width = 0, height = 0;
  if (!vxHostWindowSize(shown.window, &width, &height)) return TRUE;
  if (shown.paint && (!shown.painted || vxHostWindowUpdateRect(shown.window, nullptr, 0)))
    shown.paint(shown.context, shown.window);
  shown.painted = true;
  vxHostWindowUpdateRect(shown.window, nullptr, 1);
  // The window's words are cairo's RGB24 pixels (0x00RRGGBB): rows copied.
  const uint32_t* words = vxHostWindowPixels(shown.window, &width, &height);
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
  return TRUE;
}

void hide(ShownWindow& shown) {
  shown.open = false;
  gtk_widget_hide(shown.top);
}

// A window that awaits painting is drawn again; one that ended is hidden.
gboolean poll(gpointer data) noexcept {
  auto& shown = *static_cast<ShownWindow*>(data);
  if (!shown.open) return G_SOURCE_CONTINUE;
  if (!vxHostWindowSize(shown.window, nullptr, nullptr))
    hide(shown);
  else if (vxHostWindowUpdateRect(shown.window, nullptr, 0))
    gtk_widget_queue_draw(shown.area);
  return G_SOURCE_CONTINUE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  hide(*static_cast<ShownWindow*>(data));
  return TRUE;
}

ShownWindow& newShownWindow(void* window, int32_t width, int32_t height) {
  auto shown = std::make_unique<ShownWindow>(
      ShownWindow{window, gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_drawing_area_new(),
                  gtk_box_new(GTK_ORIENTATION_VERTICAL, 6), nullptr, nullptr, false, false});
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_size_request(shown->area, width, height);
  gtk_widget_set_valign(shown->area, GTK_ALIGN_START);
  gtk_container_set_border_width(GTK_CONTAINER(shown->column), 6);
  gtk_box_pack_start(GTK_BOX(row), shown->area, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), shown->column, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(shown->top), row);
  gtk_window_set_resizable(GTK_WINDOW(shown->top), FALSE);
  g_signal_connect(shown->area, "draw", G_CALLBACK(onDraw), shown.get());
  g_signal_connect(shown->top, "delete-event", G_CALLBACK(onDelete), shown.get());
  g_timeout_add(kPollMilliseconds, poll, shown.get());
  for (auto& c : controls)
    if (c->parent == window) place(*c, *shown);
  windows.push_back(std::move(shown));
  return *windows.back();
}

gboolean markTimeUp(gpointer data) noexcept {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void startWindows() { vxHostSetControlObserver(&observe, nullptr); }

}  // namespace vexo::desktop

using namespace vexo::desktop;

VEXO_DESKTOP_ENTRY int vexoDesktopStart() noexcept {
  if (started) return 1;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs(
        "vexo: the desktop host needs an X display, and none can be opened (is DISPLAY set?)\n",
        stderr);
    return 0;
  }
  startDialogs();
  startWindows();
  startClipboard();
  started = true;
  return 1;
}

VEXO_DESKTOP_ENTRY int vexoDesktopShowWindow(void* window, const char* title, VxWindowPaint paint,
                                             void* context) noexcept {
  int32_t width = 0, height = 0;
  if (!started || !vxHostWindowSize(window, &width, &height)) return 0;
  ShownWindow* shown = shownOf(window);
  if (!shown) shown = &newShownWindow(window, width, height);
  shown->paint = paint;
  shown->context = context;
  shown->painted = false;
  shown->open = true;
  gtk_window_set_title(GTK_WINDOW(shown->top), title ? title : "");
  gtk_widget_show_all(shown->top);
  gtk_widget_queue_draw(shown->area);
  return 1;
}

VEXO_DESKTOP_ENTRY int vexoDesktopRun(int32_t milliseconds) noexcept {
  if (!started) return 0;
  if (milliseconds < 0) {
    while (openCount() > 0) gtk_main_iteration_do(TRUE);
    return 0;
  }
  bool timeUp = false;
  g_timeout_add(static_cast<guint>(milliseconds), markTimeUp, &timeUp);
  while (!timeUp) gtk_main_iteration_do(TRUE);
  return openCount();
}
