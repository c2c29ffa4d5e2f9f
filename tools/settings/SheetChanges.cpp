/*
 * Takes the changes that a property sheet makes through its dialogs, lists and choices rather than
 * through one plain setting, and carries them out on the data manager. Each change goes to Take,
 * which refuses what is no setting, acts at once on a list choice, or gathers dialog fields in
 * open_ until another entry or another kind of change finishes that dialog. Forms to save,
 * favorites to save and favorite edits are checked early but wait in deferred_. Finish must be
 * called last: it closes the open dialog and then writes the waiting stores in the order they were
 * given. A refused change throws std::invalid_argument.
 */
#include "SheetChanges.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <ostream>
#include <stdexcept>

#include "ConstrainedChange.h"
#include "CustomForms.h"
#include "DataMgr.h"
#include "FavoriteSelector.h"
#include "FavoriteStore.h"
#include "Form.h"
#include "KzText.h"
#include "MarginsDialog.h"
#include "PageList.h"
#include "SPControls.h"
#include "SPDialogs.h"
#include "SPListViewDisplayInfo.h"
#include "SPRuleEvaluator.h"
#include "WatermarkList.h"
#include "qvplat/text.h"

namespace p7410main {

namespace {

using Kzpf::IDataMgr;

// A value that cannot be read comes back as empty text, so callers cannot tell it from a setting
// that is empty.
std::string Text(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

// A failed call may have filled part of the list, so it is cleared: callers see the whole list or
// an empty one.
std::vector<std::string> OptionsOf(IDataMgr& data, const std::string& feature) {
  Kzpf::StringVector options;
  if (FAILED(data.GetOptionList(feature, options, 0))) options.clear();
  return std::vector<std::string>(options.begin(), options.end());
}

// The data manager can answer the literal name "unknown"; that counts as no name here, so callers
// need to test only for empty text.
std::string OptionName(IDataMgr& data, const std::string& feature, const std::string& option) {
  std::u16string name;
  if (!data.GetOptionDisplayName(feature, option, name) || name == u"unknown") return {};
  return qvplat::ToUtf8(name);
}

// Builds the lists in the error messages: {"a", "b"} gives "a, b", and an empty list gives "none",
// so that a message does not end in a gap.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

// Only the first value of the attribute is used; an attribute that is missing or has no values
// gives empty text.
std::string Attribute(IDataMgr& data, const std::string& feature, const char* key) {
  Kzpf::StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, key, values)) || values.empty()) return {};
  return values.front();
}

bool IsIn(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// What only a dialog shows, and what it is: set, it would change nothing
// that prints.
const char* ShownOnly(const std::string& feature) {
  // Built on the first call and kept, so the pointers handed out stay valid for the rest of the
  // run.
  static const std::map<std::string, const char*> kShown = {
      {"ADCResult", "the printer's answer that Printer Information shows"},
      {"CustomFormSizeInfo", "the custom paper size dialog's line of the form picked in its list"},
      {"CustomFormInfo", "the range of sizes the custom paper size dialog shows"},
      {"wmPreviewInColor", "the colours of the watermark preview (the printer prints in black)"},
      {"MarginsEntry_OtherSize", "the paper of the margins dialog's row of other sizes, which stands for every paper "
                                 "no entry names"},
      {"SPPaperSizeNoChange", "the special pages edit dialog's mark of entries whose sizes differ"},
      {"WarningDisplaying", "whether the open sheets show the rules' messages (--set prints every message it brings)"},
  };
  // nullptr means the feature is not one of these; otherwise the text completes the sentence
  // "FEATURE is ..." in the message Take throws.
  const auto found = kShown.find(feature);
  return found == kShown.end() ? nullptr : found->second;
}

// The dialogs whose fields stand for what their OK does.
enum class DialogKind { kCovers, kInserts, kExceptions, kCustomForm, kSaveFavorite, kEditFavorite };

// One dialog: a field in `starts` may open an entry, a field in `fields` belongs to an open one.
// InsertQuantity is only in `fields` of Add Inserts, so it is refused unless InsertPages or
// InsertOptions came before it. `fields` is also the list that Keep saves and that is reset to
// defaults when a special pages entry opens.
struct DialogRow {
  DialogKind kind;
  const char* caption;
  std::vector<const char*> starts;  // a field that starts an entry (again, when it was given)
  std::vector<const char*> fields;
};

// Dialog::row points into this table, which is why it is a static that does not change after it is
// built. A field listed in several rows, such as SPPaperSize, belongs to whichever of those
// dialogs is open.
const std::vector<DialogRow>& DialogTable() {
  static const std::vector<DialogRow> kDialogs = {
      {DialogKind::kCovers,
       "Add Covers",
       {"CoverOptions"},
       {"CoverOptions", "SPPaperSize", "SPPaperColor", "SPPaperType", "SPPaperSize2nd", "SPPaperColor2nd",
        "SPPaperType2nd", "CoverPrintingOptions", "BackCoverPrintingOptions", "SPTray8Inserter",
        "SPTray8Inserter2nd"}},
      {DialogKind::kInserts,
       "Add Inserts",
       {"InsertPages", "InsertOptions"},
       {"InsertPages", "InsertOptions", "InsertQuantity", "SPPaperSize", "SPPaperColor", "SPPaperType",
        "SPTray8Inserter"}},
      {DialogKind::kExceptions,
       "Add Exceptions",
       {"ExceptionPages"},
       {"ExceptionPages", "ExceptionDuplex", "SPPaperSize", "SPPaperColor", "SPPaperType"}},
      {DialogKind::kCustomForm,
       "Custom Paper Size",
       {"CustomFormName", "CustomFormWidth", "CustomFormLength", "ShareCustomForm", "AddCustomForm",
        "CustomFormListView"},
       {"CustomFormName", "CustomFormWidth", "CustomFormLength", "ShareCustomForm", "AddCustomForm",
        "CustomFormListView"}},
      {DialogKind::kSaveFavorite,
       "Save Favorite",
       {"FavoriteNameSelect", "FavoriteCommentSave"},
       {"FavoriteNameSelect", "FavoriteCommentSave"}},
      {DialogKind::kEditFavorite, "Edit Favorites", {"FavoriteNameEdit", "FavoriteCommentEdit"}, {}},
  };
  return kDialogs;
}

// Compares by content, not by pointer: the table holds C strings and the feature arrives as
// std::string.
bool Lists(const std::vector<const char*>& names, const std::string& feature) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return feature == n; });
}

