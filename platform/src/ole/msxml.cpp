// The XML DOM over libxml2: a document, its nodes, node lists, the parse
// error and the namespace manager.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "builtin_classes.h"
#include "com_object.h"
#include "internal/xml_calls.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/msxml6.h"

namespace qvplat::ole {

namespace {

// ---- Text --------------------------------------------------------------------

std::string Utf8(const OLECHAR* s) { return s ? ToUtf8(std::u16string_view(s, SysStringLen(const_cast<BSTR>(s)))) : ""; }
// A null pointer gives an empty string, so results of libxml2 that may be null, such as a
// namespace without a prefix or a failed content read, can be passed in without a test. The text
// is read up to its NUL as UTF-8.
std::u16string Wide(const xmlChar* s) { return s ? FromUtf8(reinterpret_cast<const char*>(s)) : u""; }
// The pointer borrows the string's own buffer. It holds while `s` lives unchanged; a temporary
// such as X(qname.substr(0, colon)) lasts to the end of the full expression, which is long enough
// for the libxml2 call it is passed to.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// The way strings leave this layer: the BSTR is a fresh copy that the caller frees. An empty text
// gives an allocated string of length zero, not null, so it still counts as S_OK, and the length
// is passed along rather than found by a NUL.
HRESULT Out(const std::u16string& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- The document's tree and settings ------------------------------------------

// One parsed tree; nodes taken out of it (removed, or made and not yet put
// in) stay owned by it until it goes.
struct Tree {
  // Takes ownership of `d`; from here on it is freed by the destructor, once the last shared_ptr
  // to this Tree is gone.
  explicit Tree(xmlDocPtr d) : doc(d) {}
  // The orphans go before the document because xmlFreeNode looks into the node's document to tell
  // which strings belong to its dictionary. An orphan that has a parent again is passed over: it
  // is freed along with that parent, and freeing it here too would free it twice.
  ~Tree() {
    for (xmlNodePtr n : orphans)
      if (!n->parent) Xml().xmlFreeNode(n);
    Xml().xmlFreeDoc(doc);
  }
  // Called for a node that has just been made or unlinked. Nothing in the tree points to it then,
  // so without this entry it would leak when the document is freed.
  void Adopt(xmlNodePtr n) {
    std::lock_guard guard(lock);
    orphans.push_back(n);
  }
  // The counterpart of Adopt, for a node that is about to be linked into the tree. A node that is
  // not in the list is ignored, so callers need not know whether it was ever an orphan.
  void Release(xmlNodePtr n) {
    std::lock_guard guard(lock);
    for (auto it = orphans.begin(); it != orphans.end(); ++it)
      if (*it == n) {
        orphans.erase(it);
        return;
      }
  }
  // Guards the list of orphans, not the links between the nodes. `doc` is set by the constructor
  // and not changed afterwards.
  std::mutex lock;
  xmlDocPtr doc;
  std::vector<xmlNodePtr> orphans;
};

// The outcome of the latest load. A code of 0 stands for success, and Parse stores such a result
// after a good parse too, which is what clears an earlier failure.
struct ParseResult {
  LONG code = 0;
  std::u16string reason, url, srcText;
  LONG line = 0, linepos = 0, filepos = 0;
};

// What a document object keeps: its current tree and its settings, shared
// by every node taken from it.
struct DocState {
  // Guards all the fields below. It is not recursive: code that holds it must read the fields
  // directly, since Current and Property take it themselves and would deadlock.
  std::mutex lock;
  // A new document starts with an empty tree, so that Document::N and T have something to return
  // before the first load. The initialiser calls into libxml2, which therefore has to be open
  // before a DocState is made.
  std::shared_ptr<Tree> tree = std::make_shared<Tree>(Xml().xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  std::map<std::u16string, std::u16string> properties{{u"SelectionLanguage", u"XPath"}};
  // preserveWhiteSpace is read at the start of each Parse; changing it leaves the tree already
  // loaded as it is.
  bool async = true, validateOnParse = true, resolveExternals = false, preserveWhiteSpace = false;
  ParseResult error;
  std::u16string url;

  // Returns a counted reference, not a plain pointer: a load that swaps the tree afterwards cannot
  // free the one the caller is still working on.
  std::shared_ptr<Tree> Current() {
    std::lock_guard guard(lock);
    return tree;
  }
  // A property that was not set reads as an empty string. The value is copied out so that it stays
  // good after the lock is let go.
  std::u16string Property(const std::u16string& name) {
    std::lock_guard guard(lock);
    auto it = properties.find(name);
    return it == properties.end() ? u"" : it->second;
  }
};

// Makes a new COM object for `n`, which must not be null, and hands its reference to the caller.
// Wrapping the same node twice gives two objects, so comparing interface pointers does not tell
// whether two nodes are the same; comparing what NodeOf gives for them does.
IXMLDOMNode* Wrap(xmlNodePtr n, const std::shared_ptr<DocState>& state, const std::shared_ptr<Tree>& tree);

// ---- Node lists ------------------------------------------------------------------

class NodeList : public NoDispatch<IXMLDOMNodeList> {
 public:
  // The list is a snapshot: nodes linked in after it was made do not show up in it. It shares the
  // tree, so its pointers still lead to that tree after the document has loaded another one.
  NodeList(std::vector<xmlNodePtr> nodes, std::shared_ptr<DocState> state, std::shared_ptr<Tree> tree)
      : nodes_(std::move(nodes)), state_(std::move(state)), tree_(std::move(tree)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNodeList) {
      AddRef();
      *ppv = static_cast<IXMLDOMNodeList*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // An index out of range, negative ones included, is not an error: the item is null and the
  // result S_FALSE. nextNode relies on this to find the end.
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    *item = Wrap(nodes_[static_cast<size_t>(index)], state_, tree_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  // The position moves only on S_OK. With two nodes, the calls read index 0, then 1, then stay at
  // 2 and return S_FALSE each time until reset puts the position back to 0.
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** item) override {
    HRESULT hr = get_item(static_cast<LONG>(next_), item);
    if (hr == S_OK) ++next_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::vector<xmlNodePtr> nodes_;
  std::shared_ptr<DocState> state_;
  std::shared_ptr<Tree> tree_;
  size_t next_ = 0;
};

// ---- Names ----------------------------------------------------------------------

std::string QualifiedName(xmlNodePtr n) {
  std::string name = n->name ? reinterpret_cast<const char*>(n->name) : "";
  // The type is tested before `ns` is read, because a document cast to xmlNodePtr has other fields
  // at that place. An element b under the prefix a gives "a:b"; one in a default namespace has a
  // null prefix and gives plain "b".
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
    return std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":" + name;
  return name;
}

// Kinds without a name of their own get the fixed names of the DOM. The rest go through
// QualifiedName, so an element or attribute keeps its prefix and a processing instruction gives
// its target.
std::u16string NodeName(xmlNodePtr n) {
  switch (n->type) {
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    case XML_DOCUMENT_FRAG_NODE: return u"#document-fragment";
    default: return FromUtf8(QualifiedName(n));
  }
}

// Kinds that the DOM does not know become NODE_INVALID. get_nodeTypeString uses the result as an
// index into its table, so a kind added here needs its entry there.
DOMNodeType TypeOf(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    default: return NODE_INVALID;
  }
}

// libxml2 keeps the DTD and the XInclude markers as ordinary siblings in the tree. The child and
// sibling methods step over them: a document with a DOCTYPE and a root element reports one child,
// the root.
bool Listed(xmlNodePtr n) { return n->type != XML_DTD_NODE && n->type != XML_XINCLUDE_START && n->type != XML_XINCLUDE_END; }

// Collects in document order, each element before the ones inside it, without `parent` itself.
// Names are compared as written, prefix included, so "b" does not find "a:b"; "*" takes every
// element. Only elements are entered, and the recursion goes as deep as they are nested.
void Descendants(xmlNodePtr parent, const std::string& name, std::vector<xmlNodePtr>* out) {
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (name == "*" || QualifiedName(c) == name) out->push_back(c);
    Descendants(c, name, out);
  }
}

// The node's text as the DOM gives it: all text below it, in order.
std::u16string TextOf(xmlNodePtr n) {
  // xmlNodeGetContent returns a new string each time, which has to go back through Xml().Free once
  // it has been converted.
  xmlChar* content = Xml().xmlNodeGetContent(n);
  std::u16string text = Wide(content);
  Xml().Free(content);
  return text;
}

// A document is written child by child, each followed by CR LF, so neither an XML declaration nor
// the DTD appears: a comment and an empty root give "<!--c-->\r\n<r/>\r\n". Any other node is
// written by itself, with no line end after it.
std::u16string Serialize(xmlNodePtr n) {
  std::u16string out;
  // The two zeros are the nesting level and the format flag: no indentation is added, so the white
  // space is that of the tree. The text is copied out of the buffer before the buffer is freed.
  auto dump = [&](xmlNodePtr node) {
    xmlBufferPtr buffer = Xml().xmlBufferCreate();
    Xml().xmlNodeDump(buffer, node->doc, node, 0, 0);
    out += Wide(Xml().xmlBufferContent(buffer));
    Xml().xmlBufferFree(buffer);
  };
  if (n->type == XML_DOCUMENT_NODE) {
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (!Listed(c)) continue;
      dump(c);
      out += u"\r\n";
    }
  } else {
    dump(n);
  }
  return out;
}

// "xmlns:a='uri' xmlns:b="uri"" as the property SelectionNamespaces gives them.
std::vector<std::pair<std::string, std::string>> ParseNamespaces(const std::string& text) {
  // For xmlns:a='u1' the name starts at 0, the equals sign is at 7 and the quotes are at 8 and 11,
  // so the pair a, u1 is stored and the search goes on from 12. Blanks on either side of the
  // equals sign are allowed.
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (true) {
    i = text.find("xmlns", i);
    if (i == std::string::npos) break;
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = text.substr(i, eq - i);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t q = eq + 1;
    while (q < text.size() && text[q] == ' ') ++q;
    // A value without quotes, or below without its closing quote, ends the reading. The
    // declarations found before it are kept and no error is reported.
    if (q >= text.size() || (text[q] != '\'' && text[q] != '"')) break;
    size_t end = text.find(text[q], q + 1);
    if (end == std::string::npos) break;
    // A default declaration, plain xmlns, is passed over: an XPath 1.0 name without a prefix means
    // no namespace, so there would be no prefix to register it under.
    if (name.rfind("xmlns:", 0) == 0) out.emplace_back(name.substr(6), text.substr(q + 1, end - q - 1));
    // Going on behind the closing quote keeps an "xmlns" inside a URI from being taken for the
    // next declaration.
    i = end + 1;
  }
  return out;
}

// ---- Nodes -----------------------------------------------------------------------

class NodeCore {
 public:
  // A plain pointer to the node, with shared ownership of the tree it lies in. The shared tree is
  // what keeps the node's memory in place once the document has moved on to another one.
  NodeCore(xmlNodePtr n, std::shared_ptr<DocState> state, std::shared_ptr<Tree> tree)
      : node_(n), state_(std::move(state)), tree_(std::move(tree)) {}
  virtual ~NodeCore() = default;
  // Virtual, like T, because a Document has neither a node nor a tree of its own and looks both
  // up. Code in NodeImpl must call N() and T(); for a Document node_ and tree_ are null.
  virtual xmlNodePtr N() const { return node_; }
  virtual std::shared_ptr<Tree> T() const { return tree_; }
  const std::shared_ptr<DocState>& S() const { return state_; }

 protected:
  xmlNodePtr node_;
  std::shared_ptr<DocState> state_;
  std::shared_ptr<Tree> tree_;
};

xmlNodePtr NodeOf(IXMLDOMNode* node);

// The node methods written once for all kinds: `I` is the COM interface an object of the kind
// shows, which itself derives from IXMLDOMNode. A derived class adds the methods of its own
// interface and names that interface in Offer.
template <class I>
class NodeImpl : public NoDispatch<I>, public NodeCore {
 public:
  using NodeCore::NodeCore;

  // NodeCore is a second base at another address than the COM interface, so each branch must cast
  // to exactly the type its caller will cast the void pointer back to. A failed request leaves
  // *ppv null, since that is what Offer returned.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode) {
      *ppv = static_cast<IXMLDOMNode*>(this);
    } else if (riid == IID_NodeCore) {
      *ppv = static_cast<NodeCore*>(this);
    } else if (!(*ppv = Offer(riid))) {
      return E_NOINTERFACE;
    }
    // One reference for whichever branch was taken; Offer itself must not add one.
    this->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override { return Out(NodeName(N()), name); }
  // Elements, documents and the other kinds without a value give VT_NULL and S_FALSE, which a
  // caller can tell apart from an empty text, given as a BSTR of length zero with S_OK.
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    switch (N()->type) {
      case XML_ATTRIBUTE_NODE: case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE:
      case XML_PI_NODE:
        value->vt = VT_BSTR;
        return Out(TextOf(N()), &value->bstrVal);
      default:
        value->vt = VT_NULL;
        return S_FALSE;
    }
  }
  HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) override {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    switch (N()->type) {
      case XML_ATTRIBUTE_NODE: case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE:
      case XML_PI_NODE: return put_text(value.bstrVal);
      default: return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override {
    if (!type) return E_INVALIDARG;
    *type = TypeOf(N());
    return S_OK;
  }
  // Moves forward to the first node that Listed accepts, which fits first children and next
  // siblings. get_lastChild and get_previousSibling need the same walk backwards and do it
  // themselves.
  HRESULT Related(xmlNodePtr n, IXMLDOMNode** out) {
    if (!out) return E_INVALIDARG;
    while (n && !Listed(n)) n = n->next;
    *out = n ? Wrap(n, S(), T()) : nullptr;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override {
    if (!parent) return E_INVALIDARG;
    // libxml2 records the owning element as the parent of an attribute; in the DOM an attribute
    // has no parent, so it is reported as null.
    xmlNodePtr p = N()->type == XML_ATTRIBUTE_NODE ? nullptr : N()->parent;
    *parent = p ? Wrap(p, S(), T()) : nullptr;
    return p ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** list) override {
    if (!list) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    // The children of an attribute in libxml2 are the text nodes that make up its value. They are
    // given as the value instead, and the list stays empty.
    if (N()->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr c = N()->children; c; c = c->next)
        if (Listed(c)) nodes.push_back(c);
    *list = new NodeList(std::move(nodes), S(), T());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** out) override {
    return Related(N()->type == XML_ATTRIBUTE_NODE ? nullptr : N()->children, out);
  }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** out) override {
    if (!out) return E_INVALIDARG;
    xmlNodePtr n = N()->type == XML_ATTRIBUTE_NODE ? nullptr : N()->last;
    while (n && !Listed(n)) n = n->prev;
    *out = n ? Wrap(n, S(), T()) : nullptr;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** out) override {
    if (!out) return E_INVALIDARG;
    // In libxml2 the attributes of an element are chained through `prev` and `next`. Without this
    // test the neighbouring attribute would come out as a sibling.
    xmlNodePtr n = N()->type == XML_ATTRIBUTE_NODE ? nullptr : N()->prev;
    while (n && !Listed(n)) n = n->prev;
    *out = n ? Wrap(n, S(), T()) : nullptr;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** out) override {
    return Related(N()->type == XML_ATTRIBUTE_NODE ? nullptr : N()->next, out);
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap**) override { return E_NOTIMPL; }

  // Whether `child` may be put below this node.
  HRESULT CheckChild(xmlNodePtr child) {
    // A null pointer here is an object that NodeOf did not know as one of this layer's nodes.
    if (!child) return E_INVALIDARG;
    if (child->doc != N()->doc) return E_INVALIDARG;  // nodes move within their document only
    if (child->type == XML_ATTRIBUTE_NODE || child->type == XML_DOCUMENT_NODE) return E_FAIL;
    // The walk that follows starts at this node and goes up to the root. If c holds b and b holds
    // a, putting c below a is refused as c is met on the way up; a node put below itself is met at
    // the first step. Linking either would close a loop in the tree.
    if (N()->type != XML_ELEMENT_NODE && N()->type != XML_DOCUMENT_NODE && N()->type != XML_DOCUMENT_FRAG_NODE)
      return E_FAIL;
    for (xmlNodePtr a = N(); a; a = a->parent)
      if (a == child) return E_FAIL;  // a node under itself
    return S_OK;
  }
  // Links `child` as the last child or before `before`, without libxml2's
  // merging of neighbouring texts (which would free a node a caller holds).
  void Link(xmlNodePtr child, xmlNodePtr before) {
    // The child leaves its old place before any pointer is set, so that its former neighbours
    // close up. This also settles before->prev, which is read below, when the child stood directly
    // in front of `before`.
    if (child->parent) Xml().xmlUnlinkNode(child);
    // From now on the parent owns the child, so the entry among the orphans has to go.
    T()->Release(child);
    xmlNodePtr parent = N();
    child->parent = parent;
    // Putting B between A and C: B gets C as next and A as prev, then A.next and C.prev are turned
    // to B. If `before` was the first child there is no A, and parent->children is turned to B
    // instead. parent->last stays right, as `before` still follows.
    if (before) {
      child->next = before;
      child->prev = before->prev;
      if (before->prev)
        before->prev->next = child;
      else
        parent->children = child;
      before->prev = child;
    } else {
      // At the end of the list. A parent without children has a null `last`, and then the child
      // becomes both its first and its last.
      child->next = nullptr;
      child->prev = parent->last;
      if (parent->last)
        parent->last->next = child;
      else
        parent->children = child;
      parent->last = child;
    }
  }
  HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override {
    xmlNodePtr child = NodeOf(newChild);
    if (HRESULT hr = CheckChild(child); FAILED(hr)) return hr;
    xmlNodePtr before = nullptr;
    // An empty or null VARIANT, or an object VARIANT holding a null pointer, means to append. Any
    // other object must be a direct child of this node, and other types are refused. Both object
    // types share one slot in the VARIANT, so punkVal reads either of them.
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
      IXMLDOMNode* ref = nullptr;
      if (refChild.punkVal && SUCCEEDED(refChild.punkVal->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&ref)))) {
        before = NodeOf(ref);
        // The reference can go at once: `before` points into the tree, which does not depend on
        // this COM object.
        ref->Release();
      }
      if (refChild.punkVal && (!before || before->parent != N())) return E_INVALIDARG;
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
      return E_INVALIDARG;
    }
    // The node already stands where it is wanted. Going on would link it before itself and make it
    // its own neighbour.
    if (before == child) return S_OK;
    Link(child, before);
    if (outNewChild) {
      // The caller gets the same object back as a second reference, which it has to release on its
      // own.
      newChild->AddRef();
      *outNewChild = newChild;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) override {
    if (oldChild) *oldChild = nullptr;
    xmlNodePtr child = NodeOf(childNode);
    if (!child) return E_INVALIDARG;
    // The type is tested as well because an attribute has its element as parent in libxml2 and
    // would pass the first test. Attributes are removed through removeAttribute.
    if (child->parent != N() || child->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    Xml().xmlUnlinkNode(child);
    // The unlinked node belongs to no parent any more, so the tree takes it over. The caller's
    // object stays usable, and the node can be put back with insertBefore, where Link takes it off
    // the list again.
    T()->Adopt(child);
    if (oldChild) {
      childNode->AddRef();
      *oldChild = childNode;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override {
    // An empty reference child is how insertBefore is told to append.
    VARIANT none;
    VariantInit(&none);
    return insertBefore(newChild, none, outNewChild);
  }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_INVALIDARG;
    *has = N()->type != XML_ATTRIBUTE_NODE && N()->children ? VARIANT_TRUE : VARIANT_FALSE;
    return *has ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** doc) override;
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* out) override {
    // Indexed by DOMNodeType, so the order has to follow that enumeration: NODE_ELEMENT is 1 and
    // gives "element", and entry 0 gives an empty string for NODE_INVALID.
    static const char16_t* const names[] = {u"",        u"element", u"attribute", u"text",
                                            u"cdatasection", u"entityreference", u"entity",
                                            u"processinginstruction", u"comment", u"document",
                                            u"documenttype", u"documentfragment", u"notation"};
    return Out(names[TypeOf(N())], out);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override { return Out(TextOf(N()), text); }
  HRESULT STDMETHODCALLTYPE put_text(BSTR text) override {
    const std::string value = Utf8(text);
    xmlNodePtr n = N();
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE: {
        // The text is taken as it is: no entity references are read in it.
        while (n->children) {
          // Each round takes the first child away, so the loop ends with an empty node. The old
          // content has to go first because the call after the loop adds to what is there.
          xmlNodePtr c = n->children;
          Xml().xmlUnlinkNode(c);
          Xml().xmlFreeNode(c);
        }
        // xmlNodeAddContent stores the characters as given, whereas xmlNodeSetContent would read
        // entity references for these two kinds. The text "&lt;" stays four characters and is
        // serialized as "&amp;lt;".
        Xml().xmlNodeAddContent(n, X(value));
        return S_OK;
      }
      case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE: case XML_PI_NODE:
        // For these kinds xmlNodeSetContent replaces the stored string without reading references
        // in it, so it can be used directly.
        Xml().xmlNodeSetContent(n, X(value));
        return S_OK;
      default: return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE get_specified(VARIANT_BOOL* s) override {
    if (!s) return E_INVALIDARG;
    *s = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_definition(IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* v) override { return get_nodeValue(v); }
  HRESULT STDMETHODCALLTYPE put_nodeTypedValue(VARIANT v) override { return put_nodeValue(v); }
  HRESULT STDMETHODCALLTYPE get_dataType(VARIANT* v) override {
    if (!v) return E_INVALIDARG;
    VariantInit(v);
    v->vt = VT_NULL;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_dataType(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override { return Out(Serialize(N()), xml); }
  HRESULT STDMETHODCALLTYPE transformNode(IXMLDOMNode*, BSTR*) override { return E_NOTIMPL; }

  // The nodes an XPath expression selects from this node; E_FAIL for an
  // expression that is not one (or names a prefix the document does not map).
  HRESULT Select(BSTR query, std::vector<xmlNodePtr>* out) {
    if (!query) return E_INVALIDARG;
    xmlXPathContextPtr ctx = Xml().xmlXPathNewContext(N()->doc ? N()->doc : T()->doc);
    if (!ctx) return E_OUTOFMEMORY;
    // Relative expressions start from this node. An expression that begins with a slash still
    // starts at the root of its document, from however deep the query is made.
    ctx->node = N();
    // The property is read anew for each query, so a change to it takes effect with the next one.
    // The prefixes are those of the query and need not be the ones the document uses; only the
    // URIs have to agree.
    for (auto& [prefix, uri] : ParseNamespaces(ToUtf8(S()->Property(u"SelectionNamespaces"))))
      Xml().xmlXPathRegisterNs(ctx, X(prefix), X(uri));
    // The handler that does nothing keeps libxml2 from writing a message for a bad expression. It
    // is not part of the context, so it has to be taken out again after the evaluation or it would
    // swallow later errors as well.
    Xml().xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});  // failures are the call's result
    const std::string expression = Utf8(query);
    xmlXPathObjectPtr result = Xml().xmlXPathEvalExpression(X(expression), ctx);
    Xml().xmlSetStructuredErrorFunc(nullptr, nullptr);
    HRESULT hr = S_OK;
    // A valid expression that yields a number, a string or a boolean, such as count(//a), fails
    // here too, since there are no nodes to return. A node set without a table is an empty result
    // and leaves S_OK.
    if (!result || result->type != XPATH_NODESET) {
      hr = E_FAIL;
    } else if (result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlNodePtr n = result->nodesetval->nodeTab[i];
        // Namespace nodes in a result are xmlNs structures, not xmlNode; only their type can be
        // read through this pointer. They also belong to the result, which is freed below, so they
        // must not get into the list.
        if (n->type != XML_NAMESPACE_DECL) out->push_back(n);
      }
    }
    // The nodes collected belong to the tree, not to the result, so they outlast both of these
    // calls.
    Xml().xmlXPathFreeObject(result);
    Xml().xmlXPathFreeContext(ctx);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) override {
    if (!list) return E_INVALIDARG;
    *list = nullptr;
    std::vector<xmlNodePtr> nodes;
    // An expression that matches nothing is no failure: the caller gets an empty list with S_OK,
    // where selectSingleNode returns a null node with S_FALSE.
    if (HRESULT hr = Select(query, &nodes); FAILED(hr)) return hr;
    *list = new NodeList(std::move(nodes), S(), T());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    if (!node) return E_INVALIDARG;
    *node = nullptr;
    std::vector<xmlNodePtr> nodes;
    if (HRESULT hr = Select(query, &nodes); FAILED(hr)) return hr;
    if (nodes.empty()) return S_FALSE;
    *node = Wrap(nodes[0], S(), T());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_parsed(VARIANT_BOOL* p) override {
    if (!p) return E_INVALIDARG;
    *p = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override {
    xmlNodePtr n = N();
    // Other kinds have no usable `ns` field, so the type has to be tested before it is read. An
    // element written as p:a, with p bound to u, gives the URI u here, "p" from get_prefix and "a"
    // from get_baseName.
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return Out(named && n->ns ? Wide(n->ns->href) : u"", uri);
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    xmlNodePtr n = N();
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return Out(named && n->ns && n->ns->prefix ? Wide(n->ns->prefix) : u"", prefix);
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) override {
    xmlNodePtr n = N();
    // Processing instructions count as named here, unlike in the two methods above: they have no
    // namespace, but their target is their base name.
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_PI_NODE;
    return Out(named ? Wide(n->name) : u"", name);
  }
  HRESULT STDMETHODCALLTYPE transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }

  // Not a COM interface: the pointer given for it is a NodeCore, without the IUnknown methods. It
  // is for NodeOf, to tell this layer's objects from others and to reach the libxml2 node behind
  // them.
  static constexpr IID IID_NodeCore = {0x51a1c5e0, 0x7410, 0x4c0a, {0x9b, 0x51, 0x6e, 0x6f, 0x64, 0x65, 0x43, 0x72}};

 protected:
  // The further interfaces of the node's kind, or null.
  virtual void* Offer(REFIID) { return nullptr; }
};

// The layer's node behind an interface pointer, or null for another object's.
xmlNodePtr NodeOf(IXMLDOMNode* node) {
  if (!node) return nullptr;
  void* core = nullptr;
  if (FAILED(node->QueryInterface(NodeImpl<IXMLDOMNode>::IID_NodeCore, &core))) return nullptr;
  // The void pointer was made from a NodeCore pointer in QueryInterface and may be cast back to
  // that type only. N() is virtual, so a Document gives the tree it has at this moment.
  xmlNodePtr n = static_cast<NodeCore*>(core)->N();
  // Undoes the reference that QueryInterface added. The node returned is borrowed: it is good as
  // long as something, such as the caller's object, keeps its tree.
  node->Release();
  return n;
}

// Texts, comments, processing instructions and whatever else Wrap has no class for; they show
// IXMLDOMNode and nothing further.
class Node : public NodeImpl<IXMLDOMNode> {
 public:
  using NodeImpl::NodeImpl;
};

// The node is really an xmlAttr. Its leading fields, up to the namespace, are laid out as in
// xmlNode, which is why the cast pointer works in the shared methods.
class Attribute : public NodeImpl<IXMLDOMAttribute> {
 public:
  using NodeImpl::NodeImpl;
  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* v) override { return get_nodeValue(v); }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT v) override { return put_nodeValue(v); }

 protected:
  void* Offer(REFIID riid) override {
    return riid == IID_IXMLDOMAttribute ? static_cast<IXMLDOMAttribute*>(this) : nullptr;
  }
};

// The attribute of an element by its qualified name.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& name) {
  // Names are compared as written, with prefix and case. Namespace declarations are not in this
  // chain, since libxml2 keeps them in nsDef.
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (QualifiedName(reinterpret_cast<xmlNodePtr>(a)) == name) return a;
  return nullptr;
}

class Element : public NodeImpl<IXMLDOMElement> {
 public:
  using NodeImpl::NodeImpl;
  HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
    if (!name || !value) return E_INVALIDARG;
    VariantInit(value);
    const std::string qname = Utf8(name);
    if (xmlAttrPtr a = FindAttribute(N(), qname)) {
      value->vt = VT_BSTR;
      return Out(TextOf(reinterpret_cast<xmlNodePtr>(a)), &value->bstrVal);
    }
    // Namespace declarations read as the attributes they are written as.
    for (xmlNsPtr ns = N()->nsDef; ns; ns = ns->next) {
      // On an element with xmlns="u" and xmlns:a="v", the name "xmlns" gives u and "xmlns:a" gives
      // v. Only declarations on this element are looked at, not those it inherits.
      std::string declared = ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns";
      if (declared == qname) {
        value->vt = VT_BSTR;
        return Out(Wide(ns->href), &value->bstrVal);
      }
    }
    // A missing attribute is VT_NULL with S_FALSE, while one that is present but empty is a BSTR
    // with S_OK.
    value->vt = VT_NULL;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
    if (!name || !*name) return E_INVALIDARG;
    VARIANT text;
    VariantInit(&text);
    // Strings are copied and 32-bit integers written out in decimal, so 5 becomes "5"; all other
    // types are refused.
    if (value.vt == VT_BSTR) {
      VariantCopy(&text, &value);
    } else if (value.vt == VT_I4 || value.vt == VT_INT) {
      std::string digits = std::to_string(value.lVal);
      text.vt = VT_BSTR;
      text.bstrVal = SysAllocString(FromUtf8(digits).c_str());
    } else {
      return E_INVALIDARG;
    }
    // Both strings are copied to UTF-8 first, so that the temporary VARIANT can be cleared before
    // the returns below and none of them leaks it.
    const std::string qname = Utf8(name), v = Utf8(text.bstrVal);
    VariantClear(&text);
    // The function returns 0 for a valid name; its second argument of 0 means that blanks around
    // the name are not accepted.
    if (Xml().xmlValidateQName(X(qname), 0) != 0) return E_INVALIDARG;
    const size_t colon = qname.find(':');
    if (colon != std::string::npos && qname.compare(0, colon, "xmlns") != 0) {
      // For "a:id" the colon is at 1: "a" is looked up on this element and then on its ancestors,
      // and "id" is set in the namespace found. The prefix xml is known to xmlSearchNs without a
      // declaration, so "xml:lang" works everywhere.
      xmlNsPtr ns = Xml().xmlSearchNs(N()->doc, N(), X(qname.substr(0, colon)));
      if (!ns) return E_FAIL;  // a prefix no declaration binds
      Xml().xmlSetNsProp(N(), ns, X(qname.substr(colon + 1)), X(v));
    } else {
      Xml().xmlSetProp(N(), X(qname), X(v));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
    if (!name) return E_INVALIDARG;
    xmlAttrPtr a = FindAttribute(N(), Utf8(name));
    if (!a) return S_FALSE;
    Xml().xmlRemoveProp(a);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** out) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    xmlAttrPtr a = FindAttribute(N(), Utf8(name));
    if (!a) return S_FALSE;
    *out = new Attribute(reinterpret_cast<xmlNodePtr>(a), S(), T());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE removeAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override {
    if (!tagName || !list) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    Descendants(N(), Utf8(tagName), &nodes);
    *list = new NodeList(std::move(nodes), S(), T());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE normalize() override { return E_NOTIMPL; }

 protected:
  void* Offer(REFIID riid) override {
    return riid == IID_IXMLDOMElement ? static_cast<IXMLDOMElement*>(this) : nullptr;
  }
};

// ---- The parse error ---------------------------------------------------------------

class ParseError : public NoDispatch<IXMLDOMParseError> {
 public:
  // Works on its own copy of the result, so an error object a caller has kept does not change when
  // the document is loaded again.
  explicit ParseError(ParseResult r) : r_(std::move(r)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMParseError) {
      AddRef();
      *ppv = static_cast<IXMLDOMParseError*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_errorCode(LONG* v) override { return Num(r_.code, v); }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* v) override { return Out(r_.url, v); }
  HRESULT STDMETHODCALLTYPE get_reason(BSTR* v) override { return Out(r_.reason, v); }
  HRESULT STDMETHODCALLTYPE get_srcText(BSTR* v) override { return Out(r_.srcText, v); }
  HRESULT STDMETHODCALLTYPE get_line(LONG* v) override { return Num(r_.line, v); }
  HRESULT STDMETHODCALLTYPE get_linepos(LONG* v) override { return Num(r_.linepos, v); }
  HRESULT STDMETHODCALLTYPE get_filepos(LONG* v) override { return Num(r_.filepos, v); }

