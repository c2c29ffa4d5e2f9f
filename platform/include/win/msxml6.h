// The XML DOM (msxml6.h, "msxml6.dll"; the classes are the layer's own, over
// libxml2). DOMDocument60 (and the older document classes, which give the
// same object), and MXNamespaceManager60, made by CoCreateInstance.
//
// What is there: load (a file path of the machine) and loadXML with
// parseError, save to a file path, xml, documentElement, createElement,
// getElementsByTagName, nodes' names, types, values and text, children and
// siblings, appendChild/removeChild/insertBefore, elements' attributes
// (getAttribute/setAttribute/removeAttribute), selectNodes/selectSingleNode
// with XPath 1.0 and the property "SelectionNamespaces", node lists, the
// namespace manager's contexts and prefixes. Other methods answer E_NOTIMPL.
//
// XML from outside is read safely whatever the document's settings say: no
// external entity or DTD is ever loaded (resolveExternals is kept but does
// nothing), nothing is fetched from the network (an address given to load
// fails), and entity expansion stays within libxml2's limits.
#pragma once

#include "win/oleauto.h"

// Declares the COM interfaces and ids through which callers parse, walk, query, change and save an
// XML tree. A caller creates a document by its CLSID, fills it with load or loadXML, and reaches
// elements, attributes and lists as further interface pointers from it; a failed parse is
// described by the parse error object. Elements, attributes and documents derive from the node
// interface, so tree calls work on each of them. The namespace manager stands apart and maps
// prefixes to URIs in nested contexts. The forward declarations are needed because the interfaces
// name one another in their signatures.
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMElement;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;
struct IXMLDOMSchemaCollection;

// The numbers are the DOM's own nodeType values, so they must not be renumbered: 1 is an element,
// 3 a text and 9 the document. NODE_INVALID is no DOM type.
typedef enum tagDOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12
} DOMNodeType;

// Shorthand for the COM calling convention on the methods below. It is undefined again after the
// last interface, so the short name does not leak into files that include this header.
#define QV_M STDMETHODCALLTYPE

// Calls go through vtable slots, so the order of the methods is part of the contract: adding,
// moving or dropping one shifts those after it, here and in the derived interfaces. After
// IUnknown's three slots and IDispatch's four, get_nodeName is slot 7 (from 0) and
// transformNodeToObject, the 36th method, is slot 42. By COM's rules the caller owns what comes
// out: it frees a BSTR, clears a VARIANT and releases an interface pointer.
struct IXMLDOMNode : public IDispatch {
  virtual HRESULT QV_M get_nodeName(BSTR* name) = 0;
  // A VARIANT rather than a BSTR because a DOM value can be null: elements and documents have
  // none, and their content is reached through their children or get_text.
  virtual HRESULT QV_M get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT QV_M put_nodeValue(VARIANT value) = 0;
  virtual HRESULT QV_M get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT QV_M get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT QV_M get_childNodes(IXMLDOMNodeList** childList) = 0;
  virtual HRESULT QV_M get_firstChild(IXMLDOMNode** firstChild) = 0;
  virtual HRESULT QV_M get_lastChild(IXMLDOMNode** lastChild) = 0;
  virtual HRESULT QV_M get_previousSibling(IXMLDOMNode** previousSibling) = 0;
  virtual HRESULT QV_M get_nextSibling(IXMLDOMNode** nextSibling) = 0;
  virtual HRESULT QV_M get_attributes(IXMLDOMNamedNodeMap** attributeMap) = 0;
  // refChild is a VARIANT holding the sibling to insert in front of. In the DOM a null reference
  // child means the end of the list, which makes the call the same as appendChild.
  virtual HRESULT QV_M insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT QV_M replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT QV_M removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
  virtual HRESULT QV_M appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  // VARIANT_TRUE is -1, not 1, so test the answer against VARIANT_FALSE or for non-zero; a
  // comparison with 1 fails.
  virtual HRESULT QV_M hasChildNodes(VARIANT_BOOL* hasChild) = 0;
  virtual HRESULT QV_M get_ownerDocument(IXMLDOMDocument** XMLDOMDocument) = 0;
  virtual HRESULT QV_M cloneNode(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) = 0;
  virtual HRESULT QV_M get_nodeTypeString(BSTR* nodeType) = 0;
  virtual HRESULT QV_M get_text(BSTR* text) = 0;
  virtual HRESULT QV_M put_text(BSTR text) = 0;
  virtual HRESULT QV_M get_specified(VARIANT_BOOL* isSpecified) = 0;
  virtual HRESULT QV_M get_definition(IXMLDOMNode** definitionNode) = 0;
  virtual HRESULT QV_M get_nodeTypedValue(VARIANT* typedValue) = 0;
  virtual HRESULT QV_M put_nodeTypedValue(VARIANT typedValue) = 0;
  virtual HRESULT QV_M get_dataType(VARIANT* dataTypeName) = 0;
  virtual HRESULT QV_M put_dataType(BSTR dataTypeName) = 0;
  virtual HRESULT QV_M get_xml(BSTR* xmlString) = 0;
  virtual HRESULT QV_M transformNode(IXMLDOMNode* stylesheet, BSTR* xmlString) = 0;
  // The query is evaluated with this node as the context, so a relative path such as "item" looks
  // at its children, while "//item" starts from the root of the tree. Prefixes in the query are
  // resolved by the document's SelectionNamespaces property, not by the prefixes used in the XML.
  virtual HRESULT QV_M selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
  virtual HRESULT QV_M selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;
  virtual HRESULT QV_M get_parsed(VARIANT_BOOL* isParsed) = 0;
  virtual HRESULT QV_M get_namespaceURI(BSTR* namespaceURI) = 0;
  virtual HRESULT QV_M get_prefix(BSTR* prefixString) = 0;
  virtual HRESULT QV_M get_baseName(BSTR* nameString) = 0;
  virtual HRESULT QV_M transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT outputObject) = 0;

 protected:
  // Protected, so that deleting through an interface pointer does not compile; an object's life is
  // ended by Release. It is not virtual because a virtual destructor would take vtable slots and
  // shift those of the derived interfaces. The other interfaces here follow the same pattern.
  ~IXMLDOMNode() = default;
};

