// libxml2 opened when the process first reads XML (internal/xml_calls.h).
#include "internal/xml_calls.h"

#include <dlfcn.h>

#include "system_library.h"

namespace qvplat {
namespace {

constexpr const char* kXmlLibrary = "libxml2.so.2";

struct XmlLoaded {
  XmlCalls calls;
  bool ok = false;
  std::string failure;  // why not, naming the library
};

XmlLoaded LoadXml() {
  XmlLoaded l;
  void* library = OpenSystemLibrary(kXmlLibrary, &l.failure);
  if (!library) return l;
#define QV_XML_RESOLVE(name) \
  if (!ResolveCall(library, kXmlLibrary, #name, &l.calls.name, &l.failure)) return l;
  QV_XML_CALLS(QV_XML_RESOLVE)
#undef QV_XML_RESOLVE
  l.calls.freeHook = static_cast<xmlFreeFunc*>(dlsym(library, "xmlFree"));
  auto init = reinterpret_cast<void (*)()>(dlsym(library, "xmlInitParser"));
  if (!l.calls.freeHook || !init) {
    l.failure = std::string(kXmlLibrary) + " has no xmlFree or xmlInitParser";
    return l;
  }
  // Once, before any thread parses: libxml2's global tables are not made
  // safely by two first calls at once.
  init();
  l.ok = true;
  return l;
}

const XmlLoaded& XmlLibrary() {
  static const XmlLoaded loaded = LoadXml();
  return loaded;
}

}  // namespace

const XmlCalls* OpenXml(std::string* why) {
  const XmlLoaded& l = XmlLibrary();
  if (l.ok) return &l.calls;
  if (why) *why = l.failure;
  return nullptr;
}

const XmlCalls& Xml() { return XmlLibrary().calls; }

}  // namespace qvplat
