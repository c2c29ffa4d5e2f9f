// The device-model manager over the device data block: a complete
// CDeviceModelMgr over a copy of the printer's DEVMODE that also answers the
// numbered device-data fields, each through one adapter. The adapters are
// made and registered once, by the first LoadSettings; a field id that no
// adapter serves answers E_FAIL in the value and text operations, 0 in the
// size query and false in the possible-values query.
//
// The adapters live in framework/ddm (DdmAdapter.h, DdmAdapters.h), in the
// feature model's library with this manager.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceModelMgr.h"

namespace Kzpf {

class CDdmAdapter;
class CDdmFeature;

class CDeviceModelMgrDdm : public CDeviceModelMgr {
 public:
  CDeviceModelMgrDdm();
  ~CDeviceModelMgrDdm() override;

  // The inherited load with `reset` forced off, then EnsureAdapters.
  void LoadSettings(HANDLE printer, DWORD kind, bool markLoaded, bool reset) override;
  HRESULT SetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  HRESULT GetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  // `length` is the number of bytes the caller reserves for the text.
  HRESULT SetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* text, unsigned length) override;
  // The text stays valid as long as the adapter lives.
  HRESULT GetDdmStringRef(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const WCHAR** text) override;
  // `*length` is the buffer size in bytes; it receives the needed size when
  // the buffer is too small.
  HRESULT GetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, char* buffer, unsigned* length) override;
  HRESULT SetDdmLogFontW(WORD id, const tagLOGFONTW& font) override;
  HRESULT SetDdmLogFontA(WORD id, const tagLOGFONTA& font) override;
  HRESULT GetDdmLogFontW(WORD id, tagLOGFONTW* font) override;
  HRESULT GetDdmLogFontA(WORD id, tagLOGFONTA* font) override;
  // Appends every adapter's ids, adapter by adapter in registration order.
  void GetAllDdmIds(std::vector<WORD>& ids) override;
  // The field's interface size in bytes; `*type` 0 integer, 1 text, 2 font.
  int GetDdmFieldSize(WORD id, int* type) override;
  // Empties `values`, then lets the adapter fill it.
  bool GetDdmPossibleValues(WORD id, std::vector<int32_t>& values) override;
  // Makes the catalogue and registers the adapters, once.
  virtual void EnsureAdapters();

  // The adapter indexed for the id, or null.
  CDdmAdapter* FindAdapter(WORD id) const;
  // The manager takes the adapter over; an id already indexed keeps the
  // adapter registered first.
  void RegisterAdapter(CDdmAdapter* adapter);
  void RegisterAdapters();

  // The password features written through the write-only family of fields
  // while this manager lives: no field gives them out again.
  void MarkWriteOnlyPassword(const std::string& feature) { writeOnlyPasswords_.insert(feature); }
  void ForgetWriteOnlyPassword(const std::string& feature) { writeOnlyPasswords_.erase(feature); }
  bool IsWriteOnlyPassword(const std::string& feature) const { return writeOnlyPasswords_.count(feature) != 0; }
  // The marks, so that whoever stores the settings can keep them with them.
  const std::set<std::string>& WriteOnlyPasswords() const { return writeOnlyPasswords_; }

 private:
  std::unique_ptr<CDdmFeature> catalogue_;
  std::vector<std::unique_ptr<CDdmAdapter>> adapters_;
  std::unordered_map<WORD, CDdmAdapter*> index_;
  bool registered_ = false;
  std::set<std::string> writeOnlyPasswords_;
};

}  // namespace Kzpf
