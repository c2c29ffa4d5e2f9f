// XML that comes from outside (a device's answer, a caller's profile) read
// as XML: libxml2's tree of it, its elements found by namespace and local
// name, so that any prefix the writer chose reads the same. Never a DTD (a
// document that declares one is refused), never an external entity or an
// address loaded, nothing printed about a bad document. libxml2 is opened
// at the process's first document, as for the layer's manifests and DOM.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace qvplat::xml {

// An element of a Document, valid while the document lives; an empty one
// (false) stands for none.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return node_ != nullptr; }

  std::string LocalName() const;
  // Its namespace's name (the URI its prefix or default stands for), empty
  // for none.
  std::string Namespace() const;
  // The child elements of that namespace and local name, in order, and the
  // first of them.
  std::vector<Element> Children(std::string_view ns, std::string_view localName) const;
  Element Child(std::string_view ns, std::string_view localName) const;
  // All text below the element, in order, character references read.
  std::string Text() const;
  // The element's content becomes `text`, taken as it is (a "&" stays one).
  void SetText(std::string_view text) const;

 private:
  friend class Document;
  explicit Element(_xmlNode* node) : node_(node) {}
  _xmlNode* node_ = nullptr;
};

class Document {
 public:
  // The document of `bytes`, in the encoding they declare (UTF-8 when they
  // declare none); false, with *why (when given) saying why not, for text
  // that is not well-formed XML, one with a DTD, or a process where libxml2
  // cannot be opened.
  static Document Parse(std::string_view bytes, std::string* why = nullptr);
  // The same for text a caller handed over as UTF-16: read as the text it
  // is, whatever encoding its declaration names.
  static Document Parse(std::u16string_view text, std::string* why = nullptr);

  Document() = default;
  Document(Document&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  explicit operator bool() const { return doc_ != nullptr; }
  Element Root() const;
  // The document written out as UTF-8, without an XML declaration: its
  // nodes in order (comments and processing instructions around the root
  // included).
  std::string Text() const;

 private:
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_ = nullptr;
};

}  // namespace qvplat::xml
