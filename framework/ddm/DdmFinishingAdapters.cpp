// Punching and stapling: the kind of punching, tab or coated paper with coil
// punching, the mixed-size fields and the punch and staple positions.
#include <string>

#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"

namespace Kzpf {
namespace {

// These are internal ids. Each adapter below announces its own one in GetIds, and some reach a
// neighbour's field by id through Field and SetField: the kind of punching asks for the tab field,
// the punch position for the mixed punch field, the staple position for the mixed staple field.
// The fields asked for work on the options themselves and do not call back, so these lookups end
// after one step.
constexpr WORD kPunchKindId = 0x01BD;
constexpr WORD kTabCoatId = 0x0550;
// 0x0157 is 343 and 0x0156 is 342 in decimal, the numbers used in the remark on the mixed-size
// codes below.
constexpr WORD kMixPunchId = 0x0157;
constexpr WORD kMixStapleId = 0x0156;
constexpr WORD kPunchEdgeId = 0x0158;
constexpr WORD kStapleEdgeId = 0x0146;

// The position codes of a mixed-size job: punched or stapled once (field
// 342 or 343 reads 1) and stapled twice (field 342 reads 2).
constexpr int32_t kMixedOnce = 1542;
// Neither mixed code is in kPositions, so both must be tested before FindPosition is asked, which
// would return null for them. Punching knows only the first; stapling uses both.
constexpr int32_t kMixedTwice = 1799;

// One row ties a code to the two options that make it up. The menu belongs to the key: two-staple
// and four-staple rows share the feature "2Staple" and its options, so P_T_L_R alone could mean
// 257 or 2313.
struct PositionCode {
  // Occurs once in the table, so a lookup by code has at most one answer.
  int32_t code;
  const char* menu;      // "StapleInMenu"
  const char* feature;   // the position feature
  const char* position;  // its option
};

// One-staple, two-staple and four-staple positions; the punch field uses the
// two-staple ones.
constexpr PositionCode kPositions[] = {
    {259, "Staple1", "1Staple", "P_TL_L_TR"},  {260, "Staple1", "1Staple", "P_TR_L_BR"},
    {515, "Staple1", "1Staple", "P_BL_L_TL"},  {516, "Staple1", "1Staple", "P_BR_L_BL"},
    {774, "Staple1", "1Staple", "P_TL_L_TL"},  {257, "Staple2", "2Staple", "P_T_L_R"},
    {514, "Staple2", "2Staple", "P_B_L_L"},    {771, "Staple2", "2Staple", "P_L_L_T"},
    {1028, "Staple2", "2Staple", "P_R_L_B"},   {2313, "Staple4", "2Staple", "P_T_L_R"},
    {2570, "Staple4", "2Staple", "P_B_L_L"},   {2827, "Staple4", "2Staple", "P_L_L_T"},
    {3084, "Staple4", "2Staple", "P_R_L_B"},
};

// Gives the row of a code, or null for a code without a position, which includes 0 and both mixed
// codes. The row is static, so the pointer stays valid.
const PositionCode* FindPosition(int32_t code) {
  for (const PositionCode& p : kPositions) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

// The code of a position option within one menu choice; `fallback` for an
// option the table does not hold.
int32_t CodeOf(const char* menu, const std::string& position, int32_t fallback) {
  // Menu and option must both match: "P_L_L_T" gives 771 under "Staple2" and 2827 under "Staple4".
  // The std::string makes the menu comparison one of text, not of addresses.
  for (const PositionCode& p : kPositions) {
    if (std::string(p.menu) == menu && position == p.position) return p.code;
  }
  return fallback;
}

}  // namespace

// ---- Kind of punching --------------------------------------------------------------------

CDdmAdpt_PunchHoleSetting::CDdmAdpt_PunchHoleSetting(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_PunchHoleSetting::GetIds(std::vector<WORD>& ids) { ids.push_back(kPunchKindId); }

// No punching and two holes both read as 0, so this field cannot tell whether punching is on; the
// punch position, which reads 0 for "None", can. Likewise both coil options read as 3, and the tab
// field tells them apart. An unknown option fails and leaves *value alone.
HRESULT CDdmAdpt_PunchHoleSetting::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "PunchHoleInMenu", &option))) return E_FAIL;
  if (option == "None" || option == "2Hole") {
    *value = 0;
  } else if (option == "4Hole") {
    *value = 1;
  } else if (option == "3Hole") {
    *value = 2;
  } else if (option == "CoilPunch" || option == "CoilPunchTab") {
    *value = 3;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_PunchHoleSetting::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Punching is switched off through the punch position, not here: 0 is
  // the two-hole punch.
  const char* option = nullptr;
  switch (value) {
    case 0: option = "2Hole"; break;
    case 1: option = "4Hole"; break;
    case 2: option = "3Hole"; break;
    // Coil punching has two options, and the number 3 does not say which. The tab field decides,
    // read from the option still in force: "CoilPunchTab" is kept, while coming from "2Hole" the
    // tab field reads 0 and "CoilPunch" is written.
    case 3: {
      int32_t tab = 0;
      if (FAILED(Field(devmode, devmodeSize, kTabCoatId, &tab))) return E_FAIL;
      option = tab != 0 ? "CoilPunchTab" : "CoilPunch";
      break;
    }
    default: return E_FAIL;
  }
  return Write(devmode, devmodeSize, "PunchHoleInMenu", option);
}

