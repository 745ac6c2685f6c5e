// In-memory dialogs: a dialog procedure runs against controls addressed by
// id, and the host's handler plays the user.
#include "platform/dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/resources.h"

namespace vexo::platform {
namespace {
// The order matters: vxDialogItemKind uses the value as an index into its table. A new kind also
// needs a word in kindOf.
enum class Kind { Button, DefaultButton, Label, Text, Edit, CheckBox };

// The address of a control inside its dialog is the item handle that GetDlgItem gives out, so
// controls must not move while the dialog is open. Positions and sizes stay in template units.
struct Control {
  int id;
  Kind kind;
  int x, y, width, height;
  char* text;  // owned, never null
  bool enabled;
  bool visible;
  bool checked;
};

// A template with more controls than this is refused as a whole, not cut short.
constexpr int kMaxControls = 64;
// Counts the terminating zero, so a template text holds at most 4095 characters. Texts set later
// by the procedure are not bound by it.
constexpr size_t kMaxText = 4096;
}  // namespace
}  // namespace vexo::platform

// Allocated zeroed by buildDialog and released by freeDialog, together with the caption and
// control texts it owns. Its address is the dialog's handle.
struct VxDialog {
  char* caption;
  int width, height;
  vexo::platform::Control controls[vexo::platform::kMaxControls];
  int controlCount;
  vexo::platform::DLGPROC proc;
  bool ended;
  vexo::platform::INT_PTR result;
  VxDialog* outer;  // the dialog open before this one
};

namespace vexo::platform {
namespace {
// Null means that no host is there to play the user; run then cancels the dialog.
VxDialogHandler dialogHandler = nullptr;
void* dialogContext = nullptr;
VxHelpHandler helpHandler = nullptr;
void* helpContext = nullptr;
// Handles are looked up on this list, so one works only while its dialog is between the start and
// the end of run.
VxDialog* openDialogs = nullptr;  // innermost first

// ---- Template parsing: every read is bounded by the template's size ----
struct Cursor {
  // The next unread character. The text need not end in a zero, so p is compared with end before
  // each read.
  const char* p;
  const char* end;
  bool atLineEnd() const { return p >= end || *p == '\n' || *p == '\r'; }
  void skipBlanks() {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  }
  // Stops just past the line feed, which also swallows the '\r' of a "\r\n" ending.
  void nextLine() {
    while (p < end && *p != '\n') ++p;
    if (p < end) ++p;
  }
  // Fails on an empty word and on one that does not fit with its zero: a buffer of 16 takes 15
  // characters. After a word that is too long, out is not terminated and must not be read.
  bool word(char* out, size_t size) {
    skipBlanks();
    size_t n = 0;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != 0) {
      if (n + 1 >= size) return false;
      out[n++] = *p++;
    }
    out[n] = 0;
    return n > 0;
  }
  bool number(int& value) {
    char digits[16];
    if (!word(digits, sizeof digits)) return false;
    char* stop = nullptr;
    long parsed = std::strtol(digits, &stop, 10);
    // The whole word has to be a number in the signed 16-bit range: "40" passes, "12x" and "40000"
    // do not. A refused word leaves value as it was.
    if (*stop || parsed < -32768 || parsed > 32767) return false;
    value = static_cast<int>(parsed);
    return true;
  }
  // Reads a text in double quotes on one line. A backslash escapes a quote, a backslash or n for a
  // line feed; before another character it stays in the text. A missing closing quote or a text
  // too long for out fails.
  bool quoted(char* out, size_t size) {
    skipBlanks();
    if (p >= end || *p != '"') return false;
    ++p;
    size_t n = 0;
    while (p < end && *p != '"' && *p != '\n') {
      char c = *p++;
      if (c == '\\' && p < end && (*p == '"' || *p == '\\' || *p == 'n')) {
        c = *p == 'n' ? '\n' : *p;
        ++p;
      }
      if (n + 1 >= size) return false;
      out[n++] = c;
    }
    if (p >= end || *p != '"') return false;
    ++p;
    out[n] = 0;
    return true;
  }
};

// Words must match in full and in upper case; kind is left unset when none does.
bool kindOf(const char* word, Kind& kind) {
  static const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"BUTTON", Kind::Button}, {"DEFBUTTON", Kind::DefaultButton},
               {"LABEL", Kind::Label},   {"TEXT", Kind::Text},
               {"EDIT", Kind::Edit},     {"CHECKBOX", Kind::CheckBox}};
  for (const auto& k : kinds)
    if (std::strcmp(word, k.name) == 0) {
      kind = k.kind;
      return true;
    }
  return false;
}

