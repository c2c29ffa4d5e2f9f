// Outside XML read with libxml2 (qvplat/xml.h), through the table of its
// calls opened at first use (internal/xml_calls.h).
#include "qvplat/xml.h"

#include <cstring>

#include "internal/xml_calls.h"
#include "qvplat/machine.h"

namespace qvplat::xml {
namespace {

// libxml2 hands out its UTF-8 text as unsigned characters, so only the pointer type changes here
// and no text is converted.
const char* Utf8(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// Compares the namespace by its URI and not by the prefix the document happened to use. An element
// without a namespace counts as having the empty one, so an empty ns matches just those. Text,
// comments and other nodes fail the type test.
bool Named(const xmlNode* n, std::string_view ns, std::string_view localName) {
  if (n->type != XML_ELEMENT_NODE || !n->name || localName != Utf8(n->name)) return false;
  const std::string_view uri = n->ns && n->ns->href ? Utf8(n->ns->href) : "";
  return uri == ns;
}

std::string Dumped(const XmlCalls& x, xmlNode* node) {
  xmlBufferPtr buffer = x.xmlBufferCreate();
  if (!buffer) return {};
  x.xmlNodeDump(buffer, node->doc, node, 0, 0);
  // The content belongs to the buffer, so it is copied before the buffer is freed.
  std::string text = Utf8(x.xmlBufferContent(buffer));
  x.xmlBufferFree(buffer);
  return text;
}

// The tree of `bytes`; null with *why set when there is none.
xmlDoc* Read(const std::string& bytes, const char* encoding, std::string* why) {
  std::string reason;
  const XmlCalls* x = OpenXml(&reason);
  // The parser takes the size as an int, so a longer input could not be passed whole.
  if (x && bytes.size() > static_cast<size_t>(INT32_MAX)) reason = "the document is too large";
  xmlParserCtxtPtr ctxt = x && reason.empty() ? x->xmlNewParserCtxt() : nullptr;
  if (!ctxt) {
    if (why) *why = reason.empty() ? "no memory for the parser" : reason;
    return nullptr;
  }
  // Entities are not replaced and no DTD is loaded or read: the text comes
  // from anywhere. Errors are not printed; the first one is the reason.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDoc* doc = x->xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
  // A document with a DTD is refused even when it parsed well; the tree is then freed below.
  if (doc && (doc->intSubset || doc->extSubset)) {
    reason = "the document declares a DTD";
  } else if (!doc || !x->xmlDocGetRootElement(doc)) {
    // The message is the context's own memory, so it is copied into the reason before the context
    // goes.
    const char* message = ctxt->lastError.message;
    reason = message ? message : "the document has no root element";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (ctxt->lastError.line > 0) reason += " (line " + std::to_string(ctxt->lastError.line) + ")";
  }
  x->xmlFreeParserCtxt(ctxt);
  // An empty reason is the sign of success; on the other path a tree that was made is freed here,
  // as the caller gets null.
  if (reason.empty()) return doc;
  if (doc) x->xmlFreeDoc(doc);
  if (why) *why = reason;
  return nullptr;
}

}  // namespace

std::string Element::LocalName() const { return node_ && node_->name ? Utf8(node_->name) : ""; }

std::string Element::Namespace() const { return node_ && node_->ns && node_->ns->href ? Utf8(node_->ns->href) : ""; }

std::vector<Element> Element::Children(std::string_view ns, std::string_view localName) const {
  std::vector<Element> found;
  if (!node_) return found;
  // Looks at direct children only, in document order; deeper elements are not found.
  for (xmlNode* c = node_->children; c; c = c->next)
    if (Named(c, ns, localName)) found.push_back(Element(c));
  return found;
}

Element Element::Child(std::string_view ns, std::string_view localName) const {
  if (!node_) return Element();
  for (xmlNode* c = node_->children; c; c = c->next)
    if (Named(c, ns, localName)) return Element(c);
  return Element();
}

std::string Element::Text() const {
  if (!node_) return {};
  const XmlCalls& x = Xml();
  // The content comes as a new string with the text of all descendants joined, and it has to be
  // freed with libxml2's own function.
  xmlChar* content = x.xmlNodeGetContent(node_);
  std::string text = content ? Utf8(content) : "";
  if (content) x.Free(content);
  return text;
}

void Element::SetText(std::string_view text) const {
  if (!node_) return;
  const XmlCalls& x = Xml();
  // Each child is unlinked before it is freed, so that the node's child pointer moves on and the
  // loop ends. An Element still held for a former child must not be used afterwards.
  while (node_->children) {
    xmlNode* c = node_->children;
    x.xmlUnlinkNode(c);
    x.xmlFreeNode(c);
  }
  // Added as text, so that no reference in it is read.
  const std::string terminated(text);
  x.xmlNodeAddContent(node_, reinterpret_cast<const xmlChar*>(terminated.c_str()));
}

Document Document::Parse(std::string_view bytes, std::string* why) {
  // Without a given encoding the parser finds it from the byte order mark or the XML declaration.
  return Document(Read(std::string(bytes), nullptr, why));
}

Document Document::Parse(std::u16string_view text, std::string* why) {
  // The text is UTF-8 by now, so the encoding is given outright and wins over a declaration that
  // still says UTF-16.
  return Document(Read(ToUtf8(text), "UTF-8", why));
}

Document& Document::operator=(Document&& other) noexcept {
  // Without this test a self-move would free the tree it is about to keep.
  if (this != &other) {
    if (doc_) Xml().xmlFreeDoc(doc_);
    doc_ = other.doc_;
    other.doc_ = nullptr;
  }
  return *this;
}

Document::~Document() {
  if (doc_) Xml().xmlFreeDoc(doc_);
}

Element Document::Root() const { return doc_ ? Element(Xml().xmlDocGetRootElement(doc_)) : Element(); }

std::string Document::Text() const {
  if (!doc_) return {};
  const XmlCalls& x = Xml();
  std::string text;
  // Walks the top level and not just the root, so comments and processing instructions around the
  // root are kept, one per line.
  for (xmlNode* n = doc_->children; n; n = n->next) {
    if (n->type == XML_DTD_NODE) continue;
    if (!text.empty()) text += '\n';
    text += Dumped(x, n);
  }
  return text;
}

}  // namespace qvplat::xml
