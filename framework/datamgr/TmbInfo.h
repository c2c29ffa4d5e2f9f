// One opaque block of TMB data with its size, read from and written to one of
// three stores: the printer's data, the per-user registry store, or the
// document-property file (an INI file named by the feature "DocPropFileName").
// Stored forms:
//   printer data   "PrinterDriverData\TMBInfo": REG_DWORD "TMBInfoSize",
//                  REG_BINARY "TMBInfo"
//   per-user store the printer's key, subkey "TMBInfo": the same two values
//   file           section "TMBInfo": key WideToHex("TMBInfoSize") = WideToHex
//                  of the decimal size text; key WideToHex("TMBInfo") = the
//                  bytes as WritePrivateProfileStructW writes them
// A stored size that disagrees with the stored bytes is refused, never used.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

class CTmbInfo {
 public:
  // Store kinds.
  static constexpr int kStorePrinterData = 1;
  static constexpr int kStoreUser = 2;
  static constexpr int kStoreDocProp = 3;
  static constexpr int kStoreDocPropReadOnly = 4;  // read like 3, never written

  explicit CTmbInfo(IDeviceModelMgr* owner);
  CTmbInfo(const CTmbInfo&) = delete;
  CTmbInfo& operator=(const CTmbInfo&) = delete;

  virtual ~CTmbInfo();
  // Empties the data, then reads it from the store of that kind: the file
  // falls back to the per-user store, the per-user store to the printer data.
  // Kinds the object does not know read nothing and answer true.
  virtual bool Read(HANDLE printer, int storeKind);
  // Writes data given by SetData (true at once when there are none); no
  // fallback. Kind 4 and unknown kinds write nothing and answer true.
  virtual bool Write(HANDLE printer, int storeKind);
  virtual std::vector<BYTE>& GetData();
  virtual void SetData(const std::vector<BYTE>& data);

  DWORD GetSize() const { return size_; }
  bool IsDataSet() const { return dataSet_; }

  // The document-property file that the owner's "DocPropFileName" names, when
  // it is a file directly inside the user's temporary folder; empty otherwise
  // (no name, no owner, or a name that reaches elsewhere).
  std::u16string GetDocPropFilePath() const;

 private:
  bool ReadPrinterData();
  bool ReadUserStore();
  bool ReadDocPropFile();
  bool AcceptRead(DWORD storedSize, std::vector<BYTE>&& bytes);

  HANDLE printer_ = nullptr;
  IDeviceModelMgr* owner_;  // borrowed
  std::vector<BYTE> data_;
  DWORD size_ = 0;
  bool dataSet_ = false;
  std::u16string section_ = u"TMBInfo";
  std::u16string dataValueName_ = u"TMBInfo";
  std::u16string sizeValueName_ = u"TMBInfoSize";
};

}  // namespace Kzpf
