// The classes that live in the kernel library, parents before children.
#include <vexo/kernel.h>

namespace {
// Holds the class names as a fixed table and hands out a pointer to it, so callers need no count:
// they walk until the null entry. A new class goes after its parent and before that null; Link,
// for example, registers under PropForw and therefore stands later.
const char* const kLibraryClasses[] = {
    "Object",         "OneInstance", "Forw",     "StrTable", "BaseError",  "VEXOErr",
    "BaseCollection", "Collection",  "PriQueue", "Stream",   "FileStream", "MemStream",
    "Property",       "PropForw",    "IntProp",  "IRngProp", "RealProp",   "StrProp",
    "BoolProp",       "BlobProp",    "NoteIOProp", "UniProp",  "StrListProp", "CollectProp",
    "StrEnumProp",    "IntListProp", "RegProp",  "RegListProp", "PointProp",  "PointCollection",
    "IndBoolProp",    "IndCArrayProp", "IndInt16Prop", "IndInt32Prop", "IndStrProp",
    "BitField",       "BFLexCls",
    "ServColl",       "Baron",       "Link",     "SourceProperty", "TM",      "PM",
    "FileTO",         "CutPasTO",    "ScanTO",   "RecogTO",
    "OCXPO",          "VBXPO",
    "ClassBrowser",   "MethodBrowser", "MethBreak", "Browser", "Test",
    "Widget",         "WidgetBool",  "WidgetEdit", "WidgetList",
    "RawImage",       "SidebandData", "ImageData",
    "TiffTag",
    "WinPrinter",     "DispTM",
    nullptr};
} // namespace

// The table is static, so the pointer stays valid and the caller must not free it.
VX_API const char* const* vxLibraryClassNames(void) noexcept { return kLibraryClasses; }