// Also fit for a half-built dialog: controlCount covers only controls whose text has been
// allocated.
void freeDialog(VxDialog* dialog) {
  if (!dialog) return;
  for (int i = 0; i < dialog->controlCount; ++i) memFree(dialog->controls[i].text);
  memFree(dialog->caption);
  memFree(dialog);
}

// Null when the template is malformed or memory runs out.
VxDialog* buildDialog(const char* text, size_t size) {
  if (!text) return nullptr;
  auto* dialog = static_cast<VxDialog*>(memAllocZero(sizeof(VxDialog)));
  char* buffer = static_cast<char*>(memAlloc(kMaxText));
  if (!dialog || !buffer) {
    memFree(buffer);
    freeDialog(dialog);
    return nullptr;
  }
  // One line per pass; blank lines and lines starting with ';' are skipped. The first other line
  // is the header: DIALOG, width, height, caption, font, points. Each later line is a control,
  // such as BUTTON 1 10 20 50 14 "OK", which has id 1, position 10, 20 and size 50 by 14.
  Cursor cursor{text, text + size};
  bool haveHeader = false, ok = true;
  while (ok && cursor.p < cursor.end) {
    cursor.skipBlanks();
    if (cursor.atLineEnd() || *cursor.p == ';') {
      cursor.nextLine();
      continue;
    }
    char word[16];
    ok = cursor.word(word, sizeof word);
    if (ok && !haveHeader) {
      char font[64];
      int points = 0;
      // Font and point size must be present and well formed, but they are not kept.
      ok = std::strcmp(word, "DIALOG") == 0 && cursor.number(dialog->width) &&
           cursor.number(dialog->height) && cursor.quoted(buffer, kMaxText) &&
           cursor.quoted(font, sizeof font) && cursor.number(points) &&
           (dialog->caption = memStrdup(buffer)) != nullptr;
      haveHeader = ok;
    } else if (ok) {
      Kind kind;
      Control control{};
      ok = dialog->controlCount < kMaxControls && kindOf(word, kind) && cursor.number(control.id) &&
           cursor.number(control.x) && cursor.number(control.y) && cursor.number(control.width) &&
           cursor.number(control.height) && cursor.quoted(buffer, kMaxText);
      if (ok) {
        char flag[16];
        control.kind = kind;
        // The trailing flag is optional. With no word there, or a word other than DISABLED, the
        // control is enabled.
        control.enabled = !(cursor.word(flag, sizeof flag) && std::strcmp(flag, "DISABLED") == 0);
        control.visible = true;
        control.text = memStrdup(buffer);
        ok = control.text != nullptr;
        // The copy in the array takes over the text. Counting it only now keeps freeDialog from
        // meeting a control without one.
        if (ok) dialog->controls[dialog->controlCount++] = control;
      }
    }
    cursor.nextLine();
  }
  memFree(buffer);
  // A template of nothing but blanks and comments parses without an error, yet has no header and
  // is refused here.
  if (!ok || !haveHeader) {
    freeDialog(dialog);
    return nullptr;
  }
  return dialog;
}

// The handle is only compared, not followed, so an item's handle or one of no open dialog gives
// null.
VxDialog* openDialog(HWND handle) {
  for (VxDialog* d = openDialogs; d; d = d->outer)
    if (d == handle) return d;
  return nullptr;
}

// The first control wins when ids repeat. A null dialog is accepted, so callers can pass the
// result of openDialog straight in.
Control* controlOf(const VxDialog* dialog, int id) {
  if (!dialog) return nullptr;
  for (int i = 0; i < dialog->controlCount; ++i)
    if (dialog->controls[i].id == id) return const_cast<Control*>(&dialog->controls[i]);
  return nullptr;
}

// An item handle is a pointer into an open dialog's controls.
Control* itemOf(HWND item) {
  for (VxDialog* d = openDialogs; d; d = d->outer)
    for (int i = 0; i < d->controlCount; ++i)
      if (&d->controls[i] == item) return &d->controls[i];
  return nullptr;
}

// IDOK may name no control at all; vxDialogPress then refuses it and run goes on to cancel.
int defaultButton(const VxDialog* dialog) {
  for (int i = 0; i < dialog->controlCount; ++i)
    if (dialog->controls[i].kind == Kind::DefaultButton) return dialog->controls[i].id;
  return IDOK;
}

