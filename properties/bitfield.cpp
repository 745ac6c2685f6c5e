// BitField: up to 32 named options as the bits of a word, beside the word an
// engine understands (the OR of the translation-table entries of the set
// options); BFLexCls: a bit field of the lexical classes of text
// recognition. Names, constant names and the table are the creator's and
// must outlive the bit field.
//
// Bit numbers outside 0..31 set, clear and test nothing; fetchString gives
// null for them and for bits past the end of the names. A null name ends
// the list of options as an empty one does.
// Neither class fires notifications.
//
// The option dialog (template 103) shows the first 16 options that are
// available, each as "name (constant name)", ticked when set; OK rebuilds
// the value from the ticks with setBit, Cancel changes nothing.
//
// Its stream record: the flags word, then the u32 value; reading recomputes
// the translated word from the bit field's own table (0 without one).
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>

#include "platform/dialog.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using namespace vexo::platform;

struct BitFieldSlice {
  uint32_t translated;
  uint32_t value;
  const char* const* names;
  const char* const* constantNames;
  const uint32_t* translation;
  const char* tag;
  const char* title;
  ObjectRecord** dialogErrorSlot;
  ObjectRecord* dialogObject;
};

ClassRecord* implBitField = nullptr;
ClassRecord* implBFLexCls = nullptr;

constexpr unsigned kBitFieldDialog = 103;

const char* const kLexicalNames[] = {"Main",         "Number", "Roman Numeral", "Date",
                                     "Time",         "Money",  "ID Number",     "Telephone Number",
                                     "Terminal DOT", "Alpha",  "Small Text",    ""};
const char* const kLexicalConstantNames[] = {
    "TYBF_LEXCLS_MAINLEX",       "TYBF_LEXCLS_NUMBER",
    "TYBF_LEXCLS_ROMAN_NUMERAL", "TYBF_LEXCLS_DATE",
    "TYBF_LEXCLS_TIME",          "TYBF_LEXCLS_MONEY",
    "TYBF_LEXCLS_ID_NUMBER",     "TYBF_LEXCLS_TELEPHONE_NUMBER",
    "TYBF_LEXCLS_TERMINAL_DOT",  "TYBF_LEXCLS_ALPHA",
    "TYBF_LEXCLS_SMALL_TEXT",    ""};

bool isBit(VXWORD bit) { return bit >= 0 && bit < BITFIELD_OPTIONS; }

uint32_t maskOf(VXWORD bit) { return uint32_t{1} << bit; }

bool available(const BitFieldSlice* self, int bit) {
  return self->translation[bit] != BITFIELD_NOT_AVAILABLE;
}

void recompute(BitFieldSlice* self) {
  self->translated = 0;
  if (!self->translation) return;
  for (int j = 0; j < BITFIELD_OPTIONS; ++j)
    if ((self->value & maskOf(j)) && available(self, j)) self->translated |= self->translation[j];
}

// The option bits whose available entries hold engine bit t.
uint32_t optionsWithEngineBit(const BitFieldSlice* self, VXWORD t) {
  uint32_t options = 0;
  for (int j = 0; j < BITFIELD_OPTIONS; ++j)
    if (available(self, j) && (self->translation[j] & maskOf(t))) options |= maskOf(j);
  return options;
}

// ---- The option dialog ----

BitFieldSlice* shown = nullptr;  // the bit field whose dialog is open

// Calls `visit(option bit, check box id)` for each option the dialog shows,
// in order; answers the number of boxes used.
template <class Visit>
int walkOptions(const BitFieldSlice* self, Visit visit) {
  int box = 0;
  if (!self->names || !self->translation) return 0;
  for (int i = 0; i < VX_BFDLG_CHECKS && self->names[i] && *self->names[i]; ++i)
    if (available(self, i)) visit(i, VX_BFDLG_FIRST_CHECK + box++);
  return box;
}

void startDialog(HWND dialog, const BitFieldSlice* self) {
  if (self->title) SetWindowTextA(dialog, self->title);
  int used = walkOptions(self, [&](int bit, int box) {
    const char* constant = self->constantNames ? self->constantNames[bit] : nullptr;
    char label[256];
    if (constant)
      std::snprintf(label, sizeof label, "%s (%s)", self->names[bit], constant);
    else
      std::snprintf(label, sizeof label, "%s", self->names[bit]);
    SetDlgItemTextA(dialog, box, label);
    bool set = vxSendMeth(self->dialogErrorSlot, self->dialogObject, "testBit", bit) != 0;
    CheckDlgButton(dialog, box, set ? BST_CHECKED : BST_UNCHECKED);
  });
  for (int box = used; box < VX_BFDLG_CHECKS; ++box)
    ShowWindow(GetDlgItem(dialog, VX_BFDLG_FIRST_CHECK + box), SW_HIDE);
}

void acceptDialog(HWND dialog, BitFieldSlice* self) {
  self->value = 0;
  self->translated = 0;
  walkOptions(self, [&](int bit, int box) {
    if (IsDlgButtonChecked(dialog, box) == BST_CHECKED)
      vxSendMeth(self->dialogErrorSlot, self->dialogObject, "setBit", bit);
  });
}

INT_PTR bitFieldDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    startDialog(dialog, reinterpret_cast<const BitFieldSlice*>(lParam));
    return 1;
  }
  if (message != WM_COMMAND || !shown) return 0;
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case VX_BFDLG_OK:
    case IDOK:
      acceptDialog(dialog, shown);
      EndDialog(dialog, IDOK);
      return 1;
    case VX_BFDLG_CANCEL:
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return 1;
  }
  return 0;
}
}  // namespace

