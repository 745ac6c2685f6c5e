// The clipboard: a table of (format, block) rows in the system's heap. A row
// without a block is an announced format, rendered through the host's
// handler on its first read.
#include "platform/clipboard.h"

#include <vexo/clipboard.h>

namespace vexo::platform {
namespace {

// Holds one shared board that callers work through in order: open, empty, set, close. Emptying
// makes the opener the owner, and setting is refused unless the current opener is that owner.
// Emptying and setting raise a changed flag, which closing turns into one call to the host however
// many formats were set. Reading needs the clipboard open too, while asking whether a format is
// there or who the owner is does not.
struct Row {
  UINT format;
  HGLOBAL data;  // owned; 0 while only announced
};

struct Clipboard {
  Row* rows;
  size_t count;
  bool open;
  // Kept apart from `owner` because null is a valid opener: OpenClipboard(nullptr) and then
  // EmptyClipboard leave a null owner that may still set data.
  bool owned;  // someone has emptied it: `owner` is its owner
  bool changed;
  HWND opener;
  HWND owner;
  VxClipboardChanged onChanged;
  VxClipboardRender render;
  void* context;
};

Clipboard board{};

Row* rowOf(UINT format) {
  for (size_t i = 0; i < board.count; ++i)
    if (board.rows[i].format == format) return &board.rows[i];
  return nullptr;
}

bool isOpen() {
  if (!board.open) SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return board.open;
}

}  // namespace

BOOL OpenClipboard(HWND owner) noexcept {
  if (board.open && board.opener != owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // A repeated open by the same opener keeps the flag, so changes already made are still reported
  // at the close.
  if (!board.open) board.changed = false;
  board.open = true;
  board.opener = owner;
  return 1;
}

// The host hears of a change once the clipboard is closed, when its handler
// may read it back.
BOOL CloseClipboard() noexcept {
  if (!isOpen()) return 0;
  // Closed before the handler runs, since the handler may open under another owner, which would be
  // refused while this one still had it open.
  board.open = false;
  board.opener = nullptr;
  if (board.changed && board.onChanged) {
    board.changed = false;
    board.onChanged(board.context);
  }
  return 1;
}

BOOL EmptyClipboard() noexcept {
  if (!isOpen()) return 0;
  for (size_t i = 0; i < board.count; ++i) GlobalFree(board.rows[i].data);
  memFree(board.rows);
  board.rows = nullptr;
  board.count = 0;
  board.owned = true;
  board.owner = board.opener;
  board.changed = true;
  return 1;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data) noexcept {
  if (!isOpen()) return nullptr;
  if (!board.owned || board.owner != board.opener) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  Row* row = rowOf(format);
  if (!row) {
    auto* grown = static_cast<Row*>(memRealloc(board.rows, (board.count + 1) * sizeof(Row)));
    // The old rows and count still stand here, and `data` stays with the caller.
    if (!grown) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    board.rows = grown;
    row = &board.rows[board.count++];
    *row = Row{format, nullptr};
  }
  // Setting the block a row already holds must not free it.
  if (row->data != data) GlobalFree(row->data);
  row->data = data;
  board.changed = true;
  return data;
}

HGLOBAL GetClipboardData(UINT format) noexcept {
  if (!isOpen()) return nullptr;
  Row* row = rowOf(format);
  if (!row) return nullptr;
  // The rendered block stays in the row for later reads. A null result leaves the format merely
  // announced, so the next read asks the host again.
  if (!row->data && board.render) row->data = board.render(board.context, format);
  return row->data;
}

BOOL IsClipboardFormatAvailable(UINT format) noexcept { return rowOf(format) != nullptr; }

HWND GetClipboardOwner() noexcept { return board.owned ? board.owner : nullptr; }

}  // namespace vexo::platform

namespace pf = vexo::platform;

VX_API int vxOpenClipboard(void* owner) noexcept { return pf::OpenClipboard(owner); }
VX_API int vxCloseClipboard(void) noexcept { return pf::CloseClipboard(); }
VX_API int vxEmptyClipboard(void) noexcept { return pf::EmptyClipboard(); }
VX_API VXHGLOBAL vxSetClipboardData(unsigned int format, VXHGLOBAL data) noexcept {
  return pf::SetClipboardData(format, data);
}
VX_API VXHGLOBAL vxGetClipboardData(unsigned int format) noexcept {
  return pf::GetClipboardData(format);
}
VX_API int vxIsClipboardFormatAvailable(unsigned int format) noexcept {
  return pf::IsClipboardFormatAvailable(format);
}
VX_API void* vxGetClipboardOwner(void) noexcept { return pf::GetClipboardOwner(); }
VX_API void vxHostSetClipboardHandlers(VxClipboardChanged changed, VxClipboardRender render,
                                       void* context) noexcept {
  pf::board.onChanged = changed;
  pf::board.render = render;
  pf::board.context = context;
}
