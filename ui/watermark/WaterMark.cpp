#include "WaterMark.h"

#include <memory>

#include <windows.h>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "ProcessState.h"
#include "UserRegistry.h"

namespace Kzpf {

// ---- CWaterMarkPreDef ---------------------------------------------------------------

CWaterMarkPreDef* CWaterMarkPreDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkPreDef>::Get([&] { return std::unique_ptr<CWaterMarkPreDef>(new CWaterMarkPreDef(dataMgr)); });
}

CWaterMarkPreDef::CWaterMarkPreDef(IDataMgr* /*dataMgr*/) {}

CWaterMarkPreDef::~CWaterMarkPreDef() = default;

// ---- CWaterMarkUserDef --------------------------------------------------------------

CWaterMarkUserDef* CWaterMarkUserDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkUserDef>::Get([&] {
    return std::unique_ptr<CWaterMarkUserDef>(new CWaterMarkUserDef(dataMgr, u"WaterMark"));
  });
}

CWaterMarkUserDef::CWaterMarkUserDef(IDataMgr* dataMgr, const char16_t* subkey) : dataMgr_(dataMgr) {
  if (dataMgr_ == nullptr || subkey == nullptr) return;
  std::u16string driverKey = GetDriverRegKeyPath(dataMgr_->GetPrinterHandle());
  if (!driverKey.empty()) keyPath_ = driverKey + u"\\" + subkey;
}

CWaterMarkUserDef::~CWaterMarkUserDef() = default;

// ---- CWaterMarkList -----------------------------------------------------------------

CWaterMarkList* CWaterMarkList::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkList>::Get([&] {
    CWaterMarkPreDef* predefined = CWaterMarkPreDef::GetInstance(dataMgr);
    CWaterMarkUserDef* userDefined = CWaterMarkUserDef::GetInstance(dataMgr);
    return std::unique_ptr<CWaterMarkList>(new CWaterMarkList(predefined, userDefined));
  });
}

CWaterMarkList::~CWaterMarkList() = default;

}  // namespace Kzpf