// Two ways to walk a list: get_item with an index from 0 up to get_length less one, or nextNode,
// which advances a position kept in the list itself.
struct IXMLDOMNodeList : public IDispatch {
  virtual HRESULT QV_M get_item(LONG index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT QV_M get_length(LONG* listLength) = 0;
  // The position belongs to the list object, so two loops sharing one pointer disturb each other.
  // Call reset before walking the list again, and end the loop on a null node: a success code
  // alone does not prove that a node came back.
  virtual HRESULT QV_M nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT QV_M reset() = 0;
  // The enumerator for COM's "for each" loops, given as IUnknown; the caller queries it for
  // IEnumVARIANT.
  virtual HRESULT QV_M get__newEnum(IUnknown** ppUnk) = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

// The attributes of a node, found by name as well as by position. It has the list's walking
// methods but does not derive from IXMLDOMNodeList, and its slots differ, so the one must not be
// cast to the other.
struct IXMLDOMNamedNodeMap : public IDispatch {
  virtual HRESULT QV_M getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
  virtual HRESULT QV_M setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) = 0;
  virtual HRESULT QV_M removeNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
  virtual HRESULT QV_M get_item(LONG index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT QV_M get_length(LONG* listLength) = 0;
  // Matches by local name and namespace URI, so the prefix written in the XML does not matter;
  // getNamedItem takes the name with its prefix.
  virtual HRESULT QV_M getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
  virtual HRESULT QV_M removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
  virtual HRESULT QV_M nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT QV_M reset() = 0;
  virtual HRESULT QV_M get__newEnum(IUnknown** ppUnk) = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

// Its own methods begin at slot 43, straight after the node's. getAttribute and setAttribute deal
// in values, the ...AttributeNode methods in attribute objects.
struct IXMLDOMElement : public IXMLDOMNode {
  virtual HRESULT QV_M get_tagName(BSTR* tagName) = 0;
  // The VARIANT lets a missing attribute (null) be told from one that is present but empty. Check
  // its type before using it as a string, since S_FALSE also passes SUCCEEDED.
  virtual HRESULT QV_M getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT QV_M setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT QV_M removeAttribute(BSTR name) = 0;
  virtual HRESULT QV_M getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode) = 0;
  virtual HRESULT QV_M setAttributeNode(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
  virtual HRESULT QV_M removeAttributeNode(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
  virtual HRESULT QV_M getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
  // Merges neighbouring text nodes in the subtree, which can arise when text is added piece by
  // piece.
  virtual HRESULT QV_M normalize() = 0;

 protected:
  ~IXMLDOMElement() = default;
};

// An attribute is a node but, in the DOM, not a child of its element: walking childNodes never
// meets it, and it is reached through get_attributes or getAttributeNode.
struct IXMLDOMAttribute : public IXMLDOMNode {
  virtual HRESULT QV_M get_name(BSTR* attributeName) = 0;
  virtual HRESULT QV_M get_value(VARIANT* attributeValue) = 0;
  virtual HRESULT QV_M put_value(VARIANT attributeValue) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

// Describes the outcome of the last parse; an error code of 0 means that there was no error.
struct IXMLDOMParseError : public IDispatch {
  virtual HRESULT QV_M get_errorCode(LONG* errorCode) = 0;
  virtual HRESULT QV_M get_url(BSTR* urlString) = 0;
  virtual HRESULT QV_M get_reason(BSTR* reasonString) = 0;
  virtual HRESULT QV_M get_srcText(BSTR* sourceString) = 0;
  virtual HRESULT QV_M get_line(LONG* lineNumber) = 0;
  virtual HRESULT QV_M get_linepos(LONG* linePosition) = 0;
  virtual HRESULT QV_M get_filepos(LONG* filePosition) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};

// The document is itself the root node, of type NODE_DOCUMENT; the top element is its child, given
// by get_documentElement. Nodes from the create methods belong to the document but are in no place
// in the tree until appendChild or insertBefore puts them there.
struct IXMLDOMDocument : public IXMLDOMNode {
  virtual HRESULT QV_M get_doctype(IXMLDOMDocumentType** documentType) = 0;
  virtual HRESULT QV_M get_implementation(IXMLDOMImplementation** impl) = 0;
  virtual HRESULT QV_M get_documentElement(IXMLDOMElement** DOMElement) = 0;
  virtual HRESULT QV_M putref_documentElement(IXMLDOMElement* DOMElement) = 0;
  virtual HRESULT QV_M createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT QV_M createDocumentFragment(IXMLDOMDocumentFragment** docFrag) = 0;
  virtual HRESULT QV_M createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT QV_M createComment(BSTR data, IXMLDOMComment** comment) = 0;
  virtual HRESULT QV_M createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  virtual HRESULT QV_M createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) = 0;
  virtual HRESULT QV_M createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT QV_M createEntityReference(BSTR name, IXMLDOMEntityReference** entityRef) = 0;
  // Declared here and in IXMLDOMElement separately, since neither derives from the other: slot 55
  // here, slot 50 there. A call through a wrongly cast pointer would therefore run another method.
  virtual HRESULT QV_M getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
  // Of the create methods, the one that takes a namespace URI. get_namespaceURI has no matching
  // setter, so the namespace has to be chosen here.
  virtual HRESULT QV_M createNode(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  virtual HRESULT QV_M nodeFromID(BSTR idString, IXMLDOMNode** node) = 0;
  // Success is told twice, by the HRESULT and by isSuccessful. A document that does not parse can
  // answer S_FALSE, which SUCCEEDED accepts, so test the flag and then read get_parseError.
  virtual HRESULT QV_M load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT QV_M get_readyState(LONG* value) = 0;
  virtual HRESULT QV_M get_parseError(IXMLDOMParseError** errorObj) = 0;
  virtual HRESULT QV_M get_url(BSTR* urlString) = 0;
  virtual HRESULT QV_M get_async(VARIANT_BOOL* isAsync) = 0;
  virtual HRESULT QV_M put_async(VARIANT_BOOL isAsync) = 0;
  virtual HRESULT QV_M abort() = 0;
  virtual HRESULT QV_M loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT QV_M save(VARIANT destination) = 0;
  virtual HRESULT QV_M get_validateOnParse(VARIANT_BOOL* isValidating) = 0;
  virtual HRESULT QV_M put_validateOnParse(VARIANT_BOOL isValidating) = 0;
  virtual HRESULT QV_M get_resolveExternals(VARIANT_BOOL* isResolving) = 0;
  virtual HRESULT QV_M put_resolveExternals(VARIANT_BOOL isResolving) = 0;
  virtual HRESULT QV_M get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) = 0;
  // Bears on how the text is parsed, so set it before load or loadXML; whitespace dropped by a
  // parse does not come back by changing it afterwards.
  virtual HRESULT QV_M put_preserveWhiteSpace(VARIANT_BOOL isPreserving) = 0;
  virtual HRESULT QV_M put_onreadystatechange(VARIANT readystatechangeSink) = 0;
  virtual HRESULT QV_M put_ondataavailable(VARIANT ondataavailableSink) = 0;
  virtual HRESULT QV_M put_ontransformnode(VARIANT ontransformnodeSink) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

// Continues the document's vtable: its 33 methods fill slots 43 to 75, so get_namespaces is slot
// 76.
struct IXMLDOMDocument2 : public IXMLDOMDocument {
  virtual HRESULT QV_M get_namespaces(IXMLDOMSchemaCollection** namespaceCollection) = 0;
  virtual HRESULT QV_M get_schemas(VARIANT* otherCollection) = 0;
  virtual HRESULT QV_M putref_schemas(VARIANT otherCollection) = 0;
  virtual HRESULT QV_M validate(IXMLDOMParseError** errorObj) = 0;
  // "SelectionNamespaces" takes declarations as they stand in XML, for example xmlns:a='urn:x',
  // after which "//a:item" finds item elements in urn:x. This is needed even for a default
  // namespace, because an unprefixed name in XPath 1.0 matches only elements in no namespace.
  virtual HRESULT QV_M setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT QV_M getProperty(BSTR name, VARIANT* value) = 0;

 protected:
  ~IXMLDOMDocument2() = default;
};

struct IXMLDOMDocument3 : public IXMLDOMDocument2 {
  virtual HRESULT QV_M validateNode(IXMLDOMNode* node, IXMLDOMParseError** errorObj) = 0;
  // Copies a node of another document for use in this one. The source stays where it is, and the
  // clone still has to be inserted.
  virtual HRESULT QV_M importNode(IXMLDOMNode* node, VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;

 protected:
  ~IXMLDOMDocument3() = default;
};

// Derives from IUnknown alone, so its methods start at slot 3 and it cannot be called through
// IDispatch. Strings are plain wide C strings here, not BSTRs, and the caller supplies the buffers
// for results.
struct IMXNamespaceManager : public IUnknown {
  virtual HRESULT QV_M putAllowOverride(VARIANT_BOOL fOverride) = 0;
  virtual HRESULT QV_M getAllowOverride(VARIANT_BOOL* fOverride) = 0;
  virtual HRESULT QV_M reset() = 0;
  // Opens a nested scope for declarations; popContext drops it with the prefixes declared in it,
  // so pushes and pops must pair up.
  virtual HRESULT QV_M pushContext() = 0;
  virtual HRESULT QV_M pushNodeContext(IXMLDOMNode* contextNode, VARIANT_BOOL fDeep) = 0;
  virtual HRESULT QV_M popContext() = 0;
  virtual HRESULT QV_M declarePrefix(const WCHAR* prefix, const WCHAR* namespaceURI) = 0;
  // The index-th prefix declared in the current context; *pcchPrefix in:
  // the buffer's size, out: the prefix's length. A null buffer asks for the
  // length; E_INVALIDARG past the last prefix.
  virtual HRESULT QV_M getDeclaredPrefix(LONG nIndex, WCHAR* pwchPrefix, int* pcchPrefix) = 0;
  // The index-th prefix bound to the URI in the current context (the same
  // size protocol); E_FAIL when there is none.
  virtual HRESULT QV_M getPrefix(const WCHAR* pwszNamespaceURI, LONG nIndex, WCHAR* pwchPrefix,
                                 int* pcchPrefix) = 0;
  // The reverse of getPrefix. It needs no index, since a prefix stands for one URI at a time while
  // a URI may have several prefixes.
  virtual HRESULT QV_M getURI(const WCHAR* pwchPrefix, IXMLDOMNode* pContextNode, WCHAR* pwchUri, int* pcchUri) = 0;

 protected:
  ~IMXNamespaceManager() = default;
};

#undef QV_M

// Classes
inline constexpr CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// These ids are inline constexpr so that many source files can include the header and still share
// one definition. Several differ in their first field alone (0xf5078f1b here, 0xf5078f32 for the
// next), so copy them with care.
inline constexpr CLSID CLSID_DOMDocument26 = {0xf5078f1b, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
inline constexpr CLSID CLSID_DOMDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
inline constexpr CLSID CLSID_DOMDocument40 = {0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
inline constexpr CLSID CLSID_DOMDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
inline constexpr CLSID CLSID_MXNamespaceManager60 = {0x88d96a11, 0xf192, 0x11d4,
                                                     {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
// Interfaces
inline constexpr IID IID_IXMLDOMNode = {0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// An IID promises a particular vtable. If two of these were swapped, QueryInterface would hand out
// a pointer whose slots do not fit the caller's type. The node family shares all but the last
// digits of the first field: 80 for the node, 81 for the document, 86 for the element.
inline constexpr IID IID_IXMLDOMDocument = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {0x2933bf82, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {0x2933bf83, 0x7b36, 0x11d2,
                                                {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {0x2933bf85, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// Stands for the longest document vtable, ending with importNode at slot 83; answer it only with
// an object that implements IXMLDOMDocument3.
inline constexpr IID IID_IXMLDOMDocument3 = {0x2933bf96, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMParseError = {0x3efaa426, 0x272f, 0x11d2,
                                              {0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82}};
inline constexpr IID IID_IMXNamespaceManager = {0xc90352f6, 0x643c, 0x4fbc,
                                                {0xbb, 0x23, 0xe9, 0x96, 0xeb, 0x2d, 0x51, 0xfd}};
