// The support phone lists: the newest phone-list file of the supplies
// program's folder, read through the system's XML DOM, shown on the
// ordering panel and in the toner alert.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvstatwin {

struct PhoneRecord {
  std::u16string id;      // at most 63 characters
  std::u16string number;  // at most 63 characters
  bool selected = false;
};
// The numbers of `product` from the file; the user's locale ("%04X") is
// selected, else the one of "0409", else the first. False when the file
// has no phone, no locale "0409" or no such product.
bool ReadPhoneList(bool comReady, const std::u16string& xmlPath, const std::u16string& locale,
                   const std::u16string& product, std::vector<PhoneRecord>* out);

// The country's string id for a phone ID (English country name, any case); 0 for none.
UINT CountryText(const std::u16string& id);

}  // namespace qvstatwin
