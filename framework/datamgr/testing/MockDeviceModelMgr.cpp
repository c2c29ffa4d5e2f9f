// The out-of-line parts of the device-model manager's and layout handler's
// test doubles.
#include "MockDeviceModelMgr.h"

namespace datamgrtest {

MockDeviceModelMgr::MockDeviceModelMgr() = default;
MockDeviceModelMgr::~MockDeviceModelMgr() = default;

StrictDeviceModelMgr::StrictDeviceModelMgr() = default;
StrictDeviceModelMgr::~StrictDeviceModelMgr() = default;
NiceDeviceModelMgr::NiceDeviceModelMgr() = default;
NiceDeviceModelMgr::~NiceDeviceModelMgr() = default;

MockLayoutHandler::MockLayoutHandler() = default;
MockLayoutHandler::~MockLayoutHandler() = default;
NiceLayoutHandler::NiceLayoutHandler() = default;
NiceLayoutHandler::~NiceLayoutHandler() = default;

TableManager::TableManager() {
  using ::testing::_;
  // The typed matcher picks the std::string overload among the two-argument GetValue forms. The
  // table is searched at call time, so a test may fill or change it after construction, and a
  // later ON_CALL or EXPECT_CALL action in the test takes precedence.
  ON_CALL(*this, GetValue(_, ::testing::A<std::string&>()))
      .WillByDefault([this](const std::string& feature, std::string& value) -> HRESULT {
        auto found = values.find(feature);
        if (found == values.end()) {
          // A miss also empties the output, so no earlier value survives a failed read.
          value.clear();
          return E_FAIL;
        }
        value = found->second;
        return S_OK;
      });
}

TableManager::~TableManager() = default;

}  // namespace datamgrtest
