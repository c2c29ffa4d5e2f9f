/*
 * Writes a handful of private settings to the debug log, using one template for both a device
 * model and the manager. Each value is fetched first, and the feature's description is then
 * consulted to choose between the mask and the printable text.
 */
#include "SettingsDump.h"

#include <cstring>
#include <string>

#include "DeviceModel.h"
#include "DeviceModelMgr.h"

namespace Kzpf {
namespace {

// The narrow text of an attribute answer (type 5 counts the terminator,
// type 7 does not); nothing for any other answer.
bool AttributeText(HRESULT hr, DWORD type, const BYTE* data, DWORD size, std::string* out) {
  if (FAILED(hr) || data == nullptr || (type != kAttrTypeString && type != kAttrTypeBinary)) return false;
  std::string text(reinterpret_cast<const char*>(data), size);
  // An answer "PS" of type 5 arrives as three bytes; without this cut the string would keep its
  // NUL and compare unequal to "PS".
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  *out = std::move(text);
  return true;
}

// The same dump over either reader: both answer GetValue and
// GetFeatureAttribute alike.
template <typename Reader>
void DumpPrivateSettings(CLog& log, Reader* reader) {
  log << "<PrivateDevmode>" << '\n';
  log.flush();
  auto attributeText = [&](const char* feature, const char* key, std::string* out) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    const HRESULT hr = reader->GetFeatureAttribute(feature, key, &type, &data, &size);
    return AttributeText(hr, type, data, size, out);
  };
  std::string pdl;
  // An unreadable "PDLKind" counts as not PostScript, so "BypassPaperType" is still dumped.
  const bool postScript = attributeText("PDLKind", "DefaultOption", &pdl) && pdl == "PS";
  for (const char* feature : {"OutputBin", "OutputMethod", "OutputColor", "BypassPaperType"}) {
    if (postScript && std::strcmp(feature, "BypassPaperType") == 0) continue;
    const char* value = nullptr;
    if (FAILED(reader->GetValue(feature, &value)) || value == nullptr) {
      log << "Failed to get the setting of " << feature << '\n';
      log.flush();
      // One unreadable setting does not end the dump; the remaining features are still tried.
      continue;
    }
    std::string security;
    if (attributeText(feature, "*Security:", &security) && security == "Encrypt") {
      log.DumpLine(feature, kProtectedValueMask);
    } else {
      log.DumpLine(feature, CLog::Printable(value));
    }
  }
}

}  // namespace

// A null model writes nothing, not even the heading.
void DumpPrivateDevmode(CLog& log, CDeviceModel* model) {
  if (model != nullptr) DumpPrivateSettings(log, model);
}

void DumpPrivateDevmode(CLog& log, IDeviceModelMgr* manager) {
  if (manager != nullptr) DumpPrivateSettings(log, manager);
}

}  // namespace Kzpf
