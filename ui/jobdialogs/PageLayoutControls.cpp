/*
 * Binds the page-layout buttons and the image-order list to their settings and picks the bitmap
 * that shows the resulting arrangement. Each Init attaches a binding once; after that
 * SyncSelection carries a setting to the selection and ApplySelection carries it back. The picture
 * keeps no copy of the settings: GetBitmapID reads them through a reader function, and PictureFor
 * sends a booklet with N-up to a computed table and everything else to pictures_.
 */
#include "PageLayoutControls.h"

#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

constexpr UINT kRegularHorz2UpText = 13423;
constexpr UINT kConverseHorz2UpText = 13424;

// The position of `value` in `values`, 0 for none.
template <size_t N>
int CodeOf(const std::string& value, const char* const (&values)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (value == values[i]) return static_cast<int>(i);
  }
  // An unknown or unreadable value counts as the first entry, so a cell computed from these codes
  // stays in range.
  return 0;
}

}  // namespace

// ---- Page layout ------------------------------------------------------------------

bool CDspInfo_PageLayout::LoadOptions(std::vector<DspOption>& out) const {
  if (!CDspInfo_Select::LoadOptions(out)) return false;
  std::erase_if(out, [](const DspOption& option) { return option.keyword == "Booklet"; });
  return true;
}

// Returns true when the selection moved. "Booklet" is not among the loaded options, so the loop
// finds no match for it and item 0 stays selected; with no options at all the selection becomes
// kNoSelection.
bool CDspInfo_PageLayout::SyncSelection() {
  const std::string value = ReadValue(GetDataMgr(), GetFeatureName().c_str());
  int selected = GetOptionCount() > 0 ? 0 : kNoSelection;
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (GetOptionName(i) == value) {
      selected = i;
      break;
    }
  }
  if (selected == GetSelectedIndex()) return false;
  SetSelected(selected);
  return true;
}

bool CDspInfo_PageLayout::ApplySelection() {
  IDataMgr& data = GetDataMgr();
  const std::string current = ReadValue(data, GetFeatureName().c_str());
  // This test comes before the selection is looked at, because a booklet shows as item 0 here and
  // applying that item would overwrite "Booklet". The setting is written when it differs, but the
  // result is true either way.
  if (ReadValue(data, "BookletLayout") == "On") {
    if (current != "Booklet") data.SetValue(GetFeatureName(), std::string("Booklet"));
    return true;
  }
  const std::string selected = GetOptionName(GetSelectedIndex());
  if (selected == current) return false;
  data.SetValue(GetFeatureName(), selected);
  return true;
}

bool CRadioButtons_PageLayout::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(std::make_unique<CDspInfo_PageLayout>(GetDataMgr(), nullptr));
  return CRadioButtons::Init(toolTip);
}

// ---- Image order ------------------------------------------------------------------

std::u16string CDspInfo_ImageOrder::GetOptionDisplayName(int index) const {
  // The page count is tested first because the same two keywords keep their ordinary names for 4Up
  // and above; the vertical orders fall through to the base class.
  if (ReadValue(GetDataMgr(), "MultipleUp") == "2Up") {
    const std::string keyword = GetOptionName(index);
    if (keyword == "Regular_Horz") return regularHorz2Up_;
    if (keyword == "Converse_Horz") return converseHorz2Up_;
  }
  return CDspInfo_Select::GetOptionDisplayName(index);
}

// Shared by both list classes, which have no common Init of their own. A text that fails to load
// becomes an empty name. The binding is attached before IsAvailable is asked, and an unavailable
// control is refreshed once and reported as false.
bool InitImageOrderControl(CCtrlBase& control, CToolTip* toolTip) {
  IDataMgr& data = control.GetDataMgr();
  std::u16string regular, converse;
  if (!data.LoadString(kRegularHorz2UpText, regular)) regular.clear();
  if (!data.LoadString(kConverseHorz2UpText, converse)) converse.clear();
  control.SetDspInfo(std::make_unique<CDspInfo_ImageOrder>(data, std::move(regular), std::move(converse)));
  if (auto* combo = dynamic_cast<CComboBox*>(&control)) combo->SetToolTip(toolTip);
  if (!control.IsAvailable()) {
    control.Refresh();
    return false;
  }
  return true;
}

bool CComboBox_ImageOrder::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  return InitImageOrderControl(*this, toolTip);
}

bool CIconicComboBox_ImageOrder::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  return InitImageOrderControl(*this, toolTip);
}

// ---- The arrangement's picture ----------------------------------------------------

int CBitmapCtrl_NupBooklet::BookletNupCell(const CNupBookletPictures::Reader& read) {
  static const char* const kColours[] = {"Auto", "Gray"};
  static const char* const kPages[] = {"2Up", "4Up", "6Up", "8Up"};
  static const char* const kOrders[] = {"Regular_Horz", "Regular_Vert", "Converse_Horz", "Converse_Vert"};
  static const char* const kOrientations[] = {"Portrait", "Landscape"};
  static const char* const kFinishing[] = {"Off", "FoldAndStaple", "Fold"};
  static const char* const kOutlines[] = {"Off", "On"};
  // Mixed-radix number in which each weight is the product of the smaller choices: 2 outlines, 3
  // finishings, 2 orientations, 4 orders, 4 page counts. Gray, 4Up, Converse_Horz, Landscape, Fold
  // with outlines On gives 192 + 48 + 24 + 6 + 4 + 1 = 275. The largest cell is 383.
  return 192 * CodeOf(read("OutputColor"), kColours) + 48 * CodeOf(read("MultipleUp"), kPages) +
         12 * CodeOf(read("ImageOrder"), kOrders) + 6 * CodeOf(read("Orientation"), kOrientations) +
         2 * CodeOf(read("BookletFinishing"), kFinishing) + CodeOf(read("DrawOutlines"), kOutlines);
}

int32_t CBitmapCtrl_NupBooklet::BookletNupPicture(int cell) {
  // Ids run on from 14000 and a cell without a picture uses none up, so an id is not simply 14000
  // plus the cell. Cells 0 to 11 get 14000 to 14011, cells 12 to 23 get 0, and cell 24 gets 14012.
  // The divisors 48 and 12 must match the weights in BookletNupCell.
  static const std::array<int32_t, 384> table = [] {
    std::array<int32_t, 384> made{};
    int32_t next = 14000;
    for (int i = 0; i < 384; ++i) {
      const int pages = i / 48 % 4;
      const int order = i / 12 % 4;
      // Two pages a sheet have no vertical orders.
      made[i] = pages == 0 && (order == 1 || order == 3) ? 0 : next++;
    }
    return made;
  }();
  return cell >= 0 && cell < static_cast<int>(table.size()) ? table[cell] : 0;
}

int32_t CBitmapCtrl_NupBooklet::PictureFor(const CNupBookletPictures::Reader& read) const {
  if (read("PageLayout") == "Booklet") {
    const std::string pages = read("MultipleUp");
    // The page count is checked here because CodeOf would turn any other value into 2Up and show
    // the wrong picture.
    if (pages == "2Up" || pages == "4Up" || pages == "6Up" || pages == "8Up") {
      return BookletNupPicture(BookletNupCell(read));
    }
  }
  return static_cast<int32_t>(pictures_.PictureFor(read));
}

int32_t CBitmapCtrl_NupBooklet::GetBitmapID() {
  IDataMgr& data = GetDataMgr();
  return PictureFor([&data](const char* feature) { return ReadValue(data, feature); });
}

}  // namespace Kzpf
