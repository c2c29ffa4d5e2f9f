// The status-monitor settings that the printer selection list loads, lets the
// user edit and saves: the port of the printer's web page, the start at log-on,
// the polling and its interval, the SNMP community and the chosen
// supply-order page. Values under HKEY_LOCAL_MACHINE are written through the
// status manager's RegSetValueHKLM, so that users without that right can
// change them; the user's own values go to HKEY_CURRENT_USER directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvstatus {

struct OrderPageEntry {
  std::u16string valueName;  // "URL01", "URL02", ...
  std::u16string address;
  int32_t selected = 0;
};

class CStatusSettingsStore {
 public:
  // The members the settings dialog edits.
  uint32_t webPagePort = 0;
  int32_t autoRun = 1;
  int32_t polling = 0;
  uint32_t pollingTime = 0;
  std::u16string community;
  std::vector<OrderPageEntry> orderPages;

  // Every load in turn; the result of LoadOrderPages (1).
  int LoadStatusSettings();
  // Every save in turn; a step that fails leaves the next ones to run.
  void SaveStatusSettings();

  int LoadPortNumber();
  int SavePortNumber();
  int LoadAutoRun();
  int CreateUserSettingsKey();
  int LoadPolling();
  int SavePolling();
  int LoadPollingTime();
  int SavePollingTime();
  int LoadCommunity();
  int SaveCommunity();
  int LoadOrderPages();
  int SaveSelectedOrderPage();

 private:
  // The stored community could not be read by this account.
  bool communityHidden_ = false;
};

// Makes the community's key (kCommunityKey) when it is missing and gives it
// its protection (kCommunityProtection); 1 when the key is there and
// protected afterwards (a key this account may not open counts as such).
int ProtectCommunityKey();

}  // namespace qvstatus
