// libxml2's calls, opened on first use: libxml2 brings ICU (its code and a
// 30 MB data library), liblzma and zlib into the process that loads it, and
// most processes of the suite (a print, a tool) never read an XML document or
// a manifest, so they do not map and bind them at their start. The kernel's
// manifests, ole's DOM documents and its HTML link reader are compiled against libxml2's
// declarations only and call through this table.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

namespace qvplat {

#define QV_XML_CALLS(X)          \
  X(htmlReadMemory)              \
  X(xmlBufferContent)            \
  X(xmlBufferCreate)             \
  X(xmlBufferFree)               \
  X(xmlCtxtReadMemory)           \
  X(xmlDocDumpFormatMemoryEnc)   \
  X(xmlDocGetRootElement)        \
  X(xmlDocSetRootElement)        \
  X(xmlFreeDoc)                  \
  X(xmlFreeNode)                 \
  X(xmlFreeParserCtxt)           \
  X(xmlGetProp)                  \
  X(xmlNewDoc)                   \
  X(xmlNewDocNode)               \
  X(xmlNewParserCtxt)            \
  X(xmlNodeAddContent)           \
  X(xmlNodeDump)                 \
  X(xmlNodeGetContent)           \
  X(xmlNodeSetContent)           \
  X(xmlReadMemory)               \
  X(xmlRemoveProp)               \
  X(xmlSearchNs)                 \
  X(xmlSetNsProp)                \
  X(xmlSetProp)                  \
  X(xmlSetStructuredErrorFunc)   \
  X(xmlUnlinkNode)               \
  X(xmlValidateQName)            \
  X(xmlXPathEvalExpression)      \
  X(xmlXPathFreeContext)         \
  X(xmlXPathFreeObject)          \
  X(xmlXPathNewContext)          \
  X(xmlXPathRegisterNs)

struct XmlCalls {
#define QV_XML_POINTER(name) decltype(&::name) name = nullptr;
  QV_XML_CALLS(QV_XML_POINTER)
#undef QV_XML_POINTER
  // The library's own release hook (a variable of libxml2, not a function),
  // for what its calls return to free.
  xmlFreeFunc* freeHook = nullptr;
  void Free(void* p) const { (*freeHook)(p); }
};

// The table, libxml2 opened and its parser set up by the first call of the
// process (once, whichever thread comes first); null when it cannot be, with
// *why (when given) naming the library and the loader's reason.
const XmlCalls* OpenXml(std::string* why = nullptr);
// The table of a process where OpenXml succeeded.
const XmlCalls& Xml();

}  // namespace qvplat
