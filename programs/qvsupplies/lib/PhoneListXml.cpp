#include "PhoneListXml.h"

#include <functional>

#include "qvplat/com_hold.h"
#include "win/msxml6.h"

namespace qvsupplies {

namespace {

constexpr size_t kTextMax = 259;

template <class T>
using Com = qvplat::ComHold<T>;
using Bstr = qvplat::BstrHold;

std::u16string Take(BSTR text) {
  std::u16string out(text ? text : u"", text ? SysStringLen(text) : 0);
  SysFreeString(text);
  return out.substr(0, kTextMax);
}

// An element's text; false for a node that is no element.
bool TextOf(IXMLDOMNode* node, std::u16string* out) {
  Com<IXMLDOMElement> element;
  if (!node || node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)) != S_OK || !element)
    return false;
  BSTR text = nullptr;
  if (element->get_text(&text) != S_OK) return false;
  *out = Take(text);
  return true;
}

// The nodes of a list in order; `f` returns false to stop. The count, or -1
// when there is no list.
LONG Each(IXMLDOMNodeList* list, const std::function<bool(IXMLDOMNode*)>& f) {
  if (!list) return -1;
  LONG count = 0;
  list->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    Com<IXMLDOMNode> item;
    if (list->get_item(i, &item) != S_OK || !item) continue;
    if (!f(item.p)) break;
  }
  return count;
}

LONG Select(IXMLDOMNode* node, const char16_t* query, const std::function<bool(IXMLDOMNode*)>& f) {
  Com<IXMLDOMNodeList> list;
  Bstr q(query);
  if (node->selectNodes(q.b, &list) != S_OK) return -1;
  return Each(list.p, f);
}

// The text of the first node of the query; false when there is none or it
// gives no text.
bool FirstText(IXMLDOMNode* node, const char16_t* query, std::u16string* out) {
  Com<IXMLDOMNode> found;
  Bstr q(query);
  return node->selectSingleNode(q.b, &found) == S_OK && found && TextOf(found.p, out);
}

// The entries of the root's first direct child element of that name.
bool Entries(IXMLDOMElement* root, const char16_t* list, const char16_t* entry, IXMLDOMNodeList** out) {
  if (!root) return false;
  Com<IXMLDOMNodeList> children;
  if (root->get_childNodes(&children) != S_OK || !children) return false;
  Com<IXMLDOMElement> found;
  Each(children.p, [&](IXMLDOMNode* child) {
    DOMNodeType type{};
    BSTR name = nullptr;
    if (child->get_nodeType(&type) != S_OK || type != NODE_ELEMENT || child->get_nodeName(&name) != S_OK) return true;
    if (Take(name) != list) return true;
    child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&found));
    return false;
  });
  if (!found) return false;
  Bstr tag(entry);
  if (found->getElementsByTagName(tag.b, out) != S_OK || !*out) return false;
  LONG count = 0;
  (*out)->get_length(&count);
  return count > 0;
}

}  // namespace

PhoneListXml::PhoneListXml() {
  for (const CLSID* clsid : {&CLSID_DOMDocument60, &CLSID_DOMDocument40, &CLSID_DOMDocument30})
    if (!document_ && CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                                            CLSCTX_LOCAL_SERVER,
                                       IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document_)) != S_OK)
      document_ = nullptr;
}

PhoneListXml::~PhoneListXml() {
  if (root_) root_->Release();
  if (document_) document_->Release();
}

bool PhoneListXml::LoadFile(const std::u16string& path) {
  if (!document_ || path.empty()) return false;
  document_->put_async(VARIANT_FALSE);
  // A downloaded list must not make the reader fetch or expand anything.
  document_->put_resolveExternals(VARIANT_FALSE);
  document_->put_validateOnParse(VARIANT_FALSE);
  Bstr prohibit(u"ProhibitDTD");
  VARIANT yes;
  VariantInit(&yes);
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  document_->setProperty(prohibit.b, yes);
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(path.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = document_->load(source, &loaded);
  VariantClear(&source);
  if (hr != S_OK || loaded != VARIANT_TRUE) return false;
  IXMLDOMElement* root = nullptr;
  if (document_->get_documentElement(&root) != S_OK || !root) return false;
  if (root_) root_->Release();
  root_ = root;
  return true;
}

bool PhoneListXml::ReadProducts(std::map<std::u16string, std::vector<std::u16string>>* products) {
  Com<IXMLDOMNodeList> entries;
  if (!Entries(root_, u"ProductList", u"Product", &entries)) return false;
  bool ok = true;
  Each(entries.p, [&](IXMLDOMNode* product) {
    std::vector<std::u16string> names, ids;
    LONG nameCount = Select(product, u".//Name", [&](IXMLDOMNode* n) {
      std::u16string text;
      if (!TextOf(n, &text)) return ok = false;
      names.push_back(text);
      return true;
    });
    if (!ok || nameCount < 0) return ok = false;
    Select(product, u".//ID", [&](IXMLDOMNode* n) {
      std::u16string text;
      if (!TextOf(n, &text)) return ok = false;
      ids.push_back(text);
      return true;
    });
    if (!ok) return false;
    // A product without identifiers names nothing to order.
    if (!ids.empty())
      for (const std::u16string& name : names) (*products)[name] = ids;
    return true;
  });
  return ok;
}

bool PhoneListXml::ReadPhones(std::map<std::u16string, std::u16string>* numbers, std::vector<std::u16string>* ids) {
  Com<IXMLDOMNodeList> entries;
  if (!Entries(root_, u"PhoneList", u"Phone", &entries)) return false;
  bool ok = true;
  Each(entries.p, [&](IXMLDOMNode* phone) {
    std::u16string id, number;
    if (!FirstText(phone, u".//ID", &id) || !FirstText(phone, u".//Number", &number)) return ok = false;
    (*numbers)[id] = number;
    ids->push_back(id);
    return true;
  });
  return ok;
}

bool PhoneListXml::ReadPhoneLocales(std::map<std::u16string, std::u16string>* phoneOfLocale) {
  Com<IXMLDOMNodeList> entries;
  if (!Entries(root_, u"PhoneList", u"Phone", &entries)) return false;
  bool ok = true;
  Each(entries.p, [&](IXMLDOMNode* phone) {
    std::u16string id, ignored;
    Com<IXMLDOMNode> locale;
    Bstr q(u".//Locale");
    if (!FirstText(phone, u".//ID", &id) || phone->selectSingleNode(q.b, &locale) != S_OK || !locale)
      return ok = false;
    LONG count = Select(phone, u".//LocaleID", [&](IXMLDOMNode* n) {
      std::u16string text;
      if (!TextOf(n, &text)) return ok = false;
      (*phoneOfLocale)[text] = id;
      return true;
    });
    // A phone entry without locales ends the pass.
    return ok && count > 0;
  });
  return ok;
}

}  // namespace qvsupplies
