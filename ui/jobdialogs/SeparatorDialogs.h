// The separators dialog (after which pages a separator sheet goes in, and
// the trays of the covers and separators) and the transparency-separators
// dialog. The page list is typed as one text of page numbers joined by
// commas and kept as twenty integer settings, "SeparatorLocation01" to
// "SeparatorLocation20", ascending, unused ones 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Controls.h"
#include "DspInfo.h"
#include "NamedDisplays.h"

namespace Kzpf {

// What a typed page list gives.
enum class SeparatorListResult {
  kValid = 0,
  kOnlyCommas = 1,   // nothing but commas
  kBadCharacter = 2,  // a character other than a digit or a comma
  kOutOfRange = 3,   // a page below 2 or above 9999
  kTooMany = 4,      // more than twenty pages
};

inline constexpr int kSeparatorSlots = 20;
inline constexpr int32_t kFirstSeparatorPage = 2;
inline constexpr int32_t kLastSeparatorPage = 9999;

// The pages of `text` in the order typed (a page may come twice); an
// empty text is a valid empty list.
SeparatorListResult ParseSeparatorList(const std::u16string& text, std::vector<int32_t>& pages);
// "SeparatorLocation01" ... "SeparatorLocation20".
const std::array<std::string, kSeparatorSlots>& SeparatorFeatures();
// The non-zero stored pages in setting order joined by ","; empty when
// every one is 0.
std::u16string StoredSeparatorText(IDataMgr& data);
// Sorts the pages and stores them, 0 for the slots left.
void StoreSeparatorPages(IDataMgr& data, std::vector<int32_t> pages);
// Message 68 for a list that is empty or wrong, 70 for too many pages.
void ShowSeparatorListError(IDataMgr& data, HWND owner, SeparatorListResult result);

// The text binding of the page list: reloaded from the twenty settings,
// written to them.
class CDspInfo_SeparatorLocations : public CDspInfo_Text {
 public:
  using CDspInfo_Text::CDspInfo_Text;
  // A text the user typed stays as long as the stored list is not empty.
  bool SyncSelection() override;
  // False, nothing stored, for a list that does not parse.
  bool ApplySelection() override;
};

class CEditBox_SeparatorLocations : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool Init(CToolTip* toolTip) override;
  // A wrong list at OK: the stored list back into the box, its message,
  // the focus back.
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;

 private:
  void RefuseList(SeparatorListResult result);
};

// Marked open ("IsOpenSeparatorsCoversDialog"); with separators on, OK
// needs a page list.
class CDlgSeparatorsCovers : public CDlgWithOpenFlag {
 public:
  CDlgSeparatorsCovers(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenSeparatorsCoversDialog") {}
  INT_PTR OnOK(CMsgInfo& msg) override;
};

// Marked open ("IsOpenTransparencySeparatorsDialog"); tool tips always on
// for the "KOVA" language.
class CDlgTransparencySeparators : public CDlgWithOpenFlag {
 public:
  CDlgTransparencySeparators(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenTransparencySeparatorsDialog") {}
  bool IsToolTipEnabled() override;
};

}  // namespace Kzpf