bool CDdmAdpt_PunchHoleSetting::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  // Here a foreign id is answered with false and nothing added; the other adapters in this file do
  // not look at the id.
  if (id != kPunchKindId) return false;
  values.insert(values.end(), {0, 2, 1});
  return true;
}

CDdmAdpt_UseTabCoatPaper::CDdmAdpt_UseTabCoatPaper(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_UseTabCoatPaper::GetIds(std::vector<WORD>& ids) { ids.push_back(kTabCoatId); }

// A second view of the option behind the kind of punching. Every option but "CoilPunchTab" reads
// as 0, "None" included.
HRESULT CDdmAdpt_UseTabCoatPaper::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "PunchHoleInMenu", &option))) return E_FAIL;
  *value = option == "CoilPunchTab" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_UseTabCoatPaper::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Replaces whatever kind was set, so a job with "2Hole" becomes one with coil punching.
  if (value == 1) return Write(devmode, devmodeSize, "PunchHoleInMenu", "CoilPunchTab");
  int32_t tab = 0;
  if (FAILED(Field(devmode, devmodeSize, kTabCoatId, &tab))) return E_FAIL;
  // Only a tab choice in force is taken back. Without the check, writing 0 would turn "4Hole", or
  // no punching at all, into "CoilPunch".
  return tab == 1 ? Write(devmode, devmodeSize, "PunchHoleInMenu", "CoilPunch") : S_OK;
}

bool CDdmAdpt_UseTabCoatPaper::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

// ---- Mixed-size jobs ---------------------------------------------------------------------

CDdmAdpt_MixPunch::CDdmAdpt_MixPunch(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MixPunch::GetIds(std::vector<WORD>& ids) { ids.push_back(kMixPunchId); }

// Derived from two options: 1 needs mixed-size printing on and a punch kind other than "None". The
// punch kind is not read at all when mixed-size printing is off. A failed read passes its own code
// on and leaves *value alone.
HRESULT CDdmAdpt_MixPunch::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  std::string mixed, punch;
  HRESULT hr = Read(devmode, devmodeSize, "EnableMixSizePrint", &mixed);
  if (FAILED(hr)) return hr;
  if (mixed != "True") {
    *value = 0;
    return S_OK;
  }
  hr = Read(devmode, devmodeSize, "PunchHoleInMenu", &punch);
  if (FAILED(hr)) return hr;
  *value = punch != "None" ? 1 : 0;
  return S_OK;
}

// Accepts the value and changes nothing; the two options the field is computed from stay as they
// are. A punch position of 1542 is passed on to here as well.
HRESULT CDdmAdpt_MixPunch::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

bool CDdmAdpt_MixPunch::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

CDdmAdpt_MixStaple::CDdmAdpt_MixStaple(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MixStaple::GetIds(std::vector<WORD>& ids) { ids.push_back(kMixStapleId); }

// *value is set to 0 first and the answer is S_OK even when a read fails, so a failure looks like
// no mixed stapling. With mixed sizes on, "Staple1" reads as 1, "Off" as 0 and the rest, "Staple4"
// among them, as 2.
HRESULT CDdmAdpt_MixStaple::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  *value = 0;
  std::string mixed, staple;
  if (SUCCEEDED(Read(devmode, devmodeSize, "EnableMixSizePrint", &mixed)) && mixed == "True" &&
      SUCCEEDED(Read(devmode, devmodeSize, "StapleInMenu", &staple))) {
    *value = staple == "Staple1" ? 1 : staple == "Off" ? 0 : 2;
  }
  return S_OK;
}

// Writes the staple menu only and does not switch mixed-size printing on; while that is off, the
// field goes on reading 0. A value other than 1 or 2 turns stapling off.
HRESULT CDdmAdpt_MixStaple::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  return Write(devmode, devmodeSize, "StapleInMenu", value == 1 ? "Staple1" : value == 2 ? "Staple2" : "Off");
}

bool CDdmAdpt_MixStaple::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1, 2});
  return true;
}

// ---- Punch position ----------------------------------------------------------------------

