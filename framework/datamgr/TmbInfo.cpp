#include "TmbInfo.h"

#include <memory>
#include <new>

#include "DeviceModelMgr.h"
#include "DocPropFile.h"
#include "DxdSingleton.h"
#include "KzFile.h"
#include "KzText.h"
#include "PrinterData.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

constexpr const char16_t* kNoData = u"NoData";

}  // namespace

CTmbInfo::CTmbInfo(IDeviceModelMgr* owner) : owner_(owner) {}

CTmbInfo::~CTmbInfo() = default;

std::vector<BYTE>& CTmbInfo::GetData() { return data_; }

void CTmbInfo::SetData(const std::vector<BYTE>& data) {
  data_ = data;
  size_ = static_cast<DWORD>(data_.size());
  dataSet_ = true;
}

// The name travels inside DEVMODEs that applications hand in: only a file
// directly inside the user's temporary folder is used.
std::u16string CTmbInfo::GetDocPropFilePath() const {
  if (owner_ == nullptr) return {};
  std::u16string name;
  if (FAILED(owner_->GetValue(std::string("DocPropFileName"), name)) || name.empty()) return {};
  return CheckedDocPropFilePath(name);
}

bool CTmbInfo::AcceptRead(DWORD storedSize, std::vector<BYTE>&& bytes) {
  // A size that disagrees with the bytes stored beside it marks a damaged
  // pair; neither is used.
  if (storedSize != bytes.size()) return false;
  data_ = std::move(bytes);
  size_ = storedSize;
  return true;
}

bool CTmbInfo::ReadPrinterData() {
  DWORD size = 0;
  std::vector<BYTE> bytes;
  const bool sizeRead = GetPrinterDataDword(printer_, section_.c_str(), sizeValueName_.c_str(), &size);
  const bool dataRead = GetPrinterDataBinary(printer_, section_.c_str(), dataValueName_.c_str(), &bytes);
  return sizeRead && dataRead && AcceptRead(size, std::move(bytes));
}

bool CTmbInfo::ReadUserStore() {
  DWORD size = 0;
  std::vector<BYTE> bytes;
  if (ReadUserPrinterDword(printer_, GetDriverRegKeyPath(printer_), section_.c_str(), sizeValueName_.c_str(), &size) &&
      ReadUserPrinterBinary(printer_, GetDriverRegKeyPath(printer_), section_.c_str(), dataValueName_.c_str(), &bytes) &&
      AcceptRead(size, std::move(bytes))) {
    return true;
  }
  return ReadPrinterData();
}

bool CTmbInfo::ReadDocPropFile() {
  const std::u16string path = GetDocPropFilePath();
  const DWORD fileSize = path.empty() ? 0 : GetFileSizeByName(path.c_str());
  if (fileSize == 0) return ReadUserStore();

  const std::u16string sizeKey = WideToHex(sizeValueName_);
  std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[fileSize]());
  if (!text) return ReadUserStore();
  const DWORD length = GetPrivateProfileStringW(section_.c_str(), sizeKey.c_str(), kNoData, text.get(), fileSize,
                                                path.c_str());
  const std::u16string sizeText(text.get(), length);
  if (sizeText == kNoData) return ReadUserStore();

  const std::string decimal = WideToUtf8(HexToWide(sizeText));
  DWORD size = 0;
  if (decimal.empty() || !ParseDecimalDword(decimal.c_str(), &size)) return ReadUserStore();
  // The bytes are stored as two hex digits each (plus a checksum byte), so a
  // size beyond half the file cannot be right.
  if (size > fileSize / 2) return ReadUserStore();

  std::vector<BYTE> bytes(size);
  BYTE none = 0;
  const std::u16string dataKey = WideToHex(dataValueName_);
  if (!GetPrivateProfileStructW(section_.c_str(), dataKey.c_str(), size != 0 ? bytes.data() : &none, size,
                                path.c_str())) {
    // A size without matching bytes: the file's pair is damaged, so the
    // other stores answer as for a file without the data.
    return ReadUserStore();
  }
  data_ = std::move(bytes);
  size_ = size;
  return true;
}

bool CTmbInfo::Read(HANDLE printer, int storeKind) {
  printer_ = printer;
  data_.clear();
  size_ = 0;
  switch (storeKind) {
    case kStorePrinterData: return ReadPrinterData();
    case kStoreUser: return ReadUserStore();
    case kStoreDocProp:
    case kStoreDocPropReadOnly: return ReadDocPropFile();
    default: return true;
  }
}

bool CTmbInfo::Write(HANDLE printer, int storeKind) {
  if (!dataSet_) return true;
  printer_ = printer;
  // GetData hands the vector out for changes; its length is what is stored.
  size_ = static_cast<DWORD>(data_.size());
  switch (storeKind) {
    case kStorePrinterData: {
      const bool sizeWritten = SetPrinterDataDword(printer_, section_.c_str(), sizeValueName_.c_str(), size_);
      const bool dataWritten =
          SetPrinterDataBytes(printer_, section_.c_str(), dataValueName_.c_str(), std::vector<BYTE>(data_));
      return sizeWritten && dataWritten;
    }
    case kStoreUser: {
      const bool sizeWritten = WriteUserPrinterDword(printer_, GetDriverRegKeyPath(printer_), section_.c_str(), sizeValueName_.c_str(), size_);
      const bool dataWritten =
          WriteUserPrinterBinary(printer_, GetDriverRegKeyPath(printer_), section_.c_str(), dataValueName_.c_str(), std::vector<BYTE>(data_));
      return sizeWritten && dataWritten;
    }
    case kStoreDocProp: {
      const std::u16string path = GetDocPropFilePath();
      if (path.empty()) return false;
      const std::u16string sizeText = WideToHex(Utf8ToWide(std::to_string(size_)));
      if (!WritePrivateProfileStringW(section_.c_str(), WideToHex(sizeValueName_).c_str(), sizeText.c_str(),
                                      path.c_str())) {
        return false;
      }
      BYTE none = 0;
      return WritePrivateProfileStructW(section_.c_str(), WideToHex(dataValueName_).c_str(),
                                        size_ != 0 ? data_.data() : &none, size_, path.c_str()) != FALSE;
    }
    default: return true;
  }
}

}  // namespace Kzpf
