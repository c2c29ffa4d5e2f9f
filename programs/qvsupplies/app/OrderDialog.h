// The order dialog: the model, the order site and the order telephone
// number of the user's country; ordering on the web (the site itself, or
// the order address after the service tag is asked), the recycling page,
// the automatic phone-list refresh and its status line.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "App.h"
#include "Controls.h"

namespace qvsupplies {

class OrderDialog : public ModalDialog {
 public:
  OrderDialog(HWND parent, std::u16string keyName, std::u16string modelName);
  ~OrderDialog();
  INT_PTR DoModal();

  bool checkDue() const { return checkDue_; }
  // What Close stops the phone-list download with; the worker shares it.
  std::shared_ptr<TransferStop> transferStop() const { return stop_; }

 private:
  INT_PTR Handle(UINT message, WPARAM wp, LPARAM lp) override;
  void OnInitDialog();
  void FillModels();
  void FillSites();
  bool FillContactList(const std::u16string& path, bool reload);
  void OnModelSelChange();
  void OnLinkClicked(WPARAM id);
  void OnServiceTagOrder(LPARAM lp);
  void OnBrowseFinished(LPARAM result);
  void OnPhoneListStatus(WPARAM code);
  void OnPhoneListDownloaded();
  void Close();
  void SaveUpdateSetting();
  void SetOrderControls(bool enabled);
  void BrowseWarning();
  void LayoutBanner();
  void LayoutTitle();
  std::u16string SelectedText(int id) const;
  void ShowPending(const std::u16string& text);

  HWND parent_;
  std::u16string keyName_, modelName_, parentTitle_, ownTitle_;
  std::map<std::u16string, std::u16string> models_, sites_;
  LinkStatic orderLink_, recycleLink_;
  PictureStatic left_, strip_, right_, pictures_[4];
  HFONT titleFont_ = nullptr, boldFonts_[5] = {};
  AppIcons icons_;

  bool checkDue_ = false;
  std::shared_ptr<TransferStop> stop_ = std::make_shared<TransferStop>();
  bool phoneListUnavailable_ = false;
  std::u16string pending_;
  bool hasPending_ = false;
  std::u16string status_;
  UINT_PTR timer_ = 0;
  int previousContact_ = -1;
};

}  // namespace qvsupplies