CDdmAdpt_PunchEdge::CDdmAdpt_PunchEdge(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_PunchEdge::GetIds(std::vector<WORD>& ids) { ids.push_back(kPunchEdgeId); }

// The tests run from strongest to weakest: punching off gives 0, a mixed-size job gives 1542, and
// only then does a position count. A failed read in the first two steps just moves on to the next.
HRESULT CDdmAdpt_PunchEdge::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  std::string punch, position;
  if (SUCCEEDED(Read(devmode, devmodeSize, "PunchHoleInMenu", &punch)) && punch == "None") {
    *value = 0;
    return S_OK;
  }
  int32_t mixed = 0;
  if (SUCCEEDED(Field(devmode, devmodeSize, kMixPunchId, &mixed)) && mixed == 1) {
    *value = kMixedOnce;
    return S_OK;
  }
  // Punching has no position feature of its own here and reads the two-staple one, so a change of
  // staple position can move the punch position too, and the reverse.
  if (FAILED(Read(devmode, devmodeSize, "2Staple", &position))) return E_FAIL;
  // 0 is no code in the table, so as fallback it marks an option without a code.
  const int32_t code = CodeOf("Staple2", position, 0);
  if (code == 0) return E_FAIL;
  *value = code;
  return S_OK;
}

HRESULT CDdmAdpt_PunchEdge::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  if (value == 0) return Write(devmode, devmodeSize, "PunchHoleInMenu", "None");
  if (value == kMixedOnce) return SetField(devmode, devmodeSize, kMixPunchId, 1);
  const PositionCode* position = FindPosition(value);
  // Codes of one and four staples are refused. 2313 names the same option as 257, yet only 257 is
  // taken. The write sets the place alone; punching itself is switched on through the kind of
  // punching.
  if (position == nullptr || std::string(position->menu) != "Staple2") return E_FAIL;
  return Write(devmode, devmodeSize, "2Staple", position->position);
}

bool CDdmAdpt_PunchEdge::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 257, 514, 771, 1028, kMixedOnce});
  return true;
}

// ---- Staple position ---------------------------------------------------------------------

CDdmAdpt_StapleEdge::CDdmAdpt_StapleEdge(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_StapleEdge::GetIds(std::vector<WORD>& ids) { ids.push_back(kStapleEdgeId); }

HRESULT CDdmAdpt_StapleEdge::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  *value = 0;
  int32_t mixed = 0;
  // A mixed-size job wins over the position options, so its code hides whatever position is
  // stored.
  if (SUCCEEDED(Field(devmode, devmodeSize, kMixStapleId, &mixed)) && (mixed == 1 || mixed == 2)) {
    *value = mixed == 1 ? kMixedOnce : kMixedTwice;
    return S_OK;
  }
  std::string menu;
  // An unreadable menu counts as no stapling and answers 0 with S_OK, while an unreadable position
  // further down is a failure.
  if (FAILED(Read(devmode, devmodeSize, "StapleInMenu", &menu))) return S_OK;
  if (menu != "Staple1" && menu != "Staple2" && menu != "Staple4") return S_OK;  // "Off" and the rest: 0
  std::string position;
  if (FAILED(Read(devmode, devmodeSize, menu == "Staple1" ? "1Staple" : "2Staple", &position))) return E_FAIL;
  // A position the table does not hold reads as the last code of its menu.
  const int32_t last = menu == "Staple1" ? 516 : menu == "Staple2" ? 1028 : 3084;
  *value = CodeOf(menu.c_str(), position, last);
  return S_OK;
}

HRESULT CDdmAdpt_StapleEdge::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  if (value == 0) return Write(devmode, devmodeSize, "StapleInMenu", "Off");
  if (value == kMixedOnce || value == kMixedTwice) {
    return SetField(devmode, devmodeSize, kMixStapleId, value == kMixedOnce ? 1 : 2);
  }
  const PositionCode* position = FindPosition(value);
  if (position == nullptr) return E_FAIL;
  // The order matters. Setting the mixed staple field to 0 writes "Off" into the same staple menu,
  // so "Staple4" has to follow it; the other way round, stapling would end up off. All three steps
  // run whatever the earlier ones answer, and a result other than S_OK is reported for the
  // position first, then the menu, then the mixed field.
  if (std::string(position->menu) == "Staple4") {
    const HRESULT mixed = SetField(devmode, devmodeSize, kMixStapleId, 0);
    const HRESULT menu = Write(devmode, devmodeSize, "StapleInMenu", "Staple4");
    const HRESULT place = Write(devmode, devmodeSize, position->feature, position->position);
    return place != S_OK ? place : menu != S_OK ? menu : mixed;
  }
  // For 771 this writes "Staple2" to the menu and "P_L_L_T" to "2Staple". Both are tried even if
  // the first is refused.
  const HRESULT menu = Write(devmode, devmodeSize, "StapleInMenu", position->menu);
  const HRESULT place = Write(devmode, devmodeSize, position->feature, position->position);
  // A refused menu choice is reported even when the position was taken.
  return menu != S_OK ? menu : place;
}

bool CDdmAdpt_StapleEdge::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 774, 259, 260, 516, 515, 257, 514, 771, 1028});
  // The four-staple codes are offered only where the staple menu lists that choice.
  if (IsOptionListed("StapleInMenu", "Staple4")) values.insert(values.end(), {2313, 2570, 2827, 3084});
  values.insert(values.end(), {kMixedOnce, kMixedTwice});
  return true;
}

}  // namespace Kzpf
