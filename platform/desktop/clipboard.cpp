// The process's clipboard bridged to the desktop's CLIPBOARD selection.
//
// Process to desktop: when a program has changed the clipboard, the desktop
// host takes the desktop's clipboard, announcing image/png and image/bmp for
// CF_DIB and the text targets for CF_TEXT; a block is converted only when a
// desktop program asks for that target. Desktop to process: when another
// desktop program takes the clipboard, the host empties the process's and
// announces CF_DIB and CF_TEXT as the desktop offers them; a program's first
// read of one renders it from the desktop.
//
// The host empties the process's clipboard as an owner of its own, so it
// tells its own changes from the programs'.
#include <cstring>
#include <vector>

#include <vexo/clipboard.h>

#include "platform/desktop/desktop.h"

namespace vexo::desktop {
namespace {

enum Target : guint { kPng, kBmp, kText };

int identity;  // the desktop host as the process clipboard's owner
GtkClipboard* board = nullptr;
bool holdsDesktop = false;  // the desktop's clipboard is ours, serving the process's

uint32_t u32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A BMP file of a packed DIB: the file header before it, with the offset of
// the pixels past the header, the masks and the colour table. Empty when
// the DIB's header does not fit in its block.
std::vector<uint8_t> bmpOfDib(const uint8_t* dib, size_t size) {
  std::vector<uint8_t> file;
  if (size < 40 || size > UINT32_MAX - 14) return file;
  uint32_t headerSize = u32(dib);
  uint16_t bits = static_cast<uint16_t>(dib[14] | (dib[15] << 8));
  uint32_t compression = u32(dib + 16), used = u32(dib + 32);
  if (headerSize < 40 || headerSize > size || bits == 0 || bits > 32 || used > 256) return file;
  uint64_t colours = used ? used : (bits <= 8 ? (1u << bits) : 0);
  uint64_t masks = headerSize == 40 && compression == 3 ? 12 : 0;
  uint64_t pixels = uint64_t{headerSize} + masks + 4 * colours;
  if (pixels > size) return file;
  file.reserve(14 + size);
  file.push_back('B');
  file.push_back('M');
  put32(file, static_cast<uint32_t>(14 + size));
  put32(file, 0);
  put32(file, static_cast<uint32_t>(14 + pixels));
  file.insert(file.end(), dib, dib + size);
  return file;
}

// A packed 24-bit DIB, bottom row first, of a pixbuf; an alpha channel is
// laid over white. 0 when memory runs out or the image is too large.
VXHGLOBAL dibOfPixbuf(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width <= 0 || height <= 0 || channels < 3 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return nullptr;
  uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) & ~uint64_t{3};
  uint64_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  if (imageBytes > (uint64_t{1} << 31)) return nullptr;
  VXHGLOBAL block = vxGlobalAlloc(0x0042 /* movable, zeroed */, 40 + imageBytes);
  auto* dib = static_cast<uint8_t*>(vxGlobalLock(block));
  if (!dib) {
    vxGlobalFree(block);
    return nullptr;
  }
  std::vector<uint8_t> header;
  put32(header, 40);
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  put16(header, 1);
  put16(header, 24);
  put32(header, 0);
  put32(header, static_cast<uint32_t>(imageBytes));
  for (int i = 0; i < 4; ++i) put32(header, 0);
  std::memcpy(dib, header.data(), header.size());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
  for (int y = 0; y < height; ++y) {
    const guchar* from = pixels + static_cast<ptrdiff_t>(stride) * y;
    uint8_t* to = dib + 40 + rowBytes * static_cast<uint64_t>(height - 1 - y);
    for (int x = 0; x < width; ++x, from += channels, to += 3) {
      unsigned a = alpha ? from[3] : 255;
      for (int k = 0; k < 3; ++k)
        to[2 - k] = static_cast<uint8_t>((from[k] * a + 255 * (255 - a)) / 255);
    }
  }
  vxGlobalUnlock(block);
  return block;
}

VXHGLOBAL textBlock(const char* text) {
  size_t length = std::strlen(text);
  VXHGLOBAL block = vxGlobalAlloc(0x0042, length + 1);
  auto* bytes = static_cast<char*>(vxGlobalLock(block));
  if (!bytes) {
    vxGlobalFree(block);
    return nullptr;
  }
  std::memcpy(bytes, text, length + 1);
  vxGlobalUnlock(block);
  return block;
}

// ---- Desktop to process ----

// Renders an announced format from the desktop; none while the desktop's
// clipboard is the process's own (a program announced it, not the desktop).
VXHGLOBAL render(void*, unsigned int format) noexcept {
  if (holdsDesktop) return nullptr;
  if (format == VX_CF_DIB) {
    GdkPixbuf* image = gtk_clipboard_wait_for_image(board);
    if (!image) return nullptr;
    VXHGLOBAL block = dibOfPixbuf(image);
    g_object_unref(image);
    return block;
  }
  if (format == VX_CF_TEXT) {
    gchar* text = gtk_clipboard_wait_for_text(board);
    if (!text) return nullptr;
    VXHGLOBAL block = textBlock(text);
    g_free(text);
    return block;
  }
  return nullptr;
}

void announceDesktop() {
  if (holdsDesktop) return;
  bool image = gtk_clipboard_wait_is_image_available(board);
  bool text = gtk_clipboard_wait_is_text_available(board);
  // An empty desktop clipboard takes back only what the desktop announced.
  if (!image && !text && vxGetClipboardOwner() != &identity) return;
  if (!vxOpenClipboard(&identity)) return;
  vxEmptyClipboard();
  if (image) vxSetClipboardData(VX_CF_DIB, nullptr);
  if (text) vxSetClipboardData(VX_CF_TEXT, nullptr);
  vxCloseClipboard();
}

void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer) noexcept { announceDesktop(); }

