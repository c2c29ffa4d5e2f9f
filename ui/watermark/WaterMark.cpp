#include "WaterMark.h"

#include <cstdlib>
#include <mutex>

#include <windows.h>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"

namespace Kzpf {
namespace {

// Each object is made once and destroyed by the exit handler it registered
// when it was made.
template <typename T>
struct ProcessObject {
  static inline T* instance = nullptr;
  static inline std::once_flag made;
  static void Destroy() {
    delete instance;
    instance = nullptr;
  }
  template <typename Make>
  static T* Get(Make make) {
    std::call_once(made, [&] {
      instance = make();
      std::atexit(Destroy);
    });
    return instance;
  }
};

}  // namespace

// ---- CWaterMarkPreDef ---------------------------------------------------------------

CWaterMarkPreDef* CWaterMarkPreDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkPreDef>::Get([&] { return new CWaterMarkPreDef(dataMgr); });
}

CWaterMarkPreDef::CWaterMarkPreDef(IDataMgr* /*dataMgr*/) {}

CWaterMarkPreDef::~CWaterMarkPreDef() = default;

// ---- CWaterMarkUserDef --------------------------------------------------------------

CWaterMarkUserDef* CWaterMarkUserDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkUserDef>::Get([&] { return new CWaterMarkUserDef(dataMgr, u"WaterMark"); });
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
    return new CWaterMarkList(predefined, userDefined);
  });
}

CWaterMarkList::~CWaterMarkList() = default;

}  // namespace Kzpf
