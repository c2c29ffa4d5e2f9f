/*
 * Loads an XML phone list through MSXML and turns one product's entries into PhoneRecords, one of
 * them marked as selected; a separate table maps country names to string ids. ReadPhoneList first
 * collects two maps from the Phone nodes, then takes the IDs under the matching Product and joins
 * them with those maps. TextOf and EachNode wrap the DOM queries and treat a failed query like an
 * empty result. The output vector is cleared at the start and filled after the last check that can
 * fail, so a false result leaves it empty.
 */
#include "PhoneList.h"

#include <map>

#include "qvplat/com_hold.h"
#include "qvplat/text.h"
#include "win/msxml6.h"

namespace qvstatwin {

namespace {

// Counted in char16_t units; ReadPhoneList applies it with substr, which leaves shorter strings
// whole.
constexpr size_t kPhoneFieldMax = 63;

struct Country {
  const char16_t* name;
  UINT text;
};
// Every row carries its own id, so lookup does not depend on row order. No row may use 0, which
// CountryText returns for no match.
constexpr Country kCountries[] = {
    {u"Canada", 4501},
    {u"Colombia", 4502},
    {u"Mexico", 4503},
    {u"Puerto Rico", 4504},
    {u"United States", 4505},
    {u"Australia", 4506},
    {u"China", 4507},
    {u"Japan", 4508},
    {u"Malaysia", 4509},
    {u"New Zealand", 4510},
    {u"Singapore", 4511},
    {u"Algeria", 4512},
    {u"Austria", 4513},
    {u"Belgium", 4514},
    {u"Denmark", 4515},
    {u"France", 4516},
    {u"Germany", 4517},
    {u"Ireland", 4518},
    {u"Italy", 4519},
    {u"Liechtenstein", 4520},
    {u"Luxembourg", 4521},
    {u"Netherlands", 4522},
    {u"Norway", 4523},
    {u"South Africa", 4524},
    {u"Spain", 4525},
    {u"Sweden", 4526},
    {u"Switzerland", 4527},
    {u"United Kingdom", 4528},
    {u"Finland", 4529},
    {u"Poland", 4530},
    {u"Portugal", 4531},
    {u"Czech Republic", 4532},
    {u"Egypt", 4533},
    {u"Greece", 4534},
    {u"Jordan", 4535},
    {u"Lebanon", 4536},
    {u"Russia", 4537},
    {u"Saudi Arabia", 4538},
    {u"United Arab Emirates", 4539},
    {u"Trinidad and Tobago", 4540},
    {u"Tunisia", 4541},
    {u"Turkey", 4542},
    {u"Kuwait", 4543},
    {u"Oman", 4544},
    {u"Qatar", 4545},
    {u"Yemen", 4546},
    {u"Israel", 4547},
    {u"Hungary", 4548},
    {u"Morocco", 4549},
    {u"Romania", 4550},
    {u"Slovakia", 4551},
    {u"Slovenia", 4552},
    {u"Cyprus", 4553},
    {u"Malta", 4554},
    {u"Brazil", 4555},
    {u"Argentina", 4556},
    {u"Chile", 4557},
    {u"Bulgaria", 4558},
    {u"Iceland", 4559},
    {u"Estonia", 4560},
    {u"Latvia", 4561},
    {u"Lithuania", 4562},
    {u"Costa Rica", 4563},
    {u"Dominican Republic", 4564},
    {u"Guatemala", 4565},
    {u"Honduras", 4566},
    {u"Jamaica", 4567},
    {u"Nicaragua", 4568},
    {u"Panama", 4569},
    {u"Venezuela", 4570},
    {u"Bahrain", 4571},
    {u"Korea", 4572},
};

template <class T>
using Com = qvplat::ComHold<T>;
using Bstr = qvplat::BstrHold;

// Returns the text of the first match, or an empty string when the query fails or finds nothing,
// so callers can't tell a missing element from an empty one.
std::u16string TextOf(IXMLDOMNode* node, const char16_t* query) {
  Com<IXMLDOMNode> found;
  Bstr q(query);
  // MSXML answers S_FALSE with a null node when nothing matches, which a SUCCEEDED test would let
  // through.
  if (node->selectSingleNode(q.b, &found) != S_OK || !found) return {};
  BSTR text = nullptr;
  if (found->get_text(&text) != S_OK || !text) return {};
  // The BSTR from get_text belongs to this function, so it is copied by its stored length before
  // being freed.
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

// Each node of the query's result in order; false when there is none.
template <class F>
bool EachNode(IXMLDOMNode* node, const char16_t* query, F&& f) {
  Com<IXMLDOMNodeList> list;
  Bstr q(query);
  if (node->selectNodes(q.b, &list) != S_OK || !list) return false;
  LONG count = 0;
  list->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    Com<IXMLDOMNode> item;
    // A false from f ends the walk; an item that can't be fetched is skipped and the walk goes on.
    if (list->get_item(i, &item) == S_OK && item && !f(item.p)) break;
  }
  // Tells whether the query matched, not whether f saw every node: stopping early still gives
  // true.
  return count > 0;
}

}  // namespace

UINT CountryText(const std::u16string& id) {
  for (const Country& c : kCountries)
    if (qvplat::EqualNoCase(c.name, id)) return c.text;
  return 0;
}

bool ReadPhoneList(bool comReady, const std::u16string& xmlPath, const std::u16string& locale,
                   const std::u16string& product, std::vector<PhoneRecord>* out) {
  out->clear();
  // COM is not initialised here; the caller must have done that before passing comReady as true.
  if (!comReady || xmlPath.empty() || locale.empty() || product.empty()) return false;
  Com<IXMLDOMDocument> doc;
  // Tries the newest MSXML class first; once doc is set, the later classes are skipped.
  for (const CLSID* clsid : {&CLSID_DOMDocument60, &CLSID_DOMDocument40, &CLSID_DOMDocument30})
    if (!doc && CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                 reinterpret_cast<void**>(&doc)) != S_OK)
      doc.p = nullptr;
  if (!doc) return false;
  // With a synchronous load the tree is complete when load returns, so the root can be read
  // straight away.
  doc->put_async(VARIANT_FALSE);
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(xmlPath.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = doc->load(source, &loaded);
  // load gets the VARIANT by value and the string stays ours, so it is released before the result
  // is checked.
  VariantClear(&source);
  if (hr != S_OK || loaded != VARIANT_TRUE) return false;
  Com<IXMLDOMElement> root;
  if (doc->get_documentElement(&root) != S_OK || !root) return false;
  // Phone ID to number, and locale code to phone ID. For a repeated key the last entry in the file
  // wins.
  std::map<std::u16string, std::u16string> numbers, locales;
  bool everyPhoneHasLocales = true;
  if (!EachNode(root.p, u".//PhoneList//Phone", [&](IXMLDOMNode* phone) {
        std::u16string id = TextOf(phone, u".//ID");
        numbers[id] = TextOf(phone, u".//Number");
        bool any = EachNode(phone, u".//Locale", [&](IXMLDOMNode* l) {
          std::u16string code = TextOf(l, u".//LocaleID");
          if (!code.empty()) locales[code] = id;
          return true;
        });
        // One Phone without a Locale node stops the walk and rejects the whole file. A Locale with
        // an empty LocaleID still counts as present, though it adds no map entry.
        everyPhoneHasLocales = everyPhoneHasLocales && any;
        return everyPhoneHasLocales;
      }) || !everyPhoneHasLocales)
    return false;
  std::vector<std::u16string> ids;
  bool matched = false;
  EachNode(root.p, u".//ProductList//Product", [&](IXMLDOMNode* p) {
    EachNode(p, u".//Name", [&](IXMLDOMNode* name) {
      BSTR text = nullptr;
      if (name->get_text(&text) == S_OK && text) {
        // The comparison is exact, including case. The walk over names stops at the first equal
        // one, so matched is still true afterwards.
        matched = std::u16string(text, SysStringLen(text)) == product;
        SysFreeString(text);
      }
      return !matched;
    });
    if (!matched) return true;
    EachNode(p, u".//ID", [&](IXMLDOMNode* id) {
      BSTR text = nullptr;
      if (id->get_text(&text) == S_OK && text) {
        ids.emplace_back(text, SysStringLen(text));
        SysFreeString(text);
      }
      return true;
    });
    // Ends at the first product with this name; a later one of the same name adds no IDs.
    return false;
  });
  if (ids.empty()) return false;
  auto english = locales.find(u"0409");
  // Required even when the user's locale is listed, because the fallback search below also uses
  // it.
  if (english == locales.end()) return false;
  auto mine = locales.find(locale);
  // If 0409 maps to "United States" and 0407 to "Germany", locale "0407" chooses "Germany" and an
  // unlisted "040C" chooses "United States".
  const std::u16string& chosen = mine != locales.end() ? mine->second : english->second;
  size_t selected = 0;
  bool found = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    PhoneRecord r;
    // Longer IDs and numbers are cut to what the record holds.
    r.id = ids[i].substr(0, kPhoneFieldMax);
    auto n = numbers.find(ids[i]);
    if (n != numbers.end()) r.number = n->second.substr(0, kPhoneFieldMax);
    // Compares the full ID rather than the cut r.id, and keeps the first of equal IDs.
    if (!found && ids[i] == chosen) selected = i, found = true;
    out->push_back(std::move(r));
  }
  // The chosen phone may not be among this product's IDs. If the 0409 phone is missing too,
  // selected stays 0, a valid index because ids is not empty.
  if (!found)
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == english->second) {
        selected = i;
        break;
      }
  (*out)[selected].selected = true;
  return true;
}

}  // namespace qvstatwin