// The lists and choices that stand for what the sheet does with them.
bool IsSheetChoice(const std::string& feature) {
  return IsIn(feature, {"SelectFavoriteName", "FavoriteDefaultList", "Watermark", "HFPrintedItems",
                        "MarginsEntryList"});
}

// The change of a setting of one of the dialogs' fields: the rules decide
// it as they decide the dialog's boxes, and it is refused as they refuse it.
void ChangeField(IDataMgr& data, const SettingChange& change, std::ostream& out,
                 Kzpf::ICstHandler* handler = nullptr) {
  // A null handler leaves the choice of rules handler to ChangeThroughConstraints; TakeDialogField
  // passes one for AddCustomForm only.
  const ConstrainedChange made = ChangeThroughConstraints(data, change.feature, change.option, handler);
  if (!made.made) {
    PrintConstrainedChange(made, out);
    throw std::invalid_argument(change.feature + "=" + change.option + " is refused" + RefusedBecause(made));
  }
  // A field that was accepted without a message prints nothing here, because finishing its entry
  // prints the whole entry under its label.
  if (!made.messages.empty()) PrintConstrainedChange(made, out);
}

// What a page list's check found, as a user reads it.
std::string PageListFault(int fault, long long minimum, long long maximum) {
  // The numbers are the answers of Kzpf::CheckPageList. 0 means no fault and is filtered out by
  // the caller, so it must not be passed here, where the default case would describe it as two
  // open ends.
  switch (fault) {
    case 1: return "a character other than a digit, a space, \",\" or \"-\"";
    case 2: return "no page number";
    case 3: return "a page below " + std::to_string(minimum) + " or above " + std::to_string(maximum);
    case 4: return "a range whose last page comes before its first";
    default: return "two open ends in one range";
  }
}