// ---- Process to desktop ----

void serve(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer) noexcept {
  if (!vxOpenClipboard(&identity)) return;
  unsigned int format = target == kText ? VX_CF_TEXT : VX_CF_DIB;
  VXHGLOBAL block = vxGetClipboardData(format);
  const auto* bytes = static_cast<const uint8_t*>(vxGlobalLock(block));
  size_t size = vxGlobalSize(block);
  if (bytes && format == VX_CF_TEXT) {
    gtk_selection_data_set_text(
        selection, reinterpret_cast<const char*>(bytes),
        static_cast<gint>(strnlen(reinterpret_cast<const char*>(bytes), size)));
  } else if (bytes) {
    std::vector<uint8_t> bmp = bmpOfDib(bytes, size);
    if (target == kBmp && !bmp.empty()) {
      gtk_selection_data_set(selection, gdk_atom_intern_static_string("image/bmp"), 8, bmp.data(),
                             static_cast<gint>(bmp.size()));
    } else if (!bmp.empty()) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
      bool loaded = loader && gdk_pixbuf_loader_write(loader, bmp.data(), bmp.size(), nullptr);
      loaded = loader && gdk_pixbuf_loader_close(loader, nullptr) && loaded;
      if (GdkPixbuf* image = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
        gtk_selection_data_set_pixbuf(selection, image);
      if (loader) g_object_unref(loader);
    }
  }
  vxGlobalUnlock(block);
  vxCloseClipboard();
}

void released(GtkClipboard*, gpointer) noexcept { holdsDesktop = false; }

void onProcessChanged(void*) noexcept {
  if (vxGetClipboardOwner() == &identity) return;
  bool image = vxIsClipboardFormatAvailable(VX_CF_DIB),
       text = vxIsClipboardFormatAvailable(VX_CF_TEXT);
  if (!image && !text) {
    if (holdsDesktop) gtk_clipboard_clear(board);
    return;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (image) {
    gtk_target_list_add(list, gdk_atom_intern_static_string("image/png"), 0, kPng);
    gtk_target_list_add(list, gdk_atom_intern_static_string("image/bmp"), 0, kBmp);
  }
  if (text) gtk_target_list_add_text_targets(list, kText);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  holdsDesktop = gtk_clipboard_set_with_data(board, targets, static_cast<guint>(count), serve,
                                             released, nullptr);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

}  // namespace

void startClipboard() {
  board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  g_signal_connect(board, "owner-change", G_CALLBACK(onOwnerChange), nullptr);
  vxHostSetClipboardHandlers(&onProcessChanged, &render, nullptr);
  announceDesktop();
}

}  // namespace vexo::desktop
