// The favorites of one printer: named sets of saved settings in the
// per-user registry store,
//   <driver key>\<printer identity>\Favorite      "DriverVersion" = "6.7.2.2"
//     <WideToHex(name)>                           one key per favorite
//       "Order"     its place, decimal, 0 .. n-1
//       "Comment"   a user favorite's comment (its presence marks one)
//       <feature>   a saved feature's value as text; a value equal to the
//                   feature's default is never stored
// Predefined favorites are the options of "FavoriteDefaultList" (by display
// name); their values come from the description, except "Previous", which
// is stored like a user favorite.
//
// Every process that shows the printer's settings for the user shares the
// store. Changes are made under a named mutex of the store, so two
// processes never interleave their writes; reads take no lock. A damaged
// order ("Order" out of range or twice) is repaired by sorting and
// renumbering, never by dropping favorites. Every operation reports failure
// as false and leaves the reason in LastError().
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "UICommand.h"

namespace Kzpf {

class IDataMgr;

inline constexpr const char16_t* kFavoriteStoreVersion = u"6.7.2.2";

using WideNames = std::vector<std::u16string>;

// The values of one favorite, as the constraint messages and the header and
// footer fix-up read them.
class IFavoriteInterfaceForCstMsg {
 public:
  virtual bool GetValue(const std::string& feature, std::u16string& value) = 0;
  virtual void RemoveValue(const std::string& feature) = 0;
  virtual ~IFavoriteInterfaceForCstMsg() = default;
};

class CUICmd_Favorite : public CUICmd_DefaultBase {
 public:
  // Opens the store of the data manager's printer, creating or upgrading it.
  explicit CUICmd_Favorite(IDataMgr& data);
  ~CUICmd_Favorite() override;

  INT_PTR Execute() override { return 0; }
  // "Booklet" always; others as the reset commands decide.
  bool IsResettable(const std::string& feature) override;

  virtual bool FavoriteExists(const std::u16string& name);
  // Every favorite in "Order" order; repairs a damaged order first.
  virtual bool GetFavoriteList(WideNames& names);
  virtual unsigned GetFavoriteCount();
  virtual bool IsPredefinedFavorite(const std::u16string& name);
  // The display names of "FavoriteDefaultList" ("Standard" and "Previous"
  // only on a customised driver).
  virtual void GetPredefinedFavoriteNames(WideNames& names);
  virtual std::u16string GetPreviousSettingName();
  virtual bool IsUserFavorite(const std::u16string& name);
  virtual bool GetUserFavoriteNames(WideNames& names);
  // "Order" after the list, which must hold every stored name once.
  virtual bool SetFavoriteOrder(const WideNames& names);
  // A new favorite at the end of the order.
  virtual bool AddFavorite(const std::u16string& name);
  // Deletes a favorite that is not predefined and closes the gap.
  virtual bool DeleteFavorite(const std::u16string& name);
  // Moves a user favorite to a name not in use; it keeps its place. Nothing
  // changes unless every value was copied.
  virtual bool RenameFavorite(const std::u16string& oldName, const std::u16string& newName);
  // Several renames at once (two favorites may swap their names): every
  // favorite moves to a temporary name first, then to its new one.
  virtual bool RenameFavorites(const std::vector<std::pair<std::u16string, std::u16string>>& renames);
  virtual bool DeleteFavoriteValues(const std::u16string& name);
  virtual bool WritePaperSizeValue(const std::u16string& name, const std::string& key, const std::u16string& value);
  // At the feature's default the value is deleted instead.
  virtual bool WriteFavoriteValue(const std::u16string& name, const std::string& key, const std::u16string& value);
  // True when the favorite itself gave the value; else the default, with
  // `isDefault` true. False, both untouched, for a favorite not stored.
  virtual bool ReadFavoriteValue(const std::u16string& name, const std::string& key, std::u16string& value,
                                 bool& isDefault);
  virtual bool WriteFavoriteComment(const std::u16string& name, const std::u16string& text);
  virtual bool ReadFavoriteComment(const std::u16string& name, std::u16string& text);
  virtual bool GetPredefinedOptionName(const std::u16string& displayName, std::string& option);
  // The features a favorite stores (process-wide, made by the first store).
  virtual const std::vector<std::string>& GetSavedFeatureList();
  virtual bool GetStoredValueNames(const std::u16string& name, std::vector<std::string>& keys);
  virtual bool IsDefaultValue(const std::string& key, const std::u16string& value);
  virtual std::u16string GetDefaultValue(const std::string& key);
  virtual bool RemoveLockedHeaderFooterFeatures(std::vector<std::string>& keys);
  // Keeps locked header and footer settings out of a favorite's change set.
  virtual void KeepLockedHeaderFooter(IFavoriteInterfaceForCstMsg& favorite, CFinalSolutionsInfo& changes,
                                      std::vector<std::string>& changedKeys, bool& changed);
  virtual std::u16string GetFavoriteKeyPath(HANDLE printer);
  virtual bool CreateFavoriteStore(const std::u16string& keyPath);
  virtual bool UpdateFavoriteStore(const std::u16string& keyPath);
  virtual void GetSavedFeatureNames(std::vector<std::string>& keys);
  // Corrects a paper size read from a favorite by the form it named.
  void MatchFavoriteForm(const std::u16string& name, const std::string& key, std::u16string& value);
  // A value of a byte-typed feature (its bytes in hexadecimal), as a
  // favorite or an import file holds it: false, with the reason in `why`,
  // when it is not exactly as many bytes as the feature holds; a font
  // record's face name is ended within its field.
  bool CheckByteValue(const std::string& feature, std::u16string& value, std::string& why);