// The fallback stands in for an attribute that is missing, does not start with a number or is too
// large for long long. std::stoll stops at the first character that is no digit, so "64 x" reads
// as 64.
long long NumberAttribute(IDataMgr& data, const std::string& feature, const char* key, long long fallback) {
  const std::string text = Attribute(data, feature, key);
  if (text.empty()) return fallback;
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// One entry of a dialog while its fields are gathered. open_ owns it first; a form or favorite
// that is to be stored moves on to deferred_, and a special pages entry is destroyed once it has
// been added to the list.
struct SheetChanges::Dialog {
  // Points into DialogTable and is not owned. It is set right after the object is made, and the
  // methods that use it do not test for null.
  const DialogRow* row = nullptr;
  std::vector<SettingChange> given;  // the fields, in their order
  // The dialog's fields as it was finished, for what is written at the end
  // (a later entry of the same dialog opens the fields anew).
  std::vector<SettingChange> kept;
  // Saves every field of the row, not just the given ones, so that values the dialog filled in
  // itself, such as a default form name, are kept too. A field that cannot be read is left out,
  // and PutBack then does not touch it.
  void Keep(IDataMgr& data) {
    kept.clear();
    for (const char* field : row->fields) {
      std::string value;
      if (SUCCEEDED(data.GetValue(std::string(field), value))) kept.push_back({field, value});
    }
  }
  // Writes the values straight back without the rules, which already decided them when the fields
  // were taken.
  void PutBack(IDataMgr& data) const {
    for (const SettingChange& field : kept) data.SetValue(field.feature, field.option);
  }
  bool Gave(const std::string& feature) const {
    return std::any_of(given.begin(), given.end(), [&](const SettingChange& c) { return c.feature == feature; });
  }
  // Searches from the back so that the last value given for a field wins: after InsertQuantity=2
  // and InsertQuantity=5 the answer is "5". Empty text means the field was not given, or was given
  // as empty; Gave tells the two apart.
  std::string Value(const std::string& feature) const {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
      if (it->feature == feature) return it->option;
    return {};
  }
  // "Add Inserts (InsertPages=3, InsertQuantity=2)".
  std::string Label() const {
    // Lists the given fields only, repeats included, so a message shows the entry as it was asked
    // for.
    std::string fields;
    for (const SettingChange& c : given) fields += (fields.empty() ? "" : ", ") + c.feature + "=" + c.option;
    return std::string(row->caption) + " (" + fields + ")";
  }
};

// A form of the custom paper size dialog goes into the list when it is
// named or "Add to the list" is ticked (Save, then OK); a size typed alone
// is the job's own size (OK).
bool SheetChanges::SavesForm(const Dialog& dialog) {
  // Picking a listed form outweighs the other fields. Otherwise a given CustomFormName is enough,
  // even without AddCustomForm; with AddCustomForm=Off and only a width and a length, the size is
  // taken for the job and no form is stored.
  if (dialog.row->kind != DialogKind::kCustomForm || dialog.Gave("CustomFormListView")) return false;
  return dialog.Gave("CustomFormName") || (dialog.Gave("AddCustomForm") && dialog.Value("AddCustomForm") == "On");
}

// The data manager has to outlive this object, since the destructor still passes it to
// ReleaseSPDisplayInfo.
SheetChanges::SheetChanges(IDataMgr& data, std::ostream& out) : data_(data), out_(out) {}

SheetChanges::~SheetChanges() {
  // The special pages' list this run made for its settings goes with them.
  Kzpf::ReleaseSPDisplayInfo(&data_);
}

// Says whether a change belongs to Take. It also claims buttons, display-only features and
// features without a readable value, not because they can be set but so that Take can refuse them
// with a message that explains why.
bool SheetChanges::Handles(IDataMgr& data, const SettingChange& change) {
  const std::string& f = change.feature;
  if (IsSheetChoice(f) || ShownOnly(f) != nullptr || !Kzpf::MarginsEntryPrefix(f).empty()) return true;
  // "none", which deletes all special pages, is the one value taken for the record; any other
  // value is not handled here.
  if (f == "SpecialPagesSummary") return change.option == "none";
  for (const DialogRow& row : DialogTable())
    if (Lists(row.fields, f) || Lists(row.starts, f)) return true;
  // A button, or what shows its dialog's settings and holds no value.
  if (!Attribute(data, f, "*Action:").empty()) return true;
  // The last test: a feature whose value cannot be read has no value of its own, and Take ends in
  // its final refusal for it.
  std::string value;
  return FAILED(data.GetValue(f, value));
}

// True when this class checks the option itself, so it need not be one of the feature's listed
// options. Of the dialogs' `fields`, that holds for the two page lists and the form picked by
// name, which are checked when their dialog is finished. The favorite edits appear only in
// `starts`, so they pass the loop and give true.
bool SheetChanges::ChecksItsValue(IDataMgr& data, const SettingChange& change) {
  if (!Handles(data, change) || !Kzpf::MarginsEntryPrefix(change.feature).empty()) return false;
  for (const DialogRow& row : DialogTable())
    if (Lists(row.fields, change.feature))
      return IsIn(change.feature, {"CustomFormListView", "InsertPages", "ExceptionPages"});
  return true;
}

// The order of the tests matters: what can never be set is refused first, then come the changes
// that act at once, and dialog fields come last. Each change that acts at once finishes the open
// dialog first, so entries take effect in the order they were given.
void SheetChanges::Take(const SettingChange& change) {
  const std::string& f = change.feature;
  if (const char* what = ShownOnly(f))
    throw std::invalid_argument(f + " is " + what + ": it is no setting");
  const std::string action = Attribute(data_, f, "*Action:");
  if (!action.empty())
    throw std::invalid_argument(f + " is a button (" + action + "); set the settings it " +
                                (action == "OpenDialog" ? "opens" : "acts on") + " instead");
  if (f == "SpecialPagesSummary") {
    // The open entry is added before the list is emptied: InsertPages=3 followed by
    // SpecialPagesSummary=none leaves no insert, while the reverse order leaves one.
    FinishDialog();
    TakeSpecialPagesRecord(change);
    return;
  }
  if (!Kzpf::MarginsEntryPrefix(f).empty()) {
    FinishDialog();
    TakeMarginsPaper(change);
    return;
  }
  if (IsSheetChoice(f)) {
    FinishDialog();
    if (f == "SelectFavoriteName" || f == "FavoriteDefaultList") TakeFavorite(change);
    else if (f == "Watermark") TakeWatermark(change);
    else if (f == "HFPrintedItems") TakePrintedItems(change);
    else TakeMarginsRow(change);
    return;
  }
  // `starts` is searched as well as `fields` because the Edit Favorites row has no `fields`.
  bool field = false;
  for (const DialogRow& row : DialogTable()) field = field || Lists(row.fields, f) || Lists(row.starts, f);
  if (field) {
    TakeDialogField(change);
    return;
  }
  throw std::invalid_argument(f + " holds no value of its own: its control shows what the dialog makes of other "
                              "settings");
}

// ---- Favorites ---------------------------------------------------------------------------------

void SheetChanges::TakeFavorite(const SettingChange& change) {
  // The favorite is looked up before anything is applied, so an unknown name changes no setting.
  // For FavoriteDefaultList an option keyword is first turned into its display name, since the
  // store knows favorites by name; text that is no option is tried as the name itself.
  Kzpf::CUICmd_Favorite store(data_);
  std::u16string name = qvplat::FromUtf8(change.option);
  if (change.feature == "FavoriteDefaultList") {
    // A predefined favorite by its option or by the name the selector shows.
    Kzpf::WideNames predefined;
    store.GetPredefinedFavoriteNames(predefined);
    const std::string shown = OptionName(data_, change.feature, change.option);
    if (!shown.empty()) name = qvplat::FromUtf8(shown);
    if (std::find(predefined.begin(), predefined.end(), name) == predefined.end()) {
      std::vector<std::string> known;
      for (const std::string& option : OptionsOf(data_, change.feature))
        known.push_back(option + " (\"" + OptionName(data_, change.feature, option) + "\")");
      throw std::invalid_argument("FavoriteDefaultList takes a predefined favorite: " + Joined(known) + "; " +
                                  change.option + " is none");
    }
  } else if (!store.FavoriteExists(name)) {
    Kzpf::WideNames names;
    store.GetFavoriteList(names);
    std::vector<std::string> known;
    for (const std::u16string& n : names) known.push_back("\"" + qvplat::ToUtf8(n) + "\"");
    throw std::invalid_argument("SelectFavoriteName takes the name of a favorite the selector lists (" +
                                Joined(known) + "); \"" + change.option + "\" is none");
  }
  // ObserveAction runs the given function and reports what moved with it; the result is printed
  // before a failure throws, so the output shows how far it got. Both features are applied as
  // "SelectFavoriteName".
  const ConstrainedChange made = ObserveAction(
      data_, change.feature, change.option,
      [&] {
        const bool applied = Kzpf::ApplyFavoriteByName(data_, store, name, "SelectFavoriteName", nullptr);
        data_.SetValue(std::string(Kzpf::kFavoriteCurrentName), name);
        return applied;
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::invalid_argument("the favorite \"" + change.option + "\" could not be applied");
}

// ---- The watermark list ------------------------------------------------------------------------

void SheetChanges::TakeWatermark(const SettingChange& change) {
  // The list belongs to Kzpf and is not deleted here. All checks on the name come before Load, so
  // an unknown watermark leaves the settings as they were.
  Kzpf::CWaterMarkDriverList* list = Kzpf::CWaterMarkDriverList::GetInstance(&data_);
  if (list == nullptr) throw std::runtime_error("the watermark list cannot be read");
  std::vector<std::u16string> names;
  list->GetNames(names);
  // The list's first row is no watermark: its option, or its name.
  const std::string none = Attribute(data_, "Watermark", "*DefaultOption:");
  std::u16string name = qvplat::FromUtf8(change.option);
  // An empty name stands for the row without a watermark and is what Load receives for it. Every
  // other name has to be in the list.
  if (change.option == none || change.option == OptionName(data_, "Watermark", none)) {
    name.clear();
  } else if (std::find(names.begin(), names.end(), name) == names.end()) {
    std::vector<std::string> known{"\"" + OptionName(data_, "Watermark", none) + "\""};
    for (const std::u16string& n : names) known.push_back("\"" + qvplat::ToUtf8(n) + "\"");
    throw std::invalid_argument("Watermark takes a watermark of the list (" + Joined(known) + "); \"" +
                                change.option + "\" is none");
  }
  const ConstrainedChange made = ObserveAction(
      data_, change.feature, change.option,
      [&] {
        // Which watermark is meant goes to Load alone. The Watermark feature itself is set to its
        // default option in both cases, and only after Load succeeded; the answer of that
        // ChangeOption is not looked at.
        if (FAILED(list->Load(&data_, name))) return false;
        data_.ChangeOption("Watermark", std::string(none), data_.GetCstHandler(), static_cast<HWND>(nullptr));
        return true;
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::invalid_argument("the watermark \"" + change.option + "\" cannot be read");
}

// ---- The header and footer items ---------------------------------------------------------------

void SheetChanges::TakePrintedItems(const SettingChange& change) {
  // The option is read and checked completely before the first setting changes, so a mistake in
  // the last item leaves the earlier ones untouched too.
  const std::vector<std::string> items = OptionsOf(data_, "HFPrintedItems");
  std::map<std::string, std::string> printed;  // item -> its place, empty: where it stands
  if (change.option != "none") {
    size_t start = 0;
    // With "<=" an empty part at the end is still seen. "A:X, B" has 6 characters: the first pass
    // takes "A:X" and sets start to 4, the second takes " B" and sets it to 7, which ends the
    // loop. "A," gives a second, empty part, which is refused.
    while (start <= change.option.size()) {
      size_t end = change.option.find(',', start);
      if (end == std::string::npos) end = change.option.size();
      std::string part = change.option.substr(start, end - start);
      // Trims spaces around the part only, not around the colon. A part made of spaces alone
      // becomes empty: the first erase removes everything, and in the second npos + 1 wraps to 0,
      // which is valid on an empty string.
      part.erase(0, part.find_first_not_of(' '));
      part.erase(part.find_last_not_of(' ') + 1);
      const size_t colon = part.find(':');
      // Without a colon, substr(0, npos) takes the whole part as the item. "A" and "A:" both give
      // an empty place, which leaves the item where it stands.
      const std::string item = part.substr(0, colon);
      const std::string place = colon == std::string::npos ? std::string() : part.substr(colon + 1);
      if (std::find(items.begin(), items.end(), item) == items.end())
        throw std::invalid_argument("HFPrintedItems takes ITEM[:PLACE],... or none; the items are " + Joined(items) +
                                    (item.empty() ? "; an item is empty" : "; " + item + " is none"));
      if (printed.count(item) != 0) throw std::invalid_argument("HFPrintedItems names " + item + " twice");
      // Each item has a position feature named after it, whose options are the places it can stand
      // at; OptionsOf gives an empty list when there is none, and then any place is refused.
      const std::string positions = "HF" + item + "Position";
      const std::vector<std::string> places = OptionsOf(data_, positions);
      if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end())
        throw std::invalid_argument("HFPrintedItems: " + item + " stands at " + Joined(places) + "; " + place +
                                    " is none");
      printed[item] = place;
      start = end + 1;
    }
  }
  const ConstrainedChange made = ObserveAction(
      data_, change.feature, change.option,
      [&] {
        // Walks all items, not only the named ones, so the option is the complete selection: an
        // item not named is turned off, and "none" turns off every one. A named item is turned on
        // before its position is changed. The first change the rules refuse ends the walk.
        for (const std::string& item : items) {
          const auto found = printed.find(item);
          const std::string toPrint = "HF" + item + "ToPrint";
          if (!data_.ChangeOption(toPrint, std::string(found != printed.end() ? "On" : "Off"), data_.GetCstHandler(),
                                  static_cast<HWND>(nullptr)))
            return false;
          if (found != printed.end() && !found->second.empty() &&
              !data_.ChangeOption("HF" + item + "Position", found->second, data_.GetCstHandler(),
                                  static_cast<HWND>(nullptr)))
            return false;
        }
        return true;
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made)
    throw std::invalid_argument("HFPrintedItems=" + change.option + " is refused" + RefusedBecause(made));
}

// ---- The margins dialog's row ------------------------------------------------------------------

void SheetChanges::TakeMarginsRow(const SettingChange& change) {
  // A row by its option, its name, or the paper it shows.
  std::string row;
  // Collected for every row, since the message of a failed search lists them all.
  std::vector<std::string> known;
  for (const std::string& option : OptionsOf(data_, "MarginsEntryList")) {
    const std::string name = OptionName(data_, "MarginsEntryList", option);
    // A row's option is also the name of the feature that holds the row's paper, so the same text
    // is read once as an option and once as a setting.
    const std::string paper = Text(data_, option);
    known.push_back(option + " (\"" + name + "\")");
    // The row of other sizes can be picked by its option or name only, and rows still at
    // "NotDefined" cannot be picked by paper. The loop runs to the end, so the last matching row
    // is the one used.
    if (change.option == option || change.option == name ||
        (!paper.empty() && paper != "NotDefined" && option != "MarginsEntry_OtherSize" &&
         (change.option == paper || change.option == OptionName(data_, option, paper))))
      row = option;
  }
  if (row.empty())
    throw std::invalid_argument("MarginsEntryList takes a row of the margins dialog: " + Joined(known) +
                                ", or the paper a row shows; " + change.option + " is none");
  // Only the selected row changes; no margin does. The output then names the settings that hold
  // the margins.
  data_.SetValue(std::string("MarginsEntryList"), row);
  // The row's boxes: its paper size and four margins, or the margins of
  // every other paper.
  const std::string prefix = row == "MarginsEntry_OtherSize" ? "Margins" : row.substr(0, row.rfind('_'));
  // The prefix is the row's option up to its last underscore: a row "X_Y" gives the boxes
  // "X_Left", "X_Right", "X_Top" and "X_Bottom". The row of other sizes uses "Margins" and has no
  // paper box, so its text starts with the left margin.
  std::string boxes = row == "MarginsEntry_OtherSize" ? "" : row + " = " + Text(data_, row);
  for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"})
    boxes += (boxes.empty() ? "" : ", ") + prefix + side + " = " + Text(data_, prefix + side);
  out_ << "MarginsEntryList=" << change.option << ": the margins dialog shows \""
       << OptionName(data_, "MarginsEntryList", row) << "\", whose boxes are " << boxes
       << " (tenths of a millimetre); set those to change its margins\n";
}

void SheetChanges::TakeMarginsPaper(const SettingChange& change) {
  // One paper size has margins of its own in one entry only.
  if (change.option != "NotDefined") {
    // Only other entries are compared, so setting an entry to the paper it already has is no
    // clash. "NotDefined" skips the check, as several entries may be without a paper.
    for (const std::string& row : OptionsOf(data_, "MarginsEntryList")) {
      if (row == change.feature || Kzpf::MarginsEntryPrefix(row).empty()) continue;
      if (Text(data_, row) == change.option)
        throw std::invalid_argument(change.feature + "=" + change.option + ": " + change.option +
                                    " has margins of its own in " + row.substr(0, row.rfind('_')) + " already (" +
                                    row + "=" + change.option + ")");
    }
  }
  // As the dialog's paper box: a new paper brings the entry's default
  // margins, then the paper is changed through the rules.
  Kzpf::CCstHandler_PrintMarginsPaperSize handler(data_.GetCstHandler(), &data_);
  const ConstrainedChange made = ObserveAction(
      data_, change.feature, change.option,
      [&] {
        // Runs only when the entry already has a paper; one that is "NotDefined" goes straight to
        // ChangeOption. The handler's solutions are written directly, without the rules, and
        // before the paper itself changes; the rules then decide the paper, and their answer is
        // the result of the action.
        if (Text(data_, change.feature) != "NotDefined") {
          Kzpf::CFinalSolutionsInfo solutions;
          if (handler.ResolveChange(nullptr, 0, change.feature, change.option, solutions))
            for (const Kzpf::CstFeatureOption& pair : solutions.GetSolutions()) data_.SetValue(pair.feature, pair.option);
        }
        return data_.ChangeOption(change.feature, change.option, data_.GetCstHandler(), static_cast<HWND>(nullptr));
      },
      false);
  PrintConstrainedChange(made, out_);
  if (!made.made)
    throw std::invalid_argument(change.feature + "=" + change.option + " is refused" + RefusedBecause(made));
}

// ---- The special pages' record -----------------------------------------------------------------

void SheetChanges::TakeSpecialPagesRecord(const SettingChange& change) {
  // The option is not read again: Handles lets only "none" through for this feature. The list is
  // loaded from the settings, emptied and written back, because the setting holds the list in
  // serialized form and both have to agree.
  const ConstrainedChange made = ObserveAction(
      data_, change.feature, change.option,
      [&] {
        Kzpf::CSP_ListViewDisplayInfo& list = Kzpf::SpecialPagesListOf(data_);
        list.LoadFromSettings(&data_);
        list.DeleteAll(&data_);
        // Serialize reports the record's length through `size`; a null record counts as failure
        // and is not stored.
        DWORD size = 0;
        const BYTE* record = list.Serialize(&size);
        return record != nullptr && SUCCEEDED(data_.SetValue(std::string("SpecialPagesSummary"), record, size));
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::runtime_error("the special pages could not be deleted");
}

// ---- The dialogs' fields -----------------------------------------------------------------------

void SheetChanges::TakeDialogField(const SettingChange& change) {
  // Sorts a field into the open entry or starts a new one, then checks and sets it. Favorite edits
  // and a picked form have their own paths, which return early without going through ChangeField.
  const std::string& f = change.feature;
  // A field of the dialog open that it has not been given yet, or given
  // again where that is no new entry, goes to it.
  const bool own = open_ != nullptr && (Lists(open_->row->fields, f) || Lists(open_->row->starts, f)) &&
                   !(Lists(open_->row->starts, f) && open_->Gave(f));
  // With InsertPages=3, InsertQuantity=2, InsertPages=7 the third change starts a second insert,
  // as InsertPages is a starter already given. InsertQuantity given twice only overwrites, since
  // it starts nothing. In the custom form dialog every field is a starter, so any repeated field
  // begins a new form.
  if (!own) {
    const DialogRow* starts = nullptr;
    for (const DialogRow& row : DialogTable())
      if (starts == nullptr && Lists(row.starts, f)) starts = &row;
    if (starts == nullptr) {
      // A field shared by several dialogs names them all: SPPaperSize alone lists Add Covers, Add
      // Inserts and Add Exceptions with the fields that start each.
      std::vector<std::string> openers, dialogs;
      for (const DialogRow& row : DialogTable()) {
        if (!Lists(row.fields, f)) continue;
        dialogs.push_back(row.caption);
        for (const char* start : row.starts) openers.push_back(start);
      }
      throw std::invalid_argument(f + " is a field of the dialog " + Joined(dialogs) +
                                  ": start its entry first with " + Joined(openers));
    }
    // The previous entry has to be finished before the new one resets the fields, because both use
    // the same settings. This can throw, and then the new entry is not opened.
    FinishDialog();
    open_ = std::make_unique<Dialog>();
    open_->row = starts;
    // Each entry starts from the fields as its dialog opens them.
    if (starts->kind == DialogKind::kCustomForm) {
      Kzpf::OpenCustomFormFields(data_, Kzpf::CForm::GetInstance(data_.GetDeviceModelMgr()), true);
    } else if (starts->kind == DialogKind::kSaveFavorite) {
      // Emptied so that the check for a missing name in FinishDialog sees only a name given for
      // this entry, not one left from before.
      data_.SetValue(std::string("FavoriteNameSelect"), std::u16string());
      data_.SetValue(std::string("FavoriteCommentSave"), std::u16string());
    } else if (starts->kind != DialogKind::kEditFavorite) {
      // A field without a default is set to empty text if it holds something, and left alone if it
      // is empty already. Without this reset, an entry would take over the paper or quantity of
      // the one before it.
      for (const char* field : starts->fields) {
        const std::string standard = Attribute(data_, field, "DefaultOption");
        if (!standard.empty() || !Text(data_, field).empty()) data_.SetValue(std::string(field), standard);
      }
      // The covers dialog opens on the covers the list has.
      if (starts->kind == DialogKind::kCovers) {
        // Has to follow the reset above, which would otherwise overwrite the loaded covers with
        // defaults. A change of one field then leaves the rest of the existing covers as they are.
        Kzpf::CSP_ListViewDisplayInfo& list = Kzpf::SpecialPagesListOf(data_);
        list.LoadFromSettings(&data_);
        Kzpf::LoadCoversIntoSettings(data_, list);
      }
    }
  }
  const DialogKind kind = open_->row->kind;
  if (kind == DialogKind::kEditFavorite) {
    // "OLD=NEW" (a rename) or "NAME=TEXT" (a comment): checked now, written
    // with the other stores at the end.
    const size_t equal = change.option.find('=');
    const bool rename = f == "FavoriteNameEdit";
    // The first "=" splits the option, so the text after it may contain more of them but the name
    // before it cannot. Empty text is accepted for a comment, and refused for a new name further
    // down.
    if (equal == std::string::npos || equal == 0)
      throw std::invalid_argument(f + " takes " + (rename ? "OLD=NEW: the favorite's name and its new name"
                                                          : "NAME=TEXT: the favorite's name and its comment"));
    Kzpf::CUICmd_Favorite store(data_);
    const std::u16string name = qvplat::FromUtf8(change.option.substr(0, equal));
    const std::string text = change.option.substr(equal + 1);
    // The names as the renames given before this one leave them.
    const auto exists = [&](const std::u16string& n) {
      // The store still has the old names, since renames are written at the end, so the waiting
      // ones are replayed in order. After A=B and B=C, A and B are gone and C exists, which means
      // a later rename may use A again.
      bool there = store.FavoriteExists(n);
      for (const auto& [from, to] : renames_) {
        if (n == from) there = false;
        if (n == to) there = true;
      }
      return there;
    };
    const auto original = [&](std::u16string n) {
      // Goes from the newest rename to the oldest to find the name the store has now: after A=B
      // and B=C, C leads to B and then to A. The store can be asked only about that name.
      for (auto it = renames_.rbegin(); it != renames_.rend(); ++it)
        if (n == it->second) n = it->first;
      return n;
    };
    if (!exists(name))
      throw std::invalid_argument(f + ": there is no favorite \"" + change.option.substr(0, equal) + "\"");
    if (!store.IsUserFavorite(original(name)))
      throw std::invalid_argument(f + ": \"" + change.option.substr(0, equal) +
                                  "\" is a predefined favorite, which keeps its name and has no comment");
    // 64 for a name and 255 for a comment apply when the feature gives no usable *MaxLength.
    const long long longest = NumberAttribute(data_, f, "*MaxLength:", rename ? 64 : 255);
    if (rename && text.empty()) throw std::invalid_argument("FavoriteNameEdit: the new name is empty");
    // Uses the names as the waiting renames leave them, so two renames to the same name are caught
    // here, as is a rename to the name the favorite already has.
    if (rename && exists(qvplat::FromUtf8(text)))
      throw std::invalid_argument("FavoriteNameEdit: a favorite \"" + text + "\" exists already");
    if (static_cast<long long>(text.size()) > longest)
      throw std::invalid_argument(f + ": the " + (rename ? "name" : "comment") + " takes at most " +
                                  std::to_string(longest) + " characters");
    // Recorded only after every check has passed, because later edits are judged by this list.
    if (rename) renames_.emplace_back(name, qvplat::FromUtf8(text));
    open_->given.push_back(change);
    // Each edit waits as an entry of its own, in its place among the other stores. The move leaves
    // open_ null, so FinishDialog has nothing more to do for it.
    deferred_.push_back(std::move(open_));
    return;
  }
  // The value is only noted here; FinishCustomForm looks the form up and sets it, when all fields
  // of the entry are known.
  if (kind == DialogKind::kCustomForm && f == "CustomFormListView") {
    open_->given.push_back(change);
    return;
  }
  // Stays null for the other fields, and lives until the end of the method so that the handler is
  // valid during ChangeField.
  std::unique_ptr<Kzpf::ICstHandler> own_handler;
  if (f == "AddCustomForm")
    own_handler = std::make_unique<Kzpf::CCstHandler_AddCustomForm>(data_.GetCstHandler(), &data_, nullptr);
  ChangeField(data_, change, out_, own_handler.get());
  // Reached only if the change was accepted, as ChangeField throws otherwise; `given` therefore
  // lists no refused field.
  open_->given.push_back(change);
  if (kind == DialogKind::kCustomForm) {
    // A size typed is this size, not the listed form the dialog opened on.
    data_.SetValue(std::string("CustomFormListView"), std::string("None"));
    // "Add to the list" ticked starts a new form under the dialog's
    // default name, unless one was typed.
    if (f == "AddCustomForm" && change.option == "On" && !open_->Gave("CustomFormName")) {
      std::u16string name;
      if (data_.LoadString(Kzpf::kNewFormNameId, name)) data_.SetValue(std::string("CustomFormName"), name);
    }
  }
  // Front and back covers on the same paper: the dialog's boxes keep the
  // two papers one, the one typed last giving it.
  if (kind == DialogKind::kCovers && Text(data_, "CoverOptions") == "Both") {
    if (f.size() > 3 && f.compare(f.size() - 3, 3, "2nd") == 0)
      Kzpf::CopyBackToFront(data_, Kzpf::SPMirror::kPaperAndInserter);
    else
      Kzpf::CopyFrontToBack(data_, Kzpf::SPMirror::kPaperAndInserter);
  }
}

void SheetChanges::FinishDialog() {
  // With nothing open this does nothing, so callers need not test first.
  if (open_ == nullptr) return;
  // Taken out of open_ before any check, so an entry that throws is gone and is not finished a
  // second time.
  std::unique_ptr<Dialog> dialog = std::move(open_);
  switch (dialog->row->kind) {
    case DialogKind::kCovers:
    case DialogKind::kInserts:
    case DialogKind::kExceptions:
      FinishSpecialPage(*dialog);
      break;
    case DialogKind::kCustomForm:
      // Takes a size or a picked form at once but only checks a form that is to be saved; that one
      // is kept below, with its fields, for Finish.
      FinishCustomForm(*dialog);
      if (SavesForm(*dialog)) {
        dialog->Keep(data_);
        deferred_.push_back(std::move(dialog));
      }
      break;
    case DialogKind::kSaveFavorite: {
      // Read from the data manager rather than from `given`, so the value checked is the one Keep
      // saves.
      const std::string name = Text(data_, "FavoriteNameSelect");
      if (name.empty())
        throw std::invalid_argument("Save Favorite needs the favorite's name: FavoriteNameSelect=NAME");
      if (Kzpf::CUICmd_Favorite(data_).IsPredefinedFavorite(qvplat::FromUtf8(name)))
        throw std::invalid_argument("FavoriteNameSelect=" + name + ": a predefined favorite cannot be saved over");
      dialog->Keep(data_);
      deferred_.push_back(std::move(dialog));
      break;
    }
    // Favorite edits move to deferred_ in TakeDialogField, as soon as they are taken, and need
    // nothing here.
    case DialogKind::kEditFavorite:
      break;
  }
}

// Checks the entry's fields, adds the entry to the special pages' list and stores the list.
// Everything that can be checked beforehand throws before the list is changed.
void SheetChanges::FinishSpecialPage(const Dialog& dialog) {
  const DialogKind kind = dialog.row->kind;
  // The pages an insert or exception goes to, checked as the dialog's box
  // checks them.
  const char* pagesFeature = kind == DialogKind::kInserts ? "InsertPages" : "ExceptionPages";
  // Covers have no page list, and an insert with InsertOptions=Before goes ahead of the whole
  // document, so these two need no pages.
  if (kind != DialogKind::kCovers && !(kind == DialogKind::kInserts && Text(data_, "InsertOptions") == "Before")) {
    const std::string pages = Text(data_, pagesFeature);
    if (pages.empty())
      throw std::invalid_argument(std::string(dialog.row->caption) + " needs its pages: " + pagesFeature +
                                  "=PAGES (such as 3 or 5-7)");
    // The limits come from the feature; 1 and 9999 apply when it gives none.
    const long long minimum = NumberAttribute(data_, pagesFeature, "*MinValue:", 1);
    const long long maximum = NumberAttribute(data_, pagesFeature, "*MaxValue:", 9999);
    if (const int fault = Kzpf::CheckPageList(pages, static_cast<int32_t>(minimum), static_cast<int32_t>(maximum)))
      throw std::invalid_argument(std::string(pagesFeature) + "=" + pages + " holds " +
                                  PageListFault(fault, minimum, maximum));
  }
  // The list is reloaded first so that covers added by earlier entries of the same run count. Only
  // its first entry is examined, as that is where a front cover stands.
  if (kind == DialogKind::kInserts && Text(data_, "InsertOptions") == "Before") {
    Kzpf::CSP_ListViewDisplayInfo& list = Kzpf::SpecialPagesListOf(data_);
    list.LoadFromSettings(&data_);
    if (!list.Entries().empty() && list.Entries().front()->GetKind() == Kzpf::kSPFrontCover)
      throw std::invalid_argument(dialog.Label() + ": an insert before the document goes where the front cover is; "
                                  "take the front cover away first (CoverOptions=None or BackOnly)");
  }
  // Lives outside the function below because the messages after it need the reason the list gave,
  // while ObserveAction passes on only whether it worked.
  int result = Kzpf::kSPDone;
  const ConstrainedChange made = ObserveAction(
      data_, dialog.Label(), "",
      [&] {
        // Loading from the settings brings in what earlier entries stored, so each entry adds to
        // those before it. The record is stored before the rules run, as they go over the whole
        // list including this entry. A list that refuses the entry ends the action before anything
        // is stored.
        Kzpf::CSP_ListViewDisplayInfo& list = Kzpf::SpecialPagesListOf(data_);
        list.LoadFromSettings(&data_);
        result = kind == DialogKind::kCovers    ? list.UpdateCovers(&data_)
                 : kind == DialogKind::kInserts ? list.AddInserts(&data_)
                                                : list.AddExceptions(&data_);
        if (result != Kzpf::kSPDone) return false;
        DWORD size = 0;
        const BYTE* record = list.Serialize(&size);
        if (record == nullptr || FAILED(data_.SetValue(std::string("SpecialPagesSummary"), record, size)))
          return false;
        // The special pages dialog's OK: the rules over the whole list.
        Kzpf::CSPRuleEvaluator(&data_).ApplyRules();
        return true;
      },
      true);
  PrintConstrainedChange(made, out_);
  // What follows only picks the message: one of the two limits, or the general one, which also
  // covers a record that could not be stored.
  if (made.made) return;
  if (result == Kzpf::kSPTooManyInserts)
    throw std::invalid_argument(dialog.Label() + " would make more than " + std::to_string(Kzpf::kSPMaxInserts) +
                                " inserts");
  if (result == Kzpf::kSPTooManyExceptions)
    throw std::invalid_argument(dialog.Label() + " would make more than " +
                                std::to_string(Kzpf::kSPMaxExceptions) + " exceptions");
  throw std::invalid_argument(dialog.Label() + " could not be added to the special pages");
}

// A width longer than the length is told (message 87) and the two are
// exchanged, as the dialog exchanges them: the form stands upright.
void SheetChanges::StandUpright() {
  if (!Kzpf::CheckCustomFormOrientation(data_, nullptr)) Kzpf::CheckCustomFormOrientation(data_, nullptr);
}

// Ends in one of three ways: a picked form is looked up and taken, a form to be saved is only
// checked for a name, and a bare size is taken as the job's own.
void SheetChanges::FinishCustomForm(const Dialog& dialog) {
  Kzpf::CForm* forms = Kzpf::CForm::GetInstance(data_.GetDeviceModelMgr());
  if (dialog.Gave("CustomFormListView")) {
    // A listed form by its name or its keyword.
    const std::string wanted = dialog.Value("CustomFormListView");
    std::vector<Kzpf::FormRecord> listed;
    // If the printer's forms cannot be had, the list stays empty and the picked form is refused as
    // unknown.
    if (forms != nullptr) forms->GetForms(&listed, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false);
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const Kzpf::FormRecord& r) {
      return r.keyword == wanted || qvplat::ToUtf8(r.formName) == wanted;
    });
    if (found == listed.end()) {
      std::vector<std::string> known;
      for (const Kzpf::FormRecord& r : listed) known.push_back("\"" + qvplat::ToUtf8(r.formName) + "\"");
      throw std::invalid_argument("CustomFormListView takes a form of the list (" + Joined(known) + "); \"" + wanted +
                                  "\" is none");
    }
    // The keyword is stored whichever way the form was named. It is set again here because the
    // dialog's other fields put the list back to "None" when they are changed.
    data_.SetValue(std::string("CustomFormListView"), found->keyword);
  } else if (SavesForm(dialog)) {
    // Checked now rather than at the end, so that a missing name stops the run before any store is
    // written.
    if (Text(data_, "CustomFormName").empty()) throw std::invalid_argument("CustomFormName: the form's name is empty");
    return;  // saved in the list with the other stores, at the end
  }
  const ConstrainedChange made = ObserveAction(
      data_, dialog.Label(), "",
      [&] {
        StandUpright();
        return Kzpf::TakeCustomFormFields(data_, nullptr);
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::invalid_argument(dialog.Label() + " is refused" + RefusedBecause(made));
}

// Called from Finish after PutBack, so the dialog's settings hold this form's values again even if
// another form was typed later.
void SheetChanges::SaveCustomForm(const Dialog& dialog) {
  Kzpf::CForm* forms = Kzpf::CForm::GetInstance(data_.GetDeviceModelMgr());
  if (forms == nullptr) throw std::runtime_error("the printer's forms cannot be read");
  // Filled inside the action and read after it, when the message is made; it stays empty if the
  // form was saved but could not be shown or taken.
  std::string why;
  const ConstrainedChange made = ObserveAction(
      data_, dialog.Label(), "",
      [&] {
        StandUpright();
        // Read after StandUpright, which may exchange width and length, so the form is stored with
        // the upright sizes.
        Kzpf::FormRecord record = Kzpf::TypedCustomForm(data_);
        DWORD flags = 0;
        bool saved = false;
        // A name that exists is updated, and a new one is added. The flags found with the existing
        // form go into the record first, because IsEditable judges the record by them together
        // with the user's access level.
        if (forms->FindFormName(record.formName, record.formType, &flags)) {
          record.spoolerFlags = static_cast<int32_t>(flags);
          if (!forms->IsEditable(record, forms->GetFormDBAccessLevel())) {
            why = "the form \"" + qvplat::ToUtf8(record.formName) + "\" is not this user's to change";
            return false;
          }
          saved = forms->Update(record);
        } else {
          saved = forms->Add(record);
        }
        if (!saved) {
          why = "the printer's forms do not take \"" + qvplat::ToUtf8(record.formName) + "\"";
          return false;
        }
        // The form has to be in the store before it can be shown as the list's selection, and the
        // fields are taken as the paper size last. The second call is skipped if the first fails.
        return Kzpf::ShowSavedCustomForm(data_, *forms, record) && Kzpf::TakeCustomFormFields(data_, nullptr);
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::invalid_argument(dialog.Label() + ": " + (why.empty() ? "the form is not saved" : why));
}

// Writes a favorite's rename or comment, the edits noted by TakeDialogField. Saving the current
// settings as a favorite is done in Finish instead.
void SheetChanges::SaveFavorite(const Dialog& dialog) {
  Kzpf::CUICmd_Favorite store(data_);
  std::string why;
  const ConstrainedChange made = ObserveAction(
      data_, dialog.Label(), "",
      [&] {
        for (const SettingChange& change : dialog.given) {
          // There is always an "=" here, since TakeDialogField refuses an option without one
          // before noting it.
          const size_t equal = change.option.find('=');
          const std::u16string name = qvplat::FromUtf8(change.option.substr(0, equal));
          const std::u16string text = qvplat::FromUtf8(change.option.substr(equal + 1));
          // The name is the one valid after the renames before it. It is found because Finish
          // writes the edits in the order they were given.
          const bool done = change.feature == "FavoriteNameEdit"         ? store.RenameFavorite(name, text)
                            : change.feature == "FavoriteCommentEdit"    ? store.WriteFavoriteComment(name, text)
                                                                         : false;
          if (!done) {
            why = store.LastError();
            return false;
          }
        }
        return true;
      },
      true);
  PrintConstrainedChange(made, out_);
  if (!made.made) throw std::invalid_argument(dialog.Label() + ": " + why);
}

void SheetChanges::Finish() {
  // Finishes the last entry first: it may still be refused, and at this point none of the waiting
  // stores has been written. It may also add one more to them.
  FinishDialog();
  for (const std::unique_ptr<Dialog>& dialog : deferred_) {
    switch (dialog->row->kind) {
      case DialogKind::kCustomForm:
        // Entries of the same dialog share their settings, so a later one has overwritten this
        // one's values; they are put back just before they are read.
        dialog->PutBack(data_);
        SaveCustomForm(*dialog);
        break;
      case DialogKind::kEditFavorite:
        SaveFavorite(*dialog);
        break;
      case DialogKind::kSaveFavorite: {
        // Puts back only the name and the comment. Everything else is saved as it stands now,
        // after all changes of the run, including those given after the favorite's name.
        dialog->PutBack(data_);
        Kzpf::CUICmd_Favorite store(data_);
        const std::u16string name = qvplat::FromUtf8(Text(data_, "FavoriteNameSelect"));
        std::u16string comment;
        // Read as UTF-16 directly, unlike the name; a comment that cannot be read is saved as
        // empty.
        if (FAILED(data_.GetValue(std::string("FavoriteCommentSave"), comment))) comment.clear();
        const ConstrainedChange made = ObserveAction(
            data_, dialog->Label(), "",
            [&] {
              if (!store.SaveCurrentSettings(name, comment)) return false;
              data_.SetValue(std::string(Kzpf::kFavoriteCurrentName), name);
              return true;
            },
            true);
        PrintConstrainedChange(made, out_);
        if (!made.made) throw std::invalid_argument(dialog->Label() + ": " + store.LastError());
        break;
      }
      default:
        break;
    }
  }
  // Emptied so that another call would not write the same stores again.
  deferred_.clear();
}

}  // namespace p7410main
