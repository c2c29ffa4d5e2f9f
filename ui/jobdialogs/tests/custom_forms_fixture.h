// The custom paper size dialog's fixture over a settings session (the
// test model's or the shipped P7410's): the form store read anew for each
// test, the rows of the form list and a row picked as a user picks it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "joboptions_model.h"
#include "win/commctrl.h"

namespace kzjobtest {

template <class Session>
class CustomFormsOn : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // The store is the process's: a session on a new machine reads it anew,
    // as the first page of a sheet does.
    if (!this->HasFatalFailure()) Store()->Reload();
  }
  Kzpf::CForm* Store() { return Kzpf::CForm::GetInstance(this->data().GetDeviceModelMgr()); }
  // The rows of the form list: name and size text.
  static std::vector<std::pair<std::u16string, std::u16string>> Rows(HWND list) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::pair<std::u16string, std::u16string> row;
      for (int column = 1; column <= 2; ++column) {
        char16_t buffer[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        (column == 1 ? row.first : row.second) = buffer;
      }
      rows.push_back(row);
    }
    return rows;
  }
  static void SelectRow(HWND list, int row) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    qvtest::ui::Pump();
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, row >= 0 ? row : -1, reinterpret_cast<LPARAM>(&state));
    qvtest::ui::Pump();
  }
};

}  // namespace kzjobtest