 private:
  static HRESULT Num(LONG n, LONG* out) {
    if (!out) return E_INVALIDARG;
    *out = n;
    return S_OK;
  }
  ParseResult r_;
};

// ---- The document ------------------------------------------------------------------

// What MSXML reports for a document that is not well-formed.
constexpr LONG kXmlParseError = static_cast<LONG>(0xC00CE500u);

class Document : public NodeImpl<IXMLDOMDocument3> {
 public:
  // Node and tree are left null on purpose; N and T below ask the shared state each time. All
  // Document objects made over one state thus show the same content and follow it through every
  // load.
  explicit Document(std::shared_ptr<DocState> state) : NodeImpl(nullptr, std::move(state), nullptr) {}
  xmlNodePtr N() const override { return reinterpret_cast<xmlNodePtr>(S()->Current()->doc); }
  std::shared_ptr<Tree> T() const override { return S()->Current(); }

  HRESULT STDMETHODCALLTYPE get_doctype(IXMLDOMDocumentType**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_implementation(IXMLDOMImplementation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** out) override {
    if (!out) return E_INVALIDARG;
    // The tree is fetched once and used for both the lookup and the new object. Two calls of T()
    // could straddle a load and pair a node with a tree that does not own it.
    auto tree = T();
    xmlNodePtr root = Xml().xmlDocGetRootElement(tree->doc);
    *out = root ? new Element(root, S(), tree) : nullptr;
    return root ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) override {
    xmlNodePtr n = NodeOf(element);
    // Comparing the documents also turns away nodes that were taken from this object before its
    // latest load, as they lie in an earlier tree.
    if (!n || n->type != XML_ELEMENT_NODE || n->doc != T()->doc) return E_INVALIDARG;
    if (n->parent) Xml().xmlUnlinkNode(n);
    T()->Release(n);
    // Returns the former root element, already unlinked, or null if there was none. It is handed
    // to the tree as an orphan, so objects that refer to it keep working and it is freed in the
    // end.
    xmlNodePtr old = Xml().xmlDocSetRootElement(T()->doc, n);
    if (old) T()->Adopt(old);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** out) override {
    if (!tagName || !out) return E_INVALIDARG;
    *out = nullptr;
    const std::string name = Utf8(tagName);
    if (Xml().xmlValidateQName(X(name), 0) != 0) return E_FAIL;
    auto tree = T();
    xmlNodePtr n = Xml().xmlNewDocNode(tree->doc, nullptr, X(name), nullptr);
    if (!n) return E_OUTOFMEMORY;
    // The element has no parent yet, so the tree owns it until Link or putref_documentElement puts
    // it in place. If that does not happen, it is freed with the tree.
    tree->Adopt(n);
    *out = new Element(n, S(), tree);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE createDocumentFragment(IXMLDOMDocumentFragment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createTextNode(BSTR, IXMLDOMText**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createComment(BSTR, IXMLDOMComment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createCDATASection(BSTR, IXMLDOMCDATASection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR, IXMLDOMAttribute**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createEntityReference(BSTR, IXMLDOMEntityReference**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override {
    if (!tagName || !list) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    auto tree = T();
    Descendants(reinterpret_cast<xmlNodePtr>(tree->doc), Utf8(tagName), &nodes);
    *list = new NodeList(std::move(nodes), S(), tree);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE createNode(VARIANT, BSTR, BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE nodeFromID(BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }

  // Parses `bytes` (with `encoding` forced, or as they declare); the tree
  // replaces the document's when it is well-formed.
  HRESULT Parse(const std::string& bytes, const char* encoding, const std::u16string& url, VARIANT_BOOL* ok) {
    // There are three ways out below. A forbidden DTD and a failed parse both store the error,
    // return S_FALSE and leave the former tree in use; a good parse swaps in the new one. `ok`
    // starts as false, so only that last way has to set it.
    if (ok) *ok = VARIANT_FALSE;
    xmlParserCtxtPtr ctxt = Xml().xmlNewParserCtxt();
    if (!ctxt) return E_OUTOFMEMORY;
    // Never the network, never an external DTD or entity, whatever the
    // document's settings: the text may come from anywhere.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    bool preserve;
    {
      // Held just for the copy: the parse can be long, and Property, called further down, takes
      // the same lock.
      std::lock_guard guard(S()->lock);
      preserve = S()->preserveWhiteSpace;
    }
    // Text nodes made up of blanks alone are dropped unless the document was told to preserve
    // them, so indentation does not show up among the children by default.
    if (!preserve) options |= XML_PARSE_NOBLANKS;
    // A null encoding lets the parser go by the byte order mark or the XML declaration.
    // XML_PARSE_RECOVER is not among the options, so text that is not well-formed gives a null
    // document rather than a partial tree.
    xmlDocPtr doc = Xml().xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
    ParseResult result;
    result.url = url;
    // "ProhibitDTD" refuses a document that declares a DTD at all (internal
    // subset, external reference or both), as MSXML does.
    if (doc && (doc->intSubset || doc->extSubset) && qvplat::EqualNoCase(S()->Property(u"ProhibitDTD"), u"true")) {
      Xml().xmlFreeDoc(doc);
      Xml().xmlFreeParserCtxt(ctxt);
      result.code = kXmlParseError;
      result.reason = u"DTD is prohibited.";
      std::lock_guard guard(S()->lock);
      S()->error = result;
      return S_FALSE;
    }
    if (!doc || !Xml().xmlDocGetRootElement(doc)) {
      // Points into the parser context, so everything needed from it is copied before the context
      // is freed.
      const xmlError* e = &ctxt->lastError;
      result.code = kXmlParseError;
      result.reason = e->message ? FromUtf8(e->message) : u"The document has no root element.";
      // Messages from libxml2 end with a line feed, which does not belong in the reason given to
      // the caller.
      while (!result.reason.empty() && (result.reason.back() == u'\n' || result.reason.back() == u' '))
        result.reason.pop_back();
      result.line = e->line;
      // For parser errors libxml2 puts the column into int2.
      result.linepos = e->int2;
      if (doc) Xml().xmlFreeDoc(doc);
      Xml().xmlFreeParserCtxt(ctxt);
      std::lock_guard guard(S()->lock);
      S()->error = result;
      return S_FALSE;
    }
    Xml().xmlFreeParserCtxt(ctxt);
    std::lock_guard guard(S()->lock);
    // The former tree is freed once nothing else refers to it; nodes and lists taken from it keep
    // it alive. This may happen right here with the state's lock held, so the destructor of Tree
    // must not take that lock.
    S()->tree = std::make_shared<Tree>(doc);
    S()->error = result;
    S()->url = url;
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_FALSE;
    if (source.vt != VT_BSTR || !source.bstrVal) return E_INVALIDARG;
    std::u16string path(source.bstrVal, SysStringLen(source.bstrVal));
    std::string bytes;
    ParseResult failure;
    failure.url = path;
    // Set in advance, since the two failures handled here, an address and a file that cannot be
    // opened, share this code and differ in the reason alone.
    failure.code = static_cast<LONG>(0x800C0005u);  // the resource was not found
    if (path.find(u"://") != std::u16string::npos && !StartsWithNoCase(path, u"file://")) {
      failure.reason = u"Addresses are not loaded: XML is read from the machine's files only.";
    } else {
      if (StartsWithNoCase(path, u"file:///")) path = path.substr(8);
      HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
      if (f == INVALID_HANDLE_VALUE) {
        failure.reason = u"The system cannot locate the object specified.";
      } else {
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(f);
        // No encoding is forced, unlike in loadXML: these are raw bytes, and the file itself says
        // how they are encoded. Parse stores its own result, so the failure prepared above is
        // dropped.
        return Parse(bytes, nullptr, path, ok);
      }
    }
    // Reached only when no file was opened. The tree and the URL of the former load stay as they
    // were.
    std::lock_guard guard(S()->lock);
    S()->error = failure;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* v) override {
    if (!v) return E_INVALIDARG;
    *v = 4;  // loads are done when they return
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** out) override {
    if (!out) return E_INVALIDARG;
    std::lock_guard guard(S()->lock);
    *out = new ParseError(S()->error);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override {
    std::lock_guard guard(S()->lock);
    return Out(S()->url, url);
  }
  // The member pointer picks the setting, so one getter and one setter serve all four flags, with
  // the null test and the lock in one place.
  HRESULT Flag(bool DocState::*flag, VARIANT_BOOL* out) {
    if (!out) return E_INVALIDARG;
    std::lock_guard guard(S()->lock);
    *out = (*S()).*flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Whatever is not VARIANT_FALSE counts as true, and Flag gives it back as VARIANT_TRUE even if
  // the caller passed 1.
  HRESULT SetFlag(bool DocState::*flag, VARIANT_BOOL value) {
    std::lock_guard guard(S()->lock);
    (*S()).*flag = value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* v) override { return Flag(&DocState::async, v); }
  HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL v) override { return SetFlag(&DocState::async, v); }
  // Loads have finished by the time they return, so there is nothing left to stop.
  HRESULT STDMETHODCALLTYPE abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE loadXML(BSTR text, VARIANT_BOOL* ok) override {
    // The text is UTF-16 already: what its declaration names does not apply.
    return Parse(Utf8(text), "UTF-8", u"", ok);
  }
  HRESULT STDMETHODCALLTYPE save(VARIANT destination) override {
    if (destination.vt != VT_BSTR || !destination.bstrVal) return E_INVALIDARG;
    // Holding the tree keeps it in place during the dump, even if the document is loaded again
    // meanwhile.
    auto tree = T();
    xmlChar* text = nullptr;
    int size = 0;
    // Written without added indentation. The text is allocated by libxml2 and has to go back
    // through Xml().Free on each way out. It is complete before the file is opened, because
    // CREATE_ALWAYS empties an existing file and a failed dump should not cost its content.
    Xml().xmlDocDumpFormatMemoryEnc(tree->doc, &text, &size, "UTF-8", 0);
    if (!text) return E_OUTOFMEMORY;
    std::u16string path(destination.bstrVal, SysStringLen(destination.bstrVal));
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      Xml().Free(text);
      return HRESULT_FROM_WIN32(GetLastError());
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(f, text, static_cast<DWORD>(size), &written, nullptr);
    // Read before CloseHandle, which may set an error value of its own.
    const DWORD error = GetLastError();
    CloseHandle(f);
    Xml().Free(text);
    return ok && written == static_cast<DWORD>(size) ? S_OK : HRESULT_FROM_WIN32(error);
  }
  HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* v) override { return Flag(&DocState::validateOnParse, v); }
  HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL v) override { return SetFlag(&DocState::validateOnParse, v); }
  HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* v) override {
    return Flag(&DocState::resolveExternals, v);
  }
  HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL v) override {
    return SetFlag(&DocState::resolveExternals, v);
  }
  HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* v) override {
    return Flag(&DocState::preserveWhiteSpace, v);
  }
  HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL v) override {
    return SetFlag(&DocState::preserveWhiteSpace, v);
  }
  HRESULT STDMETHODCALLTYPE put_onreadystatechange(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ondataavailable(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ontransformnode(VARIANT) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_namespaces(IXMLDOMSchemaCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_schemas(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_schemas(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE validate(IXMLDOMParseError**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override {
    if (!name) return E_INVALIDARG;
    // Names have to match one of the list below exactly, case included; any other is refused with
    // E_INVALIDARG.
    std::u16string key(name, SysStringLen(name));
    static const char16_t* const known[] = {u"SelectionNamespaces", u"SelectionLanguage", u"NewParser",
                                            u"AllowDocumentFunction", u"ProhibitDTD", u"AllowXsltScript",
                                            u"ResolveExternals", u"ServerHTTPRequest", u"MultipleErrorMessages",
                                            u"ValidateOnParse", u"NormalizeAttributeValues", u"MaxElementDepth",
                                            u"MaxXMLSize", u"UseInlineSchema", u"ForcedResync"};
    bool found = false;
    for (auto* k : known) found = found || key == k;
    if (!found) return E_INVALIDARG;
    // All values are kept as text: VARIANT_TRUE becomes "true", which is the form Parse compares
    // ProhibitDTD with, and the integer 5 becomes "5". A value of another type is stored as an
    // empty string.
    std::u16string text;
    if (value.vt == VT_BSTR && value.bstrVal)
      text.assign(value.bstrVal, SysStringLen(value.bstrVal));
    else if (value.vt == VT_BOOL)
      text = value.boolVal ? u"true" : u"false";
    else if (value.vt == VT_I4)
      text = FromUtf8(std::to_string(value.lVal));
    if (key == u"SelectionLanguage" && text != u"XPath") return E_FAIL;  // XSLPattern went with MSXML 6
    std::lock_guard guard(S()->lock);
    S()->properties[key] = text;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override {
    if (!name || !value) return E_INVALIDARG;
    VariantInit(value);
    std::u16string key(name, SysStringLen(name));
    // Held until the end, because `it` points into the map and the value is copied from there.
    // Properties come back as strings even if they were set as a boolean or a number, and
    // SelectionLanguage is the one that can be read before being set.
    std::lock_guard guard(S()->lock);
    auto it = S()->properties.find(key);
    if (it == S()->properties.end()) return E_INVALIDARG;
    value->vt = VT_BSTR;
    return Out(it->second, &value->bstrVal);
  }
  HRESULT STDMETHODCALLTYPE validateNode(IXMLDOMNode*, IXMLDOMParseError**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE importNode(IXMLDOMNode*, VARIANT_BOOL, IXMLDOMNode**) override { return E_NOTIMPL; }

 protected:
  void* Offer(REFIID riid) override {
    // Each of these interfaces extends the one before it, so a pointer to the third serves for all
    // of them.
    if (riid == IID_IXMLDOMDocument || riid == IID_IXMLDOMDocument2 || riid == IID_IXMLDOMDocument3)
      return static_cast<IXMLDOMDocument3*>(this);
    return nullptr;
  }
};

// Defined down here because it creates a Document, a class that is itself derived from NodeImpl
// and not complete until this point.
template <class I>
HRESULT STDMETHODCALLTYPE NodeImpl<I>::get_ownerDocument(IXMLDOMDocument** doc) {
  if (!doc) return E_INVALIDARG;
  *doc = new Document(S());
  return S_OK;
}

// The class chosen decides which interfaces the object offers. A document is wrapped with its
// state alone, as it finds its tree through that.
IXMLDOMNode* Wrap(xmlNodePtr n, const std::shared_ptr<DocState>& state, const std::shared_ptr<Tree>& tree) {
  switch (n->type) {
    case XML_ELEMENT_NODE: return new Element(n, state, tree);
    case XML_ATTRIBUTE_NODE: return new Attribute(n, state, tree);
    case XML_DOCUMENT_NODE: return new Document(state);
    default: return new Node(n, state, tree);
  }
}

// ---- The namespace manager ----------------------------------------------------------

class NamespaceManager : public Counted<IMXNamespaceManager> {
 public:
  using Context = std::vector<std::pair<std::u16string, std::u16string>>;  // prefix, URI; later ones win

  NamespaceManager() { reset(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMXNamespaceManager) {
      AddRef();
      *ppv = static_cast<IMXNamespaceManager*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE putAllowOverride(VARIANT_BOOL v) override {
    allowOverride_ = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAllowOverride(VARIANT_BOOL* v) override {
    if (!v) return E_POINTER;
    *v = allowOverride_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    // The outermost context, with the one prefix that XML binds by itself. popContext does not
    // remove it, so contexts_ is never empty and back() can be used without a test.
    contexts_.assign(1, Context{{u"xml", u"http://www.w3.org/XML/1998/namespace"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE pushContext() override {
    contexts_.push_back({});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE pushNodeContext(IXMLDOMNode* node, VARIANT_BOOL deep) override {
    xmlNodePtr n = NodeOf(node);
    if (!n) return E_INVALIDARG;
    Context context;
    // With deep, what the ancestors declare too, the nearest last so it wins.
    std::vector<xmlNodePtr> chain;
    // Without `deep` the chain is the node alone. With it, if the root binds a to u1 and its child
    // binds a to u2, the pairs are stored in that order and InScope ends with u2. A node that is
    // not an element adds an empty context, which still needs its popContext.
    for (xmlNodePtr a = n; a && a->type == XML_ELEMENT_NODE; a = deep ? a->parent : nullptr) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      for (xmlNsPtr ns = (*it)->nsDef; ns; ns = ns->next)
        context.emplace_back(ns->prefix ? Wide(ns->prefix) : u"", Wide(ns->href));
    contexts_.push_back(std::move(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE popContext() override {
    if (contexts_.size() <= 1) return E_FAIL;
    contexts_.pop_back();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE declarePrefix(const WCHAR* prefix, const WCHAR* uri) override {
    if (!uri) return E_INVALIDARG;
    std::u16string p = prefix ? prefix : u"";
    // Only the innermost context is searched: allowOverride_ decides about a second declaration in
    // the same context, while a prefix from an outer one can be bound anew either way.
    for (auto& [have, u] : contexts_.back())
      if (have == p) {
        if (!allowOverride_) return E_FAIL;
        u = uri;
        return S_OK;
      }
    contexts_.back().emplace_back(p, uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getDeclaredPrefix(LONG index, WCHAR* buffer, int* size) override {
    // The index counts the merged bindings, worked out afresh on each call, so the numbers can
    // shift after a push, a pop or a declaration. A caller can count up from 0 until it gets
    // E_INVALIDARG.
    const auto bindings = InScope();
    if (index < 0 || static_cast<size_t>(index) >= bindings.size()) return E_INVALIDARG;
    return Copy(bindings[static_cast<size_t>(index)].first, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE getPrefix(const WCHAR* uri, LONG index, WCHAR* buffer, int* size) override {
    if (!uri) return E_INVALIDARG;
    // Counts the prefixes bound to this URI, not all bindings, as the increment is reached only
    // after the URI has matched. With a bound to u, b to v and c to u, index 1 for u skips a,
    // passes b uncounted and gives c.
    LONG seen = 0;
    for (auto& [prefix, u] : InScope())
      if (u == uri && seen++ == index) return Copy(prefix, buffer, size);
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE getURI(const WCHAR* prefix, IXMLDOMNode* node, WCHAR* buffer, int* size) override {
    std::u16string p = prefix ? prefix : u"";
    if (node) {
      xmlNodePtr n = NodeOf(node);
      if (!n) return E_INVALIDARG;
      // Kept in a variable because X borrows its buffer. With a node the answer comes from the
      // declarations around that node and the manager's own contexts are not consulted; an empty
      // prefix is passed as null, which asks for the default namespace.
      const std::string p8 = ToUtf8(p);
      xmlNsPtr ns = Xml().xmlSearchNs(n->doc, n, p.empty() ? nullptr : X(p8));
      if (!ns) return S_FALSE;
      return Copy(Wide(ns->href), buffer, size);
    }
    for (auto& [have, u] : InScope())
      if (have == p) return Copy(u, buffer, size);
    return S_FALSE;
  }

 private:
  // Each prefix once, bound to its innermost URI, in the order first declared.
  Context InScope() const {
    // Goes from the outermost context to the innermost. With a bound to u1 in one context and then
    // b to v and a to u2 in the next, the result is xml, a with u2, b with v: the URI is replaced
    // and the place kept.
    Context out;
    for (auto& context : contexts_)
      for (auto& binding : context) {
        bool replaced = false;
        for (auto& have : out)
          if (have.first == binding.first) {
            have.second = binding.second;
            replaced = true;
          }
        if (!replaced) out.push_back(binding);
      }
    return out;
  }
  // A null buffer asks for the length; a buffer too small for the text
  // gives E_INVALIDARG; the NUL is written when there is room for it.
  static HRESULT Copy(const std::u16string& text, WCHAR* buffer, int* size) {
    if (!size) return E_POINTER;
    // Lengths are in characters, without the NUL. For "abc", a size of 2 fails and reports 3, a
    // size of 3 copies the three characters with no NUL, and a size of 4 adds it.
    const int length = static_cast<int>(text.size());
    if (!buffer) {
      *size = length;
      return S_OK;
    }
    if (*size < length) {
      *size = length;
      return E_INVALIDARG;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    // This compares with the capacity the caller passed in, so it has to come before *size is
    // overwritten with the length.
    if (*size > length) buffer[length] = 0;
    *size = length;
    return S_OK;
  }

  // Outermost first; the last one receives new declarations.
  std::vector<Context> contexts_;
  bool allowOverride_ = true;
};

HRESULT MakeDocument(REFIID riid, void** ppv) {
  // Every node comes from a document: libxml2 is open from here on.
  if (!OpenXml()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // Made after OpenXml has succeeded, because the initialisers of DocState already create an empty
  // libxml2 document.
  auto* doc = new Document(std::make_shared<DocState>());
  HRESULT hr = doc->QueryInterface(riid, ppv);
  // Drops the reference that came with `new`. If QueryInterface succeeded, the caller's reference
  // keeps the object; if it did not know the interface, the object is destroyed here.
  doc->Release();
  return hr;
}

// Does not open libxml2 itself: the contexts are plain strings, and the methods that take a node
// get it from a document, for which the library was opened.
HRESULT MakeNamespaceManager(REFIID riid, void** ppv) {
  auto* manager = new NamespaceManager;
  HRESULT hr = manager->QueryInterface(riid, ppv);
  manager->Release();
  return hr;
}

}  // namespace

// All the DOMDocument class ids lead to the same implementation, whatever version they name. Null
// means that the class is not one of those made here.
IClassFactory* XmlClass(REFCLSID clsid) {
  if (clsid == CLSID_DOMDocument60 || clsid == CLSID_DOMDocument40 || clsid == CLSID_DOMDocument30 ||
      clsid == CLSID_DOMDocument26 || clsid == CLSID_DOMDocument)
    return new Factory(MakeDocument);
  if (clsid == CLSID_MXNamespaceManager60) return new Factory(MakeNamespaceManager);
  return nullptr;
}

}  // namespace qvplat::ole
