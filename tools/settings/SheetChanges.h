// The changes of --set that the sheets make through a list or a dialog
// rather than through a setting of their own: what they keep only while
// they are open (the favorite picked, the watermark list's row, the header
// and footer items' list, the margins dialog's row, the fields of the
// custom paper size, special pages and favorites dialogs) stands for what
// the sheet does with it. Each takes the value a user reads in the sheet:
//
//   SelectFavoriteName=NAME      the favorite NAME applied, as the selector
//                                applies it (FavoriteDefaultList=OPTION: the
//                                predefined favorite of that option)
//   FavoriteNameSelect=NAME      the settings the run leaves saved as the
//                                favorite NAME (FavoriteCommentSave=TEXT
//                                its comment), as Save Favorite's OK saves
//   FavoriteNameEdit=OLD=NEW     the user favorite OLD renamed NEW
//   FavoriteCommentEdit=NAME=TEXT the comment of the user favorite NAME
//   Watermark=NAME               the watermark NAME of the list made
//                                current ("None": no watermark)
//   HFPrintedItems=ITEM[:PLACE],... the header and footer items printed
//                                (each at PLACE, else where it stands), the
//                                others not printed; "none" prints none
//   MarginsEntryList=ROW         the margins dialog's row (keyword, name or
//                                the paper it shows): its boxes are said
//   MarginsEntryN_PaperSize=PAPER an entry's paper, as the dialog's box
//                                takes it: a paper no other entry has, the
//                                entry's margins back to their defaults
//   CustomFormWidth=, CustomFormLength=, CustomFormName=, ShareCustomForm=,
//   AddCustomForm=               the custom paper size dialog's fields, then
//                                its OK: a form named (or AddCustomForm=On)
//                                is saved in the list and printed on, else
//                                the size typed is the custom size
//   CustomFormListView=FORM      a listed form (its name or keyword) picked
//                                and OK pressed: the form is the paper
//   CoverOptions=, InsertPages= (or InsertOptions=Before), ExceptionPages=
//                                start an entry of the special pages; the
//                                fields after it (SPPaperSize, SPPaperType,
//                                InsertQuantity, ExceptionDuplex ...) are
//                                its dialog's, and the entry is added when
//                                a change outside the dialog or the end of
//                                the run comes
//   SpecialPagesSummary=none     every special page deleted
//
// What only a dialog shows (the printer's answer, a form's range, a
// summary of papers, the preview's colour) is refused naming what it is.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SettingsListing.h"

namespace Kzpf {
class ICstHandler;
class IDataMgr;
}  // namespace Kzpf

namespace p7410main {

class SheetChanges {
 public:
  SheetChanges(Kzpf::IDataMgr& data, std::ostream& out);
  ~SheetChanges();
  SheetChanges(const SheetChanges&) = delete;
  SheetChanges& operator=(const SheetChanges&) = delete;

  // Whether the change is one of those above (else a setting the caller
  // changes as it is).
  static bool Handles(Kzpf::IDataMgr& data, const SettingChange& change);
  // Whether it checks the value itself (a name, a list of items or pages): a dialog's
  // field is checked as any setting is (its options, range and text).
  static bool ChecksItsValue(Kzpf::IDataMgr& data, const SettingChange& change);
  // Takes one such change; a dialog whose fields came before and that this
  // change is no field of is finished first. Throws std::invalid_argument
  // naming the cause of a refusal.
  void Take(const SettingChange& change);
  // The dialog whose fields were given last finished (its entry added, its
  // size taken); called before a plain setting is changed.
  void FinishDialog();
  // At the end of the run, once every change was made: the dialog still
  // open finished, then what writes a store of its own (a form saved in the
  // list, a favorite saved, renamed or commented), in the run's order.
  void Finish();

 private:
  struct Dialog;
  void TakeFavorite(const SettingChange& change);
  void TakeWatermark(const SettingChange& change);
  void TakePrintedItems(const SettingChange& change);
  void TakeMarginsRow(const SettingChange& change);
  void TakeMarginsPaper(const SettingChange& change);
  void TakeDialogField(const SettingChange& change);
  void TakeSpecialPagesRecord(const SettingChange& change);
  void FinishCustomForm(const Dialog& dialog);
  void StandUpright();
  static bool SavesForm(const Dialog& dialog);
  void FinishSpecialPage(const Dialog& dialog);
  void SaveCustomForm(const Dialog& dialog);
  void SaveFavorite(const Dialog& dialog);

  Kzpf::IDataMgr& data_;
  std::ostream& out_;
  std::unique_ptr<Dialog> open_;                   // the dialog whose fields are being given
  std::vector<std::unique_ptr<Dialog>> deferred_;  // what writes a store, at the end
  std::vector<std::pair<std::u16string, std::u16string>> renames_;  // the favorites' renames given
};

}  // namespace p7410main
