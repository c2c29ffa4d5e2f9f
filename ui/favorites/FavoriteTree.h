// The edit dialog's tree of the current favorite's settings
// ("TV_D048_FavoriteTreeView"): a branch per tab of the document sheet, below
// it the controls, menus and dialogs of the tab as the layout arranges them,
// and for each setting a line "name : value". A "*" marks a value the
// favorite holds itself; branches with a marked line are expanded. While the
// tree is built the favorite's values are in the settings, so that what a
// line asks of the settings is the favorite's; the settings are put back
// afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "FavoriteEditDialog.h"
#include "ListControls.h"

namespace Kzpf {

// What a node is made from.
struct FavoriteLayoutEntry {
  DWORD kind = 0;
  std::string name;       // the layout entry
  std::string feature;    // bound to it; empty for none
  std::string container;  // a tab, dialog or menu whose entries are the children; empty for none
};

// How a setting's line shows its value; one node class, the kind chosen by
// the node creator from the feature, container or entry.
enum class FavoriteNodeKind {
  kPlain,            // a tab, dialog, menu or group: its title
  kPickOne,          // the option's display name
  kText,             // the value as it is ("*" for each character of a secret)
  kNumber,           // a number, a length in the user's unit, a scale
  kColor,            // "wmColor": the name, then one line per red, green, blue
  kFont,             // "wmLogfont": the name, then face, style and size lines
  kSeparatorLocations,
  kSpecialPages,     // the special pages' group, then a line per entry
  kMixPageSize,      // the mixed-size partner of the favorite's paper size
  kMarginsEntry,     // a paper size that has margins of its own
  kMarginsEntryOtherSize,
  kDelayedPrintTime,
  kProfileName,
  kImageOrder,
  kHFFont,
};

class CSPElement;

class CNodeItem_Favorite : public CNodeItem {
 public:
  CNodeItem_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& layoutName,
                     FavoriteLayoutEntry entry, HWND tree, CFavoriteDataCache& cache,
                     FavoriteNodeKind kind = FavoriteNodeKind::kPlain, int component = 0,
                     const CSPElement* element = nullptr);
  ~CNodeItem_Favorite() override;

  bool Init(CToolTip* toolTip) override;
  void InsertItem(HTREEITEM parent) override;
  void CreateChildNodes() override;
  std::u16string GetDisplayText() override;
  // This line or one below it shows a value of the favorite's own.
  virtual bool IsChanged() const { return changed_; }
  virtual void SetChanged(bool changed) { changed_ = changed; }
  virtual void CollectChildEntries(std::vector<FavoriteLayoutEntry>& entries);

  FavoriteNodeKind Kind() const { return kind_; }

 protected:
  // The favorite's value of a feature, and whether it is the favorite's own.
  std::u16string FavoriteValue(const std::string& feature, bool* own = nullptr);
  // "*" (and the mark) for a value of the favorite's own, the label, " : ".
  std::u16string LinePrefix(bool own);
  std::u16string Label();
  std::u16string Formatted(const std::u16string& text) const;
  std::u16string OptionText(const std::string& feature, const std::u16string& value, bool own);
  std::u16string PlainText();
  std::u16string ValueText();
  bool FeatureInModel() const;

  FavoriteLayoutEntry entry_;
  CFavoriteDataCache& cache_;
  bool changed_ = false;
  FavoriteNodeKind kind_;
  int component_;                   // of a colour or font: 0 the whole, else the part
  const CSPElement* element_;       // of a special page's line; null for the group
};

// Pure parts of the lines, for the table tests.
enum class FavoriteLengthUnit { kNone, kMillimetre, kInch };
// A number of the feature as its line shows it: a scale as "100.50", a
// length in `unit` by its group's factor and decimals ("-" before a negative
// one, also with no number), else the decimal number. A "TrimWidth" is
// given as the booklet trim width the settings make of the stored value.
std::u16string FavoriteNumberText(const std::string& feature, int32_t value, FavoriteLengthUnit unit);
// A delayed print time (hour in bits 8-15, minute in bits 0-7) as "9:5".
std::u16string FavoriteTimeText(int32_t value);

// Which entries get a node, and which node.
class CFavNodeCreator {
 public:
  CFavNodeCreator(CControlUIState& ui, IDataMgr& data, CFavoriteDataCache& cache)
      : ui_(ui), data_(data), cache_(cache) {}
  virtual ~CFavNodeCreator() = default;
  virtual std::unique_ptr<CNodeItem_Favorite> CreateNode(HWND dialog, const FavoriteLayoutEntry& entry, HWND tree);
  // The typed kind of an entry's line; false when the entry has no typed
  // line (the node is then a plain, number, option or text one).
  virtual bool TypedKind(const FavoriteLayoutEntry& entry, FavoriteNodeKind& kind, std::string& layoutName);

 private:
  CControlUIState& ui_;
  IDataMgr& data_;
  CFavoriteDataCache& cache_;
};

class CTreeView_Favorite : public CTreeView {
 public:
  CTreeView_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                     CFavoriteDataCache& cache)
      : CTreeView(ui, data, dialog, name), cache_(cache) {}
  ~CTreeView_Favorite() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  // Rebuilt when the list's current favorite is another than the one shown.
  LRESULT Update(CMsgInfo& msg) override;
  void CreateChildNodes() override;

 private:
  CFavoriteDataCache& cache_;
  std::u16string shown_;
  bool built_ = false;
};

// Whether a favorite keeps the feature's value.
bool IsKeptByFavorite(IDataMgr& data, const std::string& feature);

}  // namespace Kzpf
