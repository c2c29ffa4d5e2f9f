// "wsdfind.dll" whose one device fills every text of its record: 260 units,
// none of them a terminator, in a record that ends where its last text
// does (a block of exactly its size), as a helper that writes whole fields
// hands it over. Every name the library binds is here.
#include <windows.h>

#include <memory>

namespace {

struct Device {
  char16_t name[260];
  char16_t id[260];
  char16_t address[260];
  char16_t mac[260];
};
static_assert(sizeof(Device) == 2080);

std::unique_ptr<Device> g_device;

void Fill(char16_t (&field)[260], char16_t unit) {
  for (char16_t& u : field) u = unit;
}

}  // namespace

QV_EXPORT void WINAPI SetSearchWSDPrinterName(const char16_t*) {}
QV_EXPORT int WINAPI EnumWSDPrinter(int) {
  g_device = std::make_unique<Device>();
  Fill(g_device->name, u'N');
  Fill(g_device->id, u'I');
  Fill(g_device->address, u'A');
  Fill(g_device->mac, u'M');
  return 1;
}
QV_EXPORT const Device* WINAPI GetFirstWSDData() { return g_device.get(); }
QV_EXPORT const Device* WINAPI GetNextWSDData() { return nullptr; }
QV_EXPORT void WINAPI InstallWSDPrinter(const char16_t*, int) {}
