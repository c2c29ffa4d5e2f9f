// A thin layer over the platform's XML DOM for reading the language file:
// a document that takes the newest parser there is and loads a file, node
// and node-list handles that answer an empty value for a missing node or a
// failed call.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "win/msxml6.h"

namespace qvinst {

class XmlNodeListHandle;

class XmlNodeHandle {
 public:
  XmlNodeHandle() = default;
  explicit XmlNodeHandle(IXMLDOMNode* node);  // takes the reference
  bool Empty() const { return !node_; }

  std::u16string GetName() const;
  // 1 when the node's text was read (into `text`), 0 otherwise (`text` empty).
  int GetText(std::u16string& text) const;
  int SetText(const std::u16string& text) const;
  // The node's text; an empty text with a default given writes the default
  // into the node and gives it.
  std::u16string GetValue(const char16_t* fallback = nullptr) const;
  int GetValueInt(int fallback) const;
  // The node's element children, in document order.
  XmlNodeListHandle GetChildren() const;

 private:
  std::shared_ptr<IXMLDOMNode> node_;
};

class XmlNodeListHandle {
 public:
  XmlNodeListHandle() = default;
  explicit XmlNodeListHandle(IXMLDOMNodeList* list);  // takes the reference
  // -1 on failure and for an empty handle.
  int GetCount() const;
  XmlNodeHandle GetItem(int index) const;

 private:
  std::shared_ptr<IXMLDOMNodeList> list_;
};

class XmlDocument {
 public:
  XmlDocument() = default;
  ~XmlDocument() { Close(); }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // 1 when the file exists and loads. The document takes no DTD, resolves
  // no external entity and runs no document() function: the file comes
  // with the media and is read as data only.
  int Open(const std::u16string& path);
  void Close();
  XmlNodeHandle GetRoot() const;
  int ParserVersion() const { return version_; }

 private:
  bool Create();

  IXMLDOMDocument2* doc_ = nullptr;
  std::u16string path_;
  int version_ = 0;
  std::map<std::u16string, std::u16string> namespaces_;
};

}  // namespace qvinst
