// The UI plug-in's settings session over an installed queue, opened as a
// sheet of the queue opens it, for the display tests' fixtures. A fixture
// derives from it (Base: the installed queue it runs on), and lets its own
// members go in its TearDown before this one's: the session goes before the
// core driver and the DEVMODE handler it borrows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

#include "win/commctrl.h"
#include "win/printoemui.h"

#include "DataMgr.h"
#include "DevmodeHandler.h"
#include "SettingsSession.h"
#include "installed_p7410.h"

namespace kzuitest {

template <class Base = kzfwtest::InstalledP7410>
class UiSessionOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    InitCommonControls();
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(this->printer(), this->description(), handler_, core_, session_));
    name_ = u"P7410";
    param_.cbSize = sizeof(param_);
    param_.hPrinter = this->printer();
    param_.pPrinterName = name_.data();
  }
  void TearDown() override {
    session_.reset();
    core_.reset();
    handler_.reset();
    Base::TearDown();
  }

  Kzpf::IDataMgr& data() { return session_->Data(); }
  std::string Value(const char* feature) {
    std::string value;
    if (FAILED(data().GetValue(std::string(feature), value))) return "<unreadable>";
    return value;
  }

  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
};

}  // namespace kzuitest
