// Message boxes as GTK message dialogs, and dialog boxes as GTK windows laid
// out from their templates. The in-memory dialog stays the truth: a click is
// a vxDialogPress, and after each press every widget is set again from the
// dialog, so what the procedure changed (texts, ticks, enabled and shown
// controls, the caption) is what the user sees.
#include <memory>
#include <vector>

#include <vexo/host.h>

#include "platform/desktop/desktop.h"

namespace vexo::desktop {
namespace {

// Pixels per dialog unit: room for GTK's font at the template's layout.
constexpr int kPixelsPerUnit = 2;

// One per template control. Its address is the data of the "clicked" signal, so it lives on the
// heap and stays put while the vector of items grows.
struct Item {
  int id;
  int kind;
  GtkWidget* widget;
  struct Shown* shown;
};

// One dialog on screen. It sits on the stack of showDialog, and the signal handlers hold pointers
// to it and its items, so the window must be destroyed before it goes out of scope.
struct Shown {
  VxDialog* dialog;
  GtkWidget* window;
  std::vector<std::unique_ptr<Item>> items;
  // Setting a tick from code emits "clicked" as a user's click does. While this is true onClicked
  // ignores it; otherwise refresh would press the check box and flip it back.
  bool syncing;
  // Set with the first gtk_main_quit, so a later press on the ended dialog cannot quit a loop that
  // belongs to someone else.
  bool done;
};

// An edit's outer widget is the scrolled window that widgetFor built; the text view is its direct
// child.
void setTextView(GtkWidget* scrolled, const char* text) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(scrolled));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
}

// Every widget from the dialog's controls.
void refresh(Shown& shown) {
  shown.syncing = true;
  gtk_window_set_title(GTK_WINDOW(shown.window), vxDialogCaption(shown.dialog));
  for (const auto& item : shown.items) {
    const char* text = vxDialogItemText(shown.dialog, item->id);
    switch (item->kind) {
      case VX_DLG_BUTTON:
      case VX_DLG_DEFBUTTON:
      case VX_DLG_CHECKBOX:
        gtk_button_set_label(GTK_BUTTON(item->widget), mnemonicText(text).c_str());
        break;
      case VX_DLG_EDIT:
        setTextView(item->widget, text);
        break;
      default:
        gtk_label_set_text(GTK_LABEL(item->widget), text);
        break;
    }
    if (item->kind == VX_DLG_CHECKBOX)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item->widget),
                                   vxDialogItemChecked(shown.dialog, item->id) == 1);
    // The queries answer 1, 0 or -1 for an unknown id, so comparing with 1 treats unknown as off.
    gtk_widget_set_sensitive(item->widget, vxDialogItemEnabled(shown.dialog, item->id) == 1);
    gtk_widget_set_visible(item->widget, vxDialogItemVisible(shown.dialog, item->id) == 1);
  }
  shown.syncing = false;
}

// The procedure runs inside vxDialogPress and may open a further dialog, whose own main loop has
// returned by the time the end is checked here. The quit therefore reaches this dialog's loop. A
// refused press still refreshes, which puts back a tick GTK has already changed.
void press(Shown& shown, int id) {
  vxDialogPress(shown.dialog, id);
  if (vxDialogEnded(shown.dialog)) {
    if (!shown.done) gtk_main_quit();
    shown.done = true;
  } else {
    refresh(shown);
  }
}

void onClicked(GtkButton*, gpointer data) noexcept {
  auto* item = static_cast<Item*>(data);
  if (!item->shown->syncing) press(*item->shown, item->id);
}

// Closing the window, like Escape, is Cancel; a dialog that takes no Cancel
// stays open.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  // TRUE keeps GTK from destroying the window itself; showDialog does that once its loop is over.
  press(*static_cast<Shown*>(data), VX_IDCANCEL);
  return TRUE;
}