INT_PTR run(VxDialog* dialog, DLGPROC proc, LPARAM param) {
  // The dialog has to be on the list before WM_INITDIALOG, since the procedure's calls find it
  // there by its handle. A procedure may even end the dialog in that message; the host is then not
  // asked.
  dialog->proc = proc;
  dialog->outer = openDialogs;
  openDialogs = dialog;
  if (proc) proc(dialog, WM_INITDIALOG, 0, param);
  // A host that has answered closes a dialog it left open with the default
  // button. With no host nobody was asked, so the dialog is cancelled: no
  // caller may take that for a choice the user confirmed.
  if (!dialog->ended && dialogHandler) {
    dialogHandler(dialogContext, dialog);
    if (!dialog->ended) vxDialogPress(dialog, defaultButton(dialog));
  }
  if (!dialog->ended) vxDialogPress(dialog, IDCANCEL);
  // Reached when the procedure ignores Cancel or there is none. It guarantees an ended dialog,
  // with IDCANCEL as the result.
  if (!dialog->ended) EndDialog(dialog, IDCANCEL);
  // Taken before freeDialog releases the dialog. Dialogs opened from the procedure have left the
  // list by now, so this one is its head again.
  INT_PTR result = dialog->result;
  openDialogs = dialog->outer;
  freeDialog(dialog);
  return result;
}
}  // namespace

INT_PTR DialogBoxParamA(HMODULE module, unsigned id, HWND owner, DLGPROC proc,
                        LPARAM param) noexcept {
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  // -1 tells a dialog that could not be opened from the result of one that ran; dialogBoxFromText
  // returns it for a bad template too.
  if (!text) return -1;
  return dialogBoxFromText(text, SizeofResource(module, resource), owner, proc, param);
}

INT_PTR dialogBoxFromText(const char* text, size_t size, HWND, DLGPROC proc,
                          LPARAM param) noexcept {
  VxDialog* dialog = buildDialog(text, size);
  return dialog ? run(dialog, proc, param) : -1;
}

// Only marks the dialog. It stays allocated and its handles keep working until run takes it off
// the list, so the procedure may go on after this call. A second call replaces the result.
BOOL EndDialog(HWND handle, INT_PTR result) noexcept {
  VxDialog* dialog = openDialog(handle);
  if (!dialog) return 0;
  dialog->ended = true;
  dialog->result = result;
  return 1;
}

HWND GetDlgItem(HWND handle, int id) noexcept { return controlOf(openDialog(handle), id); }

BOOL SetDlgItemTextA(HWND handle, int id, const char* text) noexcept {
  Control* control = controlOf(openDialog(handle), id);
  if (!control) return 0;
  // Copied before the old text is freed: text may point into it, and a failed copy leaves the
  // control unchanged.
  char* copy = memStrdup(text ? text : "");
  if (!copy) return 0;
  memFree(control->text);
  control->text = copy;
  return 1;
}

// Cuts the text to fit and returns the length copied: "Hello" with size 4 gives "Hel" and 3. For
// an unknown id the buffer is still emptied.
UINT GetDlgItemTextA(HWND handle, int id, char* buffer, int size) noexcept {
  Control* control = controlOf(openDialog(handle), id);
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!control) return 0;
  size_t length = std::strlen(control->text);
  if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, control->text, length);
  buffer[length] = 0;
  return static_cast<UINT>(length);
}

// The answer is whether the item was disabled before, not whether the call worked; an unknown item
// also gives 0.
BOOL EnableWindow(HWND item, BOOL enable) noexcept {
  Control* control = itemOf(item);
  if (!control) return 0;
  bool wasDisabled = !control->enabled;
  control->enabled = enable != 0;
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND item) noexcept {
  Control* control = itemOf(item);
  return control && control->enabled;
}

// Sets the caption of an open dialog. Item handles are not looked up here and return 0.
BOOL SetWindowTextA(HWND handle, const char* text) noexcept {
  VxDialog* dialog = openDialog(handle);
  char* copy = dialog ? memStrdup(text ? text : "") : nullptr;
  if (!copy) return 0;
  memFree(dialog->caption);
  dialog->caption = copy;
  return 1;
}

BOOL CheckDlgButton(HWND handle, int id, UINT check) noexcept {
  Control* control = controlOf(openDialog(handle), id);
  if (!control || control->kind != Kind::CheckBox) return 0;
  // A value other than BST_CHECKED clears the tick. The procedure is not told, unlike with a
  // press.
  control->checked = check == BST_CHECKED;
  return 1;
}

UINT IsDlgButtonChecked(HWND handle, int id) noexcept {
  Control* control = controlOf(openDialog(handle), id);
  return control && control->checked ? BST_CHECKED : BST_UNCHECKED;
}

// Each command but SW_HIDE shows the item. As with EnableWindow, the return value is the earlier
// state.
BOOL ShowWindow(HWND item, int command) noexcept {
  Control* control = itemOf(item);
  if (!control) return 0;
  bool wasVisible = control->visible;
  control->visible = command != SW_HIDE;
  return wasVisible;
}

BOOL IsWindowVisible(HWND item) noexcept {
  Control* control = itemOf(item);
  return control && control->visible;
}

