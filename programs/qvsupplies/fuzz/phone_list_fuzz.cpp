// The order phone list as the server sends it, read as the order dialog
// reads it: its products, phones and locales, then the dialog's lines.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Contacts.h"
#include "PhoneBook.h"
#include "PhoneListXml.h"
#include "fuzz_machine.h"
#include "win/com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qvfuzz::Machine();
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }();
  if (!ready) __builtin_trap();
  const std::u16string path = qvfuzz::WriteInput(u"list.xml", data, size);
  {
    qvsupplies::PhoneListXml list;
    if (!list.created()) __builtin_trap();
    if (list.LoadFile(path)) {
      std::map<std::u16string, std::vector<std::u16string>> products;
      std::map<std::u16string, std::u16string> numbers, locales;
      std::vector<std::u16string> ids;
      list.ReadProducts(&products);
      list.ReadPhones(&numbers, &ids);
      list.ReadPhoneLocales(&locales);
    }
  }
  qvsupplies::PhoneBook book;
  book.Load(path);
  book.Load(path);  // a refresh over the first read
  auto text = [](uint32_t id) { return id == 4500 ? std::u16string(u"Please contact your local distributor") : u"C"; };
  for (const auto& [product, ids] : book.current.products) {
    qvsupplies::BuildContactLines(book.current, book.initial, product, 0x409, text);
    qvsupplies::SelectedContactChanged(book.current, book.initial, product, 0);
  }
  qvsupplies::BuildContactLines(book.current, book.initial, u"P7410", 0x407, text);
  return 0;
}