VX_METHOD(BitField, InitBitField, BitFieldSlice) {
  self->names = reinterpret_cast<const char* const*>(vxArg(args));
  self->constantNames = reinterpret_cast<const char* const*>(vxArg(args));
  self->translation = reinterpret_cast<const uint32_t*>(vxArg(args));
  self->tag = textArg(args);
  self->value = 0;
  self->translated = 0;
  return 0;
}

VX_METHOD(BitField, setBit, BitFieldSlice) {
  VXWORD bit = vxArg(args);
  if (!self->translation || !isBit(bit)) return 0;
  self->value |= maskOf(bit);
  if (available(self, static_cast<int>(bit))) self->translated |= self->translation[bit];
  return 0;
}

VX_METHOD(BitField, clearBit, BitFieldSlice) {
  VXWORD bit = vxArg(args);
  if (!self->translation || !isBit(bit)) return 0;
  self->value &= ~maskOf(bit);
  recompute(self);
  return 0;
}

VX_METHOD(BitField, testBit, BitFieldSlice) {
  VXWORD bit = vxArg(args);
  return self->translation && isBit(bit) && (self->value & maskOf(bit)) ? 1 : 0;
}

VX_METHOD(BitField, storeData, BitFieldSlice) {
  VXWORD value = vxArg(args);
  if (!self->translation) return 0;
  self->value = static_cast<uint32_t>(value);
  recompute(self);
  return 0;
}

VX_METHOD(BitField, fetchData, BitFieldSlice) { return self->value; }

VX_METHOD(BitField, fetchXlatedData, BitFieldSlice) { return self->translated; }

// Null past the end of the names: they are read no further than their end.
VX_METHOD(BitField, fetchString, BitFieldSlice) {
  VXWORD bit = vxArg(args);
  if (!self->names || !isBit(bit)) return 0;
  for (VXWORD j = 0; j < bit; ++j)
    if (!self->names[j] || !*self->names[j]) return 0;
  if (self->translation && !available(self, static_cast<int>(bit)))
    return reinterpret_cast<VXWORD>("");
  return reinterpret_cast<VXWORD>(self->names[bit]);
}

VX_METHOD(BitField, setByXlatedBit, BitFieldSlice) {
  VXWORD t = vxArg(args);
  if (!isBit(t)) return 0;
  if (!self->translation) return 1;
  self->value |= optionsWithEngineBit(self, t);
  recompute(self);
  return 1;
}

VX_METHOD(BitField, clearByXlatedBit, BitFieldSlice) {
  VXWORD t = vxArg(args);
  if (!isBit(t)) return 0;
  if (!self->translation) return 1;
  self->value &= ~optionsWithEngineBit(self, t);
  recompute(self);
  return 1;
}

VX_METHOD(BitField, testByXlatedBit, BitFieldSlice) {
  VXWORD t = vxArg(args);
  if (!isBit(t) || !self->translation) return 0;
  return (self->value & optionsWithEngineBit(self, t)) ? 1 : 0;
}

VX_METHOD(BitField, createBitFieldWindow, BitFieldSlice) {
  self->title = textArg(args);
  self->dialogErrorSlot = errorSlot;
  self->dialogObject = object;
  BitFieldSlice* outer = shown;  // one bit field's dialog may open another's
  shown = self;
  INT_PTR result = DialogBoxParamA(vxGetVEXOInstance(), kBitFieldDialog, GetActiveWindow(),
                                   bitFieldDialogProc, reinterpret_cast<LPARAM>(self));
  shown = outer;
  return result == -1 ? 0 : 1;
}

VX_METHOD(BitField, writeToStream, BitFieldSlice) {
  ObjectRecord* stream = objectArg(args);
  writeFlags(errorSlot, stream, object);
  writeInt32(errorSlot, stream, static_cast<int32_t>(self->value));
  return 0;
}

VX_METHOD(BitField, readFromStream, BitFieldSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implBitField);
  uint16_t flags;
  uint32_t value;
  if (!reader.u16(&flags) || !reader.u32(&value)) return -1;
  self->value = value;
  recompute(self);
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(bitFieldMethods, {"InitBitField", 0, 4}, {"clearBit", 0, 1},
                {"clearByXlatedBit", 0, 1}, {"createBitFieldWindow", 0, 1}, {"fetchData", 0, 0},
                {"fetchString", 0, 1}, {"fetchXlatedData", 0, 0}, {"readFromStream", 0, 1},
                {"setBit", 0, 1}, {"setByXlatedBit", 0, 1}, {"storeData", 0, 1}, {"testBit", 0, 1},
                {"testByXlatedBit", 0, 1}, {"writeToStream", 0, 1});

VX_REGISTER(BitField) {
  return vx::registerClass(&implBitField, "BitField", "Property", sizeof(BitFieldSlice),
                           &bitFieldMethods, nullptr);
}

// ---- BFLexCls ----

VX_METHOD_NODATA(BFLexCls, objInit) {
  VXWORD translation = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implBFLexCls, object, "objInit", &rest);
  vxSendMeth(errorSlot, object, "InitBitField", kLexicalNames, kLexicalConstantNames, translation,
             "BFLexCls");
  return 0;
}

VX_METHOD_TABLE(bfLexClsMethods, {"objInit", VX_METHOD_NODATA, 1});

VX_REGISTER(BFLexCls) {
  return vx::registerClass(&implBFLexCls, "BFLexCls", "BitField", 0, &bfLexClsMethods, nullptr);
}