// FALSE hands other keys on to GTK, which needs them for focus, mnemonics and the default button.
gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  press(*static_cast<Shown*>(data), VX_IDCANCEL);
  return TRUE;
}

// Widgets start out empty; refresh fills in texts and states by the same kinds, so a new kind
// needs a case in both.
GtkWidget* widgetFor(int kind) {
  switch (kind) {
    case VX_DLG_BUTTON:
    case VX_DLG_DEFBUTTON:
      return gtk_button_new_with_mnemonic("");
    case VX_DLG_CHECKBOX:
      return gtk_check_button_new_with_mnemonic("");
    case VX_DLG_EDIT: {
      GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
      GtkWidget* view = gtk_text_view_new();
      // Read-only, since nothing here carries typed text back to the dialog.
      gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
      gtk_container_add(GTK_CONTAINER(scrolled), view);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
      return scrolled;
    }
    default: {
      GtkWidget* label = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_label_set_selectable(GTK_LABEL(label), kind == VX_DLG_TEXT);
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      return label;
    }
  }
}

// Blocks in a nested main loop until press sees the dialog ended, which is what the caller, run in
// platform/dialog.cpp, expects of a handler.
void showDialog(void*, VxDialog* dialog) noexcept {
  Shown shown{dialog, gtk_window_new(GTK_WINDOW_TOPLEVEL), {}, false, false};
  int32_t width = 0, height = 0;
  vxDialogSize(dialog, &width, &height);
  GtkWidget* fixed = gtk_fixed_new();
  // Template sizes are in dialog units: 200 by 100 becomes 400 by 200 pixels.
  gtk_widget_set_size_request(fixed, width * kPixelsPerUnit, height * kPixelsPerUnit);
  gtk_container_add(GTK_CONTAINER(shown.window), fixed);
  gtk_window_set_modal(GTK_WINDOW(shown.window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(shown.window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(shown.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  for (int i = 0, count = vxDialogItemCount(dialog); i < count; ++i) {
    int id = vxDialogItemId(dialog, i);
    int kind = vxDialogItemKind(dialog, id);
    int32_t x = 0, y = 0, w = 0, h = 0;
    vxDialogItemRect(dialog, id, &x, &y, &w, &h);
    // The signal below takes the raw pointer before the item moves into the vector; only the
    // unique_ptr moves, not the Item.
    auto item = std::make_unique<Item>(Item{id, kind, widgetFor(kind), &shown});
    gtk_widget_set_size_request(item->widget, w * kPixelsPerUnit, h * kPixelsPerUnit);
    gtk_fixed_put(GTK_FIXED(fixed), item->widget, x * kPixelsPerUnit, y * kPixelsPerUnit);
    if (kind == VX_DLG_BUTTON || kind == VX_DLG_DEFBUTTON || kind == VX_DLG_CHECKBOX)
      g_signal_connect(item->widget, "clicked", G_CALLBACK(onClicked), item.get());
    if (kind == VX_DLG_DEFBUTTON) {
      // GTK accepts a widget as the window's default only if it can be one, so this comes first.
      gtk_widget_set_can_default(item->widget, TRUE);
      gtk_window_set_default(GTK_WINDOW(shown.window), item->widget);
    }
    shown.items.push_back(std::move(item));
  }
  g_signal_connect(shown.window, "delete-event", G_CALLBACK(onDelete), &shown);
  g_signal_connect(shown.window, "key-press-event", G_CALLBACK(onKey), &shown);
  // Showing everything has to precede refresh, which then hides the controls the dialog keeps
  // invisible. For the same reason the window itself gets a plain show afterwards.
  gtk_widget_show_all(fixed);
  refresh(shown);
  gtk_widget_show(shown.window);
  for (const auto& item : shown.items)
    if (item->kind == VX_DLG_DEFBUTTON && gtk_widget_get_visible(item->widget))
      gtk_widget_grab_focus(item->widget);
  if (!vxDialogEnded(dialog)) gtk_main();
  gtk_widget_destroy(shown.window);
}

// ---- Message boxes ----

struct Button {
  const char* label;
  int answer;
};

// The buttons of a message box type, in order.
std::vector<Button> buttonsOf(unsigned int style) {
  const Button ok{"_OK", VX_IDOK}, cancel{"_Cancel", VX_IDCANCEL}, abort{"_Abort", VX_IDABORT},
      retry{"_Retry", VX_IDRETRY}, ignore{"_Ignore", VX_IDIGNORE}, yes{"_Yes", VX_IDYES},
      no{"_No", VX_IDNO};
  // Only the type bits count here; icon and default button share the same word. An unknown type
  // gets OK alone.
  switch (style & VX_MB_TYPEMASK) {
    case VX_MB_OKCANCEL:
      return {ok, cancel};
    case VX_MB_ABORTRETRYIGNORE:
      return {abort, retry, ignore};
    case VX_MB_YESNOCANCEL:
      return {yes, no, cancel};
    case VX_MB_YESNO:
      return {yes, no};
    case VX_MB_RETRYCANCEL:
      return {retry, cancel};
    default:
      return {ok};
  }
}

GtkMessageType messageTypeOf(unsigned int style) {
  switch (style & 0xF0) {
    case VX_MB_ICONERROR:
      return GTK_MESSAGE_ERROR;
    case VX_MB_ICONQUESTION:
      return GTK_MESSAGE_QUESTION;
    case VX_MB_ICONWARNING:
      return GTK_MESSAGE_WARNING;
    case VX_MB_ICONINFORMATION:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

// Closing the box answers Cancel where there is one, OK for a box of OK
// alone; a box without either cannot be closed, only answered.
int closeAnswer(const std::vector<Button>& buttons) {
  for (const Button& b : buttons)
    if (b.answer == VX_IDCANCEL) return VX_IDCANCEL;
  // 0 stands for no answer. Yes/No has two buttons and no Cancel, so it gives 0, and
  // showMessageBox keeps asking.
  return buttons.size() == 1 ? VX_IDOK : 0;
}

// Each button's answer code doubles as its GTK response. Answers are taken as positive, because
// GTK's own responses, such as that for closing the window, are negative.
int showMessageBox(void*, void*, const char* text, const char* caption,
                   unsigned int style) noexcept {
  // The text goes through "%s" so that a percent sign in it is shown as it is.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageTypeOf(style),
                                          GTK_BUTTONS_NONE, "%s", text ? text : "");
  gtk_window_set_title(GTK_WINDOW(box), caption ? caption : "");
  std::vector<Button> buttons = buttonsOf(style);
  for (const Button& b : buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.answer);
  gtk_dialog_set_default_response(GTK_DIALOG(box), vxHostDefaultAnswer(style));
  int onClose = closeAnswer(buttons);
  gtk_window_set_deletable(GTK_WINDOW(box), onClose != 0);
  int answer = 0;
  // Escape can still end a run when the close button is gone; with onClose 0 the box simply runs
  // again.
  while (answer == 0) {
    int response = gtk_dialog_run(GTK_DIALOG(box));
    answer = response > 0 ? response : onClose;
  }
  gtk_widget_destroy(box);
  return answer;
}

}  // namespace

// For example, "&Save_as && go" becomes "_Save__as & go": a single '&' marks the mnemonic, a
// doubled one is a literal '&', and '_' is doubled because GTK would take it for a mark. Null
// gives an empty string.
std::string mnemonicText(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '&' && p[1] == '&') {
      out += '&';
      ++p;
    } else if (*p == '&') {
      out += '_';
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

// Neither handler needs a context, as each call keeps its state on its own stack.
void startDialogs() {
  vxHostSetMessageBoxHandler(&showMessageBox, nullptr);
  vxHostSetDialogHandler(&showDialog, nullptr);
}

}  // namespace vexo::desktop