// Returns 0 when no help handler is set, so the caller can tell that no help was shown.
BOOL WinHelpA(HWND, const char* helpFile, UINT command, uintptr_t data) noexcept {
  if (!helpHandler) return 0;
  return helpHandler(helpContext, helpFile ? helpFile : "", command, data) ? 1 : 0;
}

}  // namespace vexo::platform

using namespace vexo::platform;

// Removing the handler drops its context as well, so a stale pointer is not handed out by
// vxHostGetDialogHandler.
VX_API void vxHostSetDialogHandler(VxDialogHandler handler, void* context) noexcept {
  dialogHandler = handler;
  dialogContext = handler ? context : nullptr;
}

VX_API VxDialogHandler vxHostGetDialogHandler(void** context) noexcept {
  if (context) *context = dialogContext;
  return dialogHandler;
}

VX_API void vxHostSetHelpHandler(VxHelpHandler handler, void* context) noexcept {
  helpHandler = handler;
  helpContext = handler ? context : nullptr;
}

// The pointer belongs to the dialog and lasts until SetWindowTextA replaces the caption or the
// dialog is freed. Item texts follow the same rule with SetDlgItemTextA.
VX_API const char* vxDialogCaption(const VxDialog* dialog) noexcept {
  return dialog && dialog->caption ? dialog->caption : "";
}

VX_API const char* vxDialogItemText(const VxDialog* dialog, int id) noexcept {
  Control* control = controlOf(dialog, id);
  return control ? control->text : "";
}

// -1 sets an unknown id apart from a disabled control, which is 0.
VX_API int vxDialogItemEnabled(const VxDialog* dialog, int id) noexcept {
  Control* control = controlOf(dialog, id);
  return control ? (control->enabled ? 1 : 0) : -1;
}

// Returns 1 when the procedure was called, which does not mean that the dialog ended; ask
// vxDialogEnded for that. Disabled or hidden controls, and kinds that take no click, are refused
// with 0.
VX_API int vxDialogPress(VxDialog* dialog, int id) noexcept {
  if (!dialog || dialog->ended) return 0;
  Control* control = controlOf(dialog, id);
  // Cancel (id 2) is the Escape key and needs no button of its own.
  bool pressable = control
                       ? (control->enabled && control->visible &&
                          (control->kind == Kind::Button || control->kind == Kind::DefaultButton ||
                           control->kind == Kind::CheckBox))
                       : id == IDCANCEL;
  if (!pressable || !dialog->proc) return 0;
  // The tick flips before the procedure runs, so IsDlgButtonChecked already reports the new state
  // in WM_COMMAND.
  if (control && control->kind == Kind::CheckBox) control->checked = !control->checked;
  dialog->proc(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
  return 1;
}

VX_API int vxDialogItemChecked(const VxDialog* dialog, int id) noexcept {
  Control* control = controlOf(dialog, id);
  return control ? (control->checked ? 1 : 0) : -1;
}

VX_API int vxDialogItemVisible(const VxDialog* dialog, int id) noexcept {
  Control* control = controlOf(dialog, id);
  return control ? (control->visible ? 1 : 0) : -1;
}

VX_API int vxDialogEnded(const VxDialog* dialog) noexcept { return dialog && dialog->ended; }

VX_API int vxDialogItemCount(const VxDialog* dialog) noexcept {
  return dialog ? dialog->controlCount : 0;
}

VX_API int vxDialogItemId(const VxDialog* dialog, int index) noexcept {
  // An index out of range gives 0.
  return dialog && index >= 0 && index < dialog->controlCount ? dialog->controls[index].id : 0;
}

VX_API int vxDialogItemKind(const VxDialog* dialog, int id) noexcept {
  // Listed in the order of Kind, whose value is the index.
  static const int kinds[] = {VX_DLG_BUTTON, VX_DLG_DEFBUTTON, VX_DLG_LABEL,
                              VX_DLG_TEXT,   VX_DLG_EDIT,      VX_DLG_CHECKBOX};
  Control* control = controlOf(dialog, id);
  return control ? kinds[static_cast<int>(control->kind)] : 0;
}

// Values are in template units, unscaled. Null pointers are skipped, and an unknown id leaves all
// outputs untouched.
VX_API int vxDialogItemRect(const VxDialog* dialog, int id, int32_t* x, int32_t* y, int32_t* width,
                            int32_t* height) noexcept {
  Control* control = controlOf(dialog, id);
  if (!control) return 0;
  if (x) *x = control->x;
  if (y) *y = control->y;
  if (width) *width = control->width;
  if (height) *height = control->height;
  return 1;
}

VX_API int vxDialogSize(const VxDialog* dialog, int32_t* width, int32_t* height) noexcept {
  if (!dialog) return 0;
  if (width) *width = dialog->width;
  if (height) *height = dialog->height;
  return 1;
}
