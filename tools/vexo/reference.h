// The reference of the classes' methods, as scripts/reference.sh writes it
// from the reference files beside the method tables: one record a method
// row, one a class. The records of one class are in the order of its file.
#ifndef VEXO_TOOLS_REFERENCE_H
#define VEXO_TOOLS_REFERENCE_H

#include <cstddef>
#include <cstring>

namespace vexo::reference {
struct MethodDoc {
  const char* className;
  const char* method;
  bool classMethod;
  const char* signature;  // name(type arg, [type optional]) -> result
  const char* text;       // result, errors raised, ownership; may be ""
};

struct ClassDoc {
  const char* name;
  const char* parent;  // "-" for a root class
  const char* folder;  // where its reference file is
};

extern const MethodDoc kMethodDocs[];
extern const size_t kMethodDocCount;
extern const ClassDoc kClassDocs[];
extern const size_t kClassDocCount;

// The record of a class's method row, or null when it has none.
inline const MethodDoc* findMethodDoc(const char* className, const char* method,
                                      bool classMethod) noexcept {
  for (size_t i = 0; i < kMethodDocCount; ++i) {
    const MethodDoc& doc = kMethodDocs[i];
    if (doc.classMethod == classMethod && std::strcmp(doc.className, className) == 0 &&
        std::strcmp(doc.method, method) == 0)
      return &doc;
  }
  return nullptr;
}
}  // namespace vexo::reference

#endif
