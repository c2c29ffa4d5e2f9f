#include "core/Schedule.h"

#include "qvupd/Registry.h"

namespace qvupdr {

using qvupd::CReg;
using qvupd::kUpdaterKey;

namespace {

// A text value read as at most 19 characters; false when missing, longer
// or not text.
bool ReadShortText(CReg& key, const char16_t* name, std::string* text) {
  std::u16string wide;
  if (key.QueryString(name, &wide, 20) != ERROR_SUCCESS || wide.size() > 19) return false;
  text->clear();
  for (char16_t c : wide) text->push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return true;
}

bool ReadFileTime(CReg& key, const char16_t* name, uint64_t* value) {
  uint64_t v = 0;
  DWORD size = sizeof v;
  if (key.QueryValue(&v, name, &size) != ERROR_SUCCESS || size != sizeof v) return false;
  *value = v;
  return true;
}

void WriteUserFileTime(const char16_t* name, uint64_t value) {
  CReg key;
  if (key.Create(HKEY_CURRENT_USER, kUpdaterKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE) ==
      ERROR_SUCCESS)
    key.SetBinaryValue(&value, name, sizeof value);
}

DWORD RegisteredDrivers() {
  CReg key;
  DWORD subKeys = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryInfoKey(nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return subKeys;
}

}  // namespace

uint64_t ParseBaseTime(std::string_view text) {
  if (text.empty() || text.size() > 16) return 0;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

LANGID MapToDialogLanguage(LANGID language) {
  if (language == 1046) return 1046;
  static const struct {
    WORD primary;
    LANGID dialog;
  } kTable[] = {{9, 1033},  {12, 1036}, {16, 1040}, {7, 1031},  {10, 3082}, {4, 2052},  {17, 1041}, {6, 1030},
                {19, 1043}, {11, 1035}, {20, 1044}, {21, 1045}, {22, 2070}, {29, 1053}, {25, 1049}, {31, 1055}};
  const WORD primary = language & 0x3FF;
  for (const auto& row : kTable)
    if (row.primary == primary) return row.dialog;
  return 1033;
}

LANGID GetDialogLanguage() {
  CReg key;
  DWORD value = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryDWordValue(&value, u"LangID") != ERROR_SUCCESS)
    return 1033;
  return MapToDialogLanguage(static_cast<LANGID>(value & 0xFFFF));
}

UINT RunScheduledCheck(CUpdateChecker& engine, const CheckHost& host) {
  std::u16string offer;
  const uint64_t day = DayStamp(host.utcNow());
  std::string baseText;
  DWORD interval = 0;
  bool fromUser = false;
  {
    CReg user;
    DWORD update = 0;
    if (user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        user.QueryDWordValue(&update, u"UPDATE") == ERROR_SUCCESS) {
      if (update == 0) return WM_UPDR_SHUTDOWN;
      if (user.QueryDWordValue(&interval, u"DAY") == ERROR_SUCCESS) {
        if (!ReadShortText(user, u"UPDATETIME_RUN", &baseText)) baseText.clear();
        fromUser = true;
      }
    }
  }
  if (!fromUser) {
    CReg machine;
    if (machine.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) return WM_UPDR_SHUTDOWN;
    DWORD update = 0;
    if (machine.QueryDWordValue(&update, u"UPDATE") != ERROR_SUCCESS || update == 0) return WM_UPDR_SHUTDOWN;
    if (machine.QueryDWordValue(&interval, u"DAY") != ERROR_SUCCESS) interval = 0;
    if (!ReadShortText(machine, u"UPDATETIME", &baseText)) baseText.clear();
  }
  uint64_t base = ParseBaseTime(baseText);
  uint64_t checked = 0;
  {
    CReg user;
    if (user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
      if (!ReadFileTime(user, u"CheckTime", &checked)) checked = 0;
      uint64_t refused = 0;
      if (ReadFileTime(user, u"UPDATETIME", &refused) && refused > base) base = refused;
    }
  }
  if (checked == day) return WM_UPDR_CHECK_DONE;
  // From here on the day counts as considered, whatever follows.
  WriteUserFileTime(u"CheckTime", day);
  // Whole days since the base, so that no interval is counted round.
  if (day < base || (day - base) / kFileTimeDay < interval) return WM_UPDR_CHECK_DONE;
  if (RegisteredDrivers() == 0) return WM_UPDR_CHECK_DONE;
  const LANGID language = GetDialogLanguage();
  if (!engine.RunUpdateCheck(&offer)) return WM_UPDR_CHECK_DONE;
  const int answer = host.showOffer ? host.showOffer(offer, language) : 0;
  if (answer != 0 && answer != IDNO) {
    if (host.startUpdater) host.startUpdater();
  } else {
    WriteUserFileTime(u"UPDATETIME", host.utcNow());
  }
  return WM_UPDR_CHECK_DONE;
}

}  // namespace qvupdr
