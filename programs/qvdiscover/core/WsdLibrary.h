// The binding to the set-up's WSD helpers: "wsdfind.dll" (loaded from the
// WSD library directory, its five functions looked up by name) and, in a
// 32-bit process on 64-bit Windows, the install program "wsdrun.exe"; and
// the look-up of the port that Windows made for an installed WSD device, by
// its PnP-X identifier.
#pragma once

#include <windows.h>

#include <string>

namespace qvdisc {

// One device as wsdfind.dll reports it: four texts of 260 UTF-16 units.
struct WsdDeviceRecord {
  char16_t name[260];
  char16_t id[260];
  char16_t address[260];
  char16_t mac[260];
};
static_assert(sizeof(WsdDeviceRecord) == 2080);

// A text of a device record as ANSI: up to its first NUL, never read past
// its 260 units, at most 259 of them (a field that fills its units has no
// terminator).
std::string WsdFieldText(const char16_t (&field)[260]);
// The PnP-X identifier a port's monitor answered: UTF-16 units up to the
// first NUL inside the answer's bytes (an odd last byte is no unit).
std::string PnpxIdText(const BYTE* answer, size_t bytes);

class CWsdLibrary {
 public:
  ~CWsdLibrary();
  // Frees a module loaded before; the module stays null on failure, and
  // when the library lacks one of its five functions (none is then called).
  void Load(const std::string& directory);
  bool loaded() const { return module_ != nullptr; }
  int Enumerate(int timeoutMs);
  const WsdDeviceRecord* FirstDevice();
  const WsdDeviceRecord* NextDevice();
  bool SetFilter(const char16_t* name);
  // Installs the device by its identifier (GUID text, with or without
  // "urn:uuid:"); an identifier of another form is not handed on.
  void Install(const std::u16string& uuid, int waitMs);

 private:
  FARPROC Function(const char* name) const;
  std::string directory_;
  HMODULE module_ = nullptr;
};

// The port whose PnP-X identifier begins with `id`.
bool FindPnpxPort(const std::string& id, std::string* port);
bool GetPortPnpxId(const std::string& port, std::string* id);

// A device identifier the install program may be given: a GUID in its text
// form, optionally after "urn:uuid:".
bool IsGuidText(const std::u16string& text);
// The install program's command line: its path quoted, then
// /uuid"<uuid>" /wait"<ms>".
std::string WsdRunCommandLine(const std::string& program, const std::u16string& uuid, int waitMs);

}  // namespace qvdisc