  // The current settings as the favorite (made when missing): its values
  // replaced, a user favorite's comment written. A new favorite whose
  // values could not all be written is taken out again.
  virtual bool SaveCurrentSettings(const std::u16string& name, const std::u16string& comment);
  // The favorite's values into the current settings, each where the
  // driver's locks allow it, the constraint rules following each change.
  // `refused` lists the features that were left as they were.
  virtual bool ApplyFavorite(const std::u16string& name, std::vector<std::string>* refused = nullptr);

  const std::u16string& KeyPath() const { return keyPath_; }
  // Why the last operation that failed failed (UTF-8).
  const std::string& LastError() const { return error_; }

 protected:
  // The store's lock, held while a change is made; re-entrant within one
  // store object. False (and the reason kept) when it cannot be had.
  class WriteLock {
   public:
    explicit WriteLock(CUICmd_Favorite& store);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    explicit operator bool() const { return held_; }

   private:
    CUICmd_Favorite& store_;
    bool held_ = false;
  };

  bool Fail(std::string why);
  std::u16string FavoriteKey(const std::u16string& name) const;
  bool WriteOrder(const std::u16string& name, size_t order);
  // The one way a favorite's key goes.
  bool DeleteFavoriteKey(const std::u16string& name);
  bool IsPreviousFavorite(const std::u16string& name);
  bool IsPickOne(const std::string& feature);

 private:
  std::u16string keyPath_;
  std::string error_;
  HANDLE mutex_ = nullptr;
  int lockDepth_ = 0;
};

// The favorite the page picked last ("FavoriteCurrentSelName").
inline constexpr const char* kFavoriteCurrentName = "FavoriteCurrentSelName";
// A setting as wide text; empty when it cannot be read.
std::u16string WideSetting(IDataMgr& data, const char* feature);
// The "String" resource libraries the favorites' messages take their texts
// from.
// The icon of a favorite: a predefined one's is the number of its
// "FavoriteDefaultList" option's `key` ("*Bitmap:" or "*Bitmap2:"), a user
// favorite's `userIcon`, or the list feature's own `key` when `userIcon` is
// 0; loaded from the first "Layout" resource library that holds the
// favorites' icons (icon group 20503). Null when there is none; the caller
// destroys it.
HICON LoadFavoriteIcon(IDataMgr& data, CUICmd_Favorite& store, const std::u16string& name, const char* key,
                       DWORD userIcon);
std::u16string StringLibrariesOf(IDataMgr& data);

// The name of the store's lock: the same in every process for one store.
std::u16string FavoriteStoreLockName(const std::u16string& keyPath);

// Whether settings are compared with a favorite by this feature.
bool IsFavoriteComparedFeature(const std::string& feature, bool morvane);

}  // namespace Kzpf
