// The order phone-list file read through the system's XML document object:
// the identifiers of each product name, the number of each phone entry and
// the phone entry of each locale. A file that declares a DTD is no list, so
// reading it fetches nothing from anywhere.
#pragma once

#include <map>
#include <string>
#include <vector>

struct IXMLDOMDocument2;
struct IXMLDOMElement;

namespace qvsupplies {

class PhoneListXml {
 public:
  PhoneListXml();  // needs COM on the calling thread
  ~PhoneListXml();
  PhoneListXml(const PhoneListXml&) = delete;
  PhoneListXml& operator=(const PhoneListXml&) = delete;

  bool created() const { return document_ != nullptr; }
  bool LoadFile(const std::u16string& path);

  // Each read adds and replaces entries, never removes any; false when the
  // list is missing or an entry lacks what it needs (what came before stays).
  // Texts are cut to 259 characters.
  bool ReadProducts(std::map<std::u16string, std::vector<std::u16string>>* products);
  bool ReadPhones(std::map<std::u16string, std::u16string>* numbers, std::vector<std::u16string>* ids);
  bool ReadPhoneLocales(std::map<std::u16string, std::u16string>* phoneOfLocale);

 private:
  IXMLDOMDocument2* document_ = nullptr;
  IXMLDOMElement* root_ = nullptr;
};

}  // namespace qvsupplies
