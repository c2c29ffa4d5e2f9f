/*
 * Keeps each favorite as a registry key of the current user, under a key named by the favorite's
 * name in hexadecimal, and moves values between that store and the current settings. A user
 * favorite and the previous settings hold their own values, while the other predefined ones store
 * just a place and take their values from the device model. Values equal to the model's default
 * are left out and read back as that default. Changes run under a named mutex shared by the
 * processes, which one object may take again while it holds it. Failing operations mostly leave
 * their reason in one error text.
 */
#include "FavoriteStore.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "FeatureState.h"
#include "KzText.h"
#include "UiProcessState.h"
#include "UserRegistry.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

constexpr const char* kDefaultListFeature = "FavoriteDefaultList";
// A writer gives up after ten seconds and fails with a message, so a hung process does not hang
// this one for good.
constexpr DWORD kStoreLockWaitMs = 10000;


// The companion that records which form a paper-size value named.
// The features whose value is a LOGFONTW.
bool IsFontRecordFeature(const std::string& feature) { return feature == "wmLogfont"; }

const char* FormCompanionOf(const std::string& key) {
  if (key == "PaperSize") return "SelectedFormName";
  if (key == "OutputPaperSize") return "SelectedOutputFormCRC";
  static const std::array<std::pair<const char*, const char*>, 6> margins = {{
      {"MarginsEntry1_PaperSize", "MarginsEntry1_SelectedFormName"},
      {"MarginsEntry2_PaperSize", "MarginsEntry2_SelectedFormName"},
      {"MarginsEntry3_PaperSize", "MarginsEntry3_SelectedFormName"},
      {"MarginsEntry4_PaperSize", "MarginsEntry4_SelectedFormName"},
      {"MarginsEntry5_PaperSize", "MarginsEntry5_SelectedFormName"},
      {"MarginsEntry6_PaperSize", "MarginsEntry6_SelectedFormName"},
  }};
  for (const auto& [paper, companion] : margins) {
    if (key == paper) return companion;
  }
  return nullptr;
}

// Registry text is UTF-16, while feature keywords and error messages are narrow; this is the way
// from the one to the other.
std::string Narrow(const std::u16string& text) { return WideToUtf8(text); }

}  // namespace

// A mutex name may hold no backslash: the store's key path goes in as a
// hash, which is the same in every process.
std::u16string FavoriteStoreLockName(const std::u16string& keyPath) {
  // Each UTF-16 unit is mixed in by an exclusive-or and a multiplication that wraps at 64 bits,
  // and the result is printed as 16 hexadecimal digits. Every process must compute it in the same
  // way, or two of them would lock under different names. If two paths ever shared a hash, their
  // writers would only wait for each other.
  uint64_t hash = 1469598103934665603ull;
  for (char16_t c : keyPath) {
    hash ^= static_cast<uint16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);  // registry paths ignore case
    hash *= 1099511628211ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return u"Local\\KzpfFavoriteStore-" + Utf8ToWide(text);
}

// ---- Lock ---------------------------------------------------------------------

CUICmd_Favorite::WriteLock::WriteLock(CUICmd_Favorite& store) : store_(store) {
  // A nested lock only counts. This lets a method that holds the lock call others that take it
  // too, as RenameFavorites does with RenameFavorite. The count belongs to the store object, so
  // the object is to be used from one thread.
  if (store_.lockDepth_ > 0) {
    ++store_.lockDepth_;
    held_ = true;
    return;
  }
  // The mutex is made at the first write and kept for the object's life; the destructor closes it.
  // An object that only reads an orderly, current store makes none.
  if (store_.mutex_ == nullptr) {
    store_.mutex_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(FavoriteStoreLockName(store_.keyPath_).c_str()));
  }
  if (store_.mutex_ == nullptr) {
    store_.Fail("favorites: the store's lock cannot be made (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  const DWORD wait = WaitForSingleObject(store_.mutex_, kStoreLockWaitMs);
  // An abandoned lock is ours now: its owner died, its half change is what
  // the order repair and the checks below are for.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    store_.Fail("favorites: another program keeps the store locked");
    return;
  }
  store_.lockDepth_ = 1;
  held_ = true;
}

CUICmd_Favorite::WriteLock::~WriteLock() {
  // A lock that was never obtained must neither lower the count nor release the mutex. Otherwise
  // only the outermost lock releases it, when the count returns to zero.
  if (!held_) return;
  if (--store_.lockDepth_ == 0) ReleaseMutex(store_.mutex_);
}

// ---- Store --------------------------------------------------------------------

CUICmd_Favorite::CUICmd_Favorite(IDataMgr& data) : CUICmd_DefaultBase(data, 1) {
  // With no key path nothing is created. The last call fills the list of saved features in
  // advance, which the reads and writes below rely on. A failure here is not reported by the
  // constructor; it shows in the error text only.
  keyPath_ = GetFavoriteKeyPath(data.GetPrinterHandle());
  if (!keyPath_.empty()) {
    if (CCurrentUserRegAccess(keyPath_).KeyExists()) UpdateFavoriteStore(keyPath_);
    else CreateFavoriteStore(keyPath_);
  }
  GetSavedFeatureList();
}

CUICmd_Favorite::~CUICmd_Favorite() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool CUICmd_Favorite::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// "Booklet" counts as resettable here whatever the base class says about it.
bool CUICmd_Favorite::IsResettable(const std::string& feature) {
  return feature == "Booklet" || CUICmd_DefaultBase::IsResettable(feature);
}

std::u16string CUICmd_Favorite::GetFavoriteKeyPath(HANDLE printer) {
  return GetFavoriteRegKeyPath(printer, GetDriverRegKeyPath(printer));
}

std::u16string CUICmd_Favorite::FavoriteKey(const std::u16string& name) const {
  // The name goes into the path as hexadecimal, because a backslash in it would otherwise split
  // the key into two levels. GetFavoriteList turns the key back into the name.
  return keyPath_ + u"\\" + WideToHex(name);
}

bool CUICmd_Favorite::FavoriteExists(const std::u16string& name) {
  return !keyPath_.empty() && CCurrentUserRegAccess(FavoriteKey(name)).KeyExists();
}

// A store that can't be read counts as empty.
unsigned CUICmd_Favorite::GetFavoriteCount() {
  WideList keys;
  if (!CCurrentUserRegAccess(keyPath_).EnumKeys(&keys)) return 0;
  return static_cast<unsigned>(keys.size());
}

bool CUICmd_Favorite::WriteOrder(const std::u16string& name, size_t order) {
  // For a new favorite this is the write that makes its key, so AddFavorite needs no other step.
  if (!CCurrentUserRegAccess(FavoriteKey(name)).WriteString(u"Order", Utf8ToWide(std::to_string(order)))) {
    return Fail("favorites: the place of \"" + Narrow(name) + "\" cannot be written");
  }
  return true;
}

bool CUICmd_Favorite::GetFavoriteList(WideNames& names) {
  names.clear();
  WideList keys;
  if (!CCurrentUserRegAccess(keyPath_).EnumKeys(&keys)) return Fail("favorites: the store cannot be opened");
  struct Placed {
    size_t order;
    size_t seen;
    std::u16string name;
  };
  std::vector<Placed> placed;
  std::vector<bool> taken(keys.size(), false);
  bool damaged = false;
  for (const std::u16string& key : keys) {
    std::u16string text;
    if (!CCurrentUserRegAccess(keyPath_ + u"\\" + key).ReadString(u"Order", &text)) text.clear();
    const DWORD order = StringToNumber(Narrow(text).c_str());
    // With n keys, n different places below n are exactly 0 to n-1, so this one test also finds
    // gaps. Two keys at places 0 and 2 are damaged, because 2 is not below 2.
    if (order >= keys.size() || taken[order]) {
      damaged = true;
    } else {
      taken[order] = true;
    }
    placed.push_back({order, placed.size(), HexToWide(key)});
  }
  // A damaged order (a place out of range, or one place twice) is put right
  // by sorting the favorites by their places and numbering them again: no
  // favorite is lost for it.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.order < b.order; });
  // The names are filled in before the repair, so the caller has them in order even when the
  // function returns false because the lock or a write failed. Three favorites at 0, 2 and 2 keep
  // that sequence and are numbered 0, 1 and 2; the stable sort leaves equal places in the order of
  // the keys.
  for (const Placed& p : placed) names.push_back(p.name);
  if (!damaged) return true;
  WriteLock lock(*this);
  if (!lock) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!WriteOrder(names[i], i)) return false;
  }
  return true;
}

void CUICmd_Favorite::GetPredefinedFavoriteNames(WideNames& names) {
  names.clear();
  StringVector options;
  if (FAILED(Data().GetOptionList(kDefaultListFeature, options, 0))) return;
  IDeviceModelMgr* manager = Data().GetDeviceModelMgr();
  const bool customised = manager != nullptr && manager->IsCustomizedDriver();
  for (const std::string& option : options) {
    // A customised driver offers only these two of the model's predefined favorites.
    if (customised && option != "Standard" && option != "Previous") continue;
    std::u16string text;
    if (Data().GetOptionDisplayName(kDefaultListFeature, option, text)) names.push_back(text);
  }
}

std::u16string CUICmd_Favorite::GetPreviousSettingName() {
  std::u16string text;
  if (!Data().GetOptionDisplayName(kDefaultListFeature, "Previous", text)) text.clear();
  return text;
}

bool CUICmd_Favorite::IsPredefinedFavorite(const std::u16string& name) {
  WideNames predefined;
  GetPredefinedFavoriteNames(predefined);
  return std::find(predefined.begin(), predefined.end(), name) != predefined.end();
}

bool CUICmd_Favorite::IsPreviousFavorite(const std::u16string& name) {
  const std::u16string previous = GetPreviousSettingName();
  // The empty check matters when the model has no "Previous" option: an empty name would otherwise
  // pass as the previous settings and be allowed to take values.
  return !previous.empty() && name == previous;
}

bool CUICmd_Favorite::IsUserFavorite(const std::u16string& name) {
  std::u16string comment;
  // The "Comment" value is what marks a user favorite, so its presence counts and its text does
  // not. A key without it is taken as predefined or left over, and UpdateFavoriteStore deletes it
  // if the model does not know the name.
  return CCurrentUserRegAccess(FavoriteKey(name)).ReadString(u"Comment", &comment);
}

bool CUICmd_Favorite::GetUserFavoriteNames(WideNames& names) {
  WideNames all;
  const bool ok = GetFavoriteList(all);
  names.clear();
  for (const std::u16string& name : all) {
    if (IsUserFavorite(name)) names.push_back(name);
  }
  return ok;
}

// Takes a complete new sequence or nothing. Equal length, no name twice and every name stored
// together mean that the list is a rearrangement of the stored one, so the places 0 to n-1 are
// each given once.
bool CUICmd_Favorite::SetFavoriteOrder(const WideNames& names) {
  WriteLock lock(*this);
  if (!lock) return false;
  WideNames stored;
  if (!GetFavoriteList(stored)) return false;
  if (names.size() != stored.size()) return Fail("favorites: the new order does not name every favorite once");
  for (const std::u16string& name : names) {
    if (std::count(names.begin(), names.end(), name) != 1 ||
        std::find(stored.begin(), stored.end(), name) == stored.end()) {
      return Fail("favorites: the new order names \"" + Narrow(name) + "\", which is not stored once");
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!WriteOrder(names[i], i)) return false;
  }
  return true;
}

bool CUICmd_Favorite::AddFavorite(const std::u16string& name) {
  if (name.empty()) return Fail("favorites: a favorite needs a name");
  WriteLock lock(*this);
  if (!lock) return false;
  if (FavoriteExists(name)) return Fail("favorites: \"" + Narrow(name) + "\" exists already");
  // The count is taken before the key exists, so with three favorites at 0 to 2 the new one gets
  // place 3. The result has no comment yet and is therefore not a user favorite until
  // WriteFavoriteComment has run.
  return WriteOrder(name, GetFavoriteCount());
}

bool CUICmd_Favorite::DeleteFavoriteKey(const std::u16string& name) {
  if (!CCurrentUserRegAccess(keyPath_).DeleteKey(reinterpret_cast<const WCHAR*>(WideToHex(name).c_str()))) {
    return Fail("favorites: \"" + Narrow(name) + "\" cannot be deleted");
  }
  return true;
}

bool CUICmd_Favorite::DeleteFavorite(const std::u16string& name) {
  WriteLock lock(*this);
  if (!lock) return false;
  if (IsPredefinedFavorite(name)) return Fail("favorites: \"" + Narrow(name) + "\" is predefined");
  // The list is read before the deletion, so it is in order and any damage is already repaired.
  // The rest is then numbered again to close the gap: after deleting place 1 of 0, 1 and 2, the
  // last favorite moves from 2 to 1.
  WideNames names;
  if (!GetFavoriteList(names)) return false;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return Fail("favorites: \"" + Narrow(name) + "\" is not stored");
  if (!DeleteFavoriteKey(name)) return false;
  names.erase(found);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!WriteOrder(names[i], i)) return false;
  }
  return true;
}

bool CUICmd_Favorite::RenameFavorite(const std::u16string& oldName, const std::u16string& newName) {
  if (newName.empty()) return Fail("favorites: a favorite needs a name");
  WriteLock lock(*this);
  if (!lock) return false;
  if (!FavoriteExists(oldName)) return Fail("favorites: \"" + Narrow(oldName) + "\" is not stored");
  if (IsPredefinedFavorite(oldName)) return Fail("favorites: \"" + Narrow(oldName) + "\" is predefined");
  // A predefined name is refused even when its key is not in the store, since the favorite would
  // then be read as a predefined one and lose its own values.
  if (FavoriteExists(newName) || IsPredefinedFavorite(newName)) {
    return Fail("favorites: \"" + Narrow(newName) + "\" is in use");
  }
  CCurrentUserRegAccess from(FavoriteKey(oldName));
  CCurrentUserRegAccess to(FavoriteKey(newName));
  WideList values;
  // A key is renamed by copying its values and deleting the old key. "Order" and "Comment" are
  // copied with the rest, so the favorite keeps its place and stays a user favorite. Until the
  // deletion both keys carry the same place, which is why the lock spans both steps.
  bool copied = from.EnumValueNames(&values);
  for (const std::u16string& value : values) {
    std::u16string text;
    const auto* valueName = reinterpret_cast<const WCHAR*>(value.c_str());
    if (!copied || !from.ReadString(valueName, &text) || !to.WriteString(valueName, text)) {
      copied = false;
      break;
    }
  }
  // A copy that did not finish, or an old key that stays, would leave the
  // favorite twice or half: the new key goes again.
  if (!copied || !DeleteFavoriteKey(oldName)) {
    CCurrentUserRegAccess(keyPath_).DeleteKey(reinterpret_cast<const WCHAR*>(WideToHex(newName).c_str()));
    return Fail("favorites: \"" + Narrow(oldName) + "\" cannot be renamed to \"" + Narrow(newName) + "\"");
  }
  return true;
}

// Renames several favorites at once, including names that pass from one to another. All are first
// moved to temporary names and then to their final ones. To swap A and B, both are parked, which
// frees both names, and only then does A become B and B become A; done directly, the first rename
// would find its target in use.
bool CUICmd_Favorite::RenameFavorites(const std::vector<std::pair<std::u16string, std::u16string>>& renames) {
  WriteLock lock(*this);
  if (!lock) return false;
  std::vector<std::u16string> temporary;
  for (size_t i = 0; i < renames.size(); ++i) {
    // Named references, not a structured binding: the lambda below takes
    // `to`, which clang before 16 refuses for a binding.
    const std::u16string& from = renames[i].first;
    const std::u16string& to = renames[i].second;
    // Everything that can be checked is checked before the first change: no favorite is renamed
    // twice and no name is given twice.
    for (size_t j = 0; j < renames.size(); ++j) {
      if (j != i && (renames[j].second == to || renames[j].first == from)) {
        return Fail("favorites: \"" + Narrow(to) + "\" would be given twice");
      }
    }
    // A name another favorite leaves in the same change is free.
    const bool freed = std::any_of(renames.begin(), renames.end(), [&](const auto& r) { return r.first == to; });
    if (!freed && FavoriteExists(to)) return Fail("favorites: \"" + Narrow(to) + "\" is in use");
  }
  // A rename the store refuses halfway takes back the ones made: every
  // favorite keeps its own name, none is left under a temporary one.
  auto undo = [&](size_t finished) {
    // The renames below write their own reasons into the error text, so the first one is saved and
    // put back at the end.
    const std::string why = error_;
    // Finished renames go back to their temporary names first, because a new name may be another
    // favorite's old one. If A became B and the second rename then failed, B is parked again, and
    // after that the old names A and B are both free.
    for (size_t i = 0; i < finished; ++i) RenameFavorite(renames[i].second, temporary[i]);
    for (size_t i = 0; i < temporary.size(); ++i) RenameFavorite(temporary[i], renames[i].first);
    error_ = why;
    return false;
  };
  for (size_t i = 0; i < renames.size(); ++i) {
    std::u16string parked;
    // The number at the end rises until the name is free, so a temporary name left in the store by
    // an interrupted run does not block this one.
    for (int n = 0; parked.empty() || FavoriteExists(parked); ++n) {
      parked = u"\x01kzpf-rename-" + Utf8ToWide(std::to_string(i) + "-" + std::to_string(n));
    }
    // Nothing has its final name yet at this stage, so only the favorites parked so far are taken
    // back.
    if (!RenameFavorite(renames[i].first, parked)) return undo(0);
    temporary.push_back(parked);
  }
  for (size_t i = 0; i < renames.size(); ++i) {
    if (!RenameFavorite(temporary[i], renames[i].second)) return undo(i);
  }
  return true;
}

bool CUICmd_Favorite::GetStoredValueNames(const std::u16string& name, std::vector<std::string>& keys) {
  if (!FavoriteExists(name)) return Fail("favorites: \"" + Narrow(name) + "\" is not stored");
  keys.clear();
  const std::vector<std::string>& saved = GetSavedFeatureList();
  if (IsUserFavorite(name) || IsPreviousFavorite(name)) {
    WideList values;
    CCurrentUserRegAccess(FavoriteKey(name)).EnumValueNames(&values);
    for (const std::u16string& value : values) {
      const std::string key = Narrow(value);
      // Only names on the saved feature list are reported. This leaves out the store's own
      // entries, such as "Order", which DeleteFavoriteValues would otherwise delete along with the
      // settings.
      if (std::find(saved.begin(), saved.end(), key) != saved.end()) keys.push_back(key);
    }
    return true;
  }
  std::string option;
  // A favorite that is neither a user's nor known to the model has no values to name; the result
  // is an empty list and not a failure.
  if (!GetPredefinedOptionName(name, option)) return true;
  for (const std::string& feature : saved) {
    StringVector values;
    if (SUCCEEDED(Data().GetOptionAttribute(kDefaultListFeature, option, "*" + feature + ":", values))) {
      keys.push_back(feature);
    }
  }
  return true;
}

bool CUICmd_Favorite::DeleteFavoriteValues(const std::u16string& name) {
  WriteLock lock(*this);
  if (!lock) return false;
  if (!FavoriteExists(name) || !(IsUserFavorite(name) || IsPreviousFavorite(name))) {
    return Fail("favorites: \"" + Narrow(name) + "\" holds no values of its own");
  }
  std::vector<std::string> keys;
  if (!GetStoredValueNames(name, keys)) return false;
  // The key itself stays with its place and comment, so a favorite that is saved again does not
  // move in the list.
  CCurrentUserRegAccess key(FavoriteKey(name));
  for (const std::string& feature : keys) {
    if (!key.DeleteValue(reinterpret_cast<const WCHAR*>(Utf8ToWide(feature).c_str()))) {
      return Fail("favorites: the value " + feature + " of \"" + Narrow(name) + "\" cannot be deleted");
    }
  }
  return true;
}

bool CUICmd_Favorite::WritePaperSizeValue(const std::u16string& name, const std::string& key,
                                          const std::u16string& value) {
  // The lock is held over all the writes, so no other writer gets between the paper size and the
  // form name and type that belong to it.
  WriteLock lock(*this);
  if (!lock) return false;
  if (!WriteFavoriteValue(name, key, value) || !WriteFavoriteValue(name, "SelectedFormName", value)) return false;
  std::u16string type;
  if (FAILED(Data().GetValue(std::string("SelectedFormType"), type))) type.clear();
  return WriteFavoriteValue(name, "SelectedFormType", type);
}

bool CUICmd_Favorite::WriteFavoriteValue(const std::u16string& name, const std::string& key,
                                         const std::u16string& value) {
  WriteLock lock(*this);
  if (!lock) return false;
  // Predefined favorites other than the previous settings are read from the model, so a value
  // written to their key would never be read; it is refused here.
  if (!FavoriteExists(name) || !(IsUserFavorite(name) || IsPreviousFavorite(name))) {
    return Fail("favorites: \"" + Narrow(name) + "\" takes no values");
  }
  CCurrentUserRegAccess favorite(FavoriteKey(name));
  const std::u16string valueName = Utf8ToWide(key);
  // A value at the default is removed instead of stored. A favorite thus holds only what differs,
  // and its other features follow the default of the model in use.
  if (IsDefaultValue(key, value)) {
    // Nothing to delete is no failure: a missing value reads as the default.
    std::u16string stored;
    if (!favorite.ReadString(reinterpret_cast<const WCHAR*>(valueName.c_str()), &stored)) return true;
    if (!favorite.DeleteValue(reinterpret_cast<const WCHAR*>(valueName.c_str()))) {
      return Fail("favorites: the value " + key + " of \"" + Narrow(name) + "\" cannot be deleted");
    }
    return true;
  }
  if (!favorite.WriteString(reinterpret_cast<const WCHAR*>(valueName.c_str()), value)) {
    return Fail("favorites: the value " + key + " of \"" + Narrow(name) + "\" cannot be written");
  }
  return true;
}

// Returns true only for a value the favorite itself holds. False has two meanings: for a missing
// favorite both outputs stay as they were, while for an unstored value the default is filled in.
// Callers therefore set the flag to true before the call.
bool CUICmd_Favorite::ReadFavoriteValue(const std::u16string& name, const std::string& key, std::u16string& value,
                                        bool& isDefault) {
  if (!FavoriteExists(name)) return false;
  isDefault = true;
  if (IsUserFavorite(name) || IsPreviousFavorite(name)) {
    std::u16string text;
    if (CCurrentUserRegAccess(FavoriteKey(name)).ReadString(reinterpret_cast<const WCHAR*>(Utf8ToWide(key).c_str()),
                                                             &text)) {
      value = text;
      isDefault = false;
    }
  } else {
    std::string option;
    StringVector values;
    if (GetPredefinedOptionName(name, option) &&
        SUCCEEDED(Data().GetOptionAttribute(kDefaultListFeature, option, "*" + key + ":", values)) &&
        !values.empty()) {
      value = Utf8ToWide(values.front());
      isDefault = false;
    }
  }
  if (isDefault) value = GetDefaultValue(key);
  return !isDefault;
}

bool CUICmd_Favorite::WriteFavoriteComment(const std::u16string& name, const std::u16string& text) {
  WriteLock lock(*this);
  if (!lock) return false;
  // Writing a comment turns a key into a user favorite, so a predefined one must not get any.
  if (!FavoriteExists(name) || IsPredefinedFavorite(name)) {
    return Fail("favorites: \"" + Narrow(name) + "\" takes no comment");
  }
  if (!CCurrentUserRegAccess(FavoriteKey(name)).WriteString(u"Comment", text)) {
    return Fail("favorites: the comment of \"" + Narrow(name) + "\" cannot be written");
  }
  return true;
}

bool CUICmd_Favorite::ReadFavoriteComment(const std::u16string& name, std::u16string& text) {
  if (!FavoriteExists(name)) return false;
  if (IsPredefinedFavorite(name)) {
    std::string option;
    StringVector values;
    // A predefined favorite without a comment in the model still succeeds, with empty text. For a
    // missing favorite the text is left untouched, so callers clear it themselves.
    text.clear();
    if (GetPredefinedOptionName(name, option) &&
        SUCCEEDED(Data().GetOptionAttribute(kDefaultListFeature, option, "*Comment:", values)) && !values.empty()) {
      text = Utf8ToWide(values.front());
    }
    return true;
  }
  return CCurrentUserRegAccess(FavoriteKey(name)).ReadString(u"Comment", &text);
}

// Goes from the displayed name back to the model's option, since the store and its callers know
// favorites by displayed name while the attributes hang on the option. If two options show the
// same text, the first one is taken.
bool CUICmd_Favorite::GetPredefinedOptionName(const std::u16string& displayName, std::string& option) {
  StringVector options;
  if (FAILED(Data().GetOptionList(kDefaultListFeature, options, 0))) return false;
  for (const std::string& candidate : options) {
    std::u16string text;
    if (Data().GetOptionDisplayName(kDefaultListFeature, candidate, text) && text == displayName) {
      option = candidate;
      return true;
    }
  }
  return false;
}

const std::vector<std::string>& CUICmd_Favorite::GetSavedFeatureList() {
  // The list is built through a callback that the cache can run when it has none. The result is a
  // reference to the cached list, so a caller that wants to drop features takes a copy, as
  // ApplyFavorite does.
  return GetFavoriteSavedFeatureCache([this] {
    std::vector<std::string> keys;
    GetSavedFeatureNames(keys);
    return keys;
  });
}

void CUICmd_Favorite::GetSavedFeatureNames(std::vector<std::string>& keys) {
  keys.clear();
  StringList list;
  if (FAILED(Data().GetFeatureList(list))) return;
  RemoveInvocationFeatures(list);
  RemoveFeaturesWithoutData(list);
  SelectFeaturesByPropertyType(list);
  RemoveExternalFeatures(list);
  RemoveNotResettable(list);
  // This feature is added after the filters above, so none of them can take it out again; the test
  // for an existing entry keeps it from being listed twice. The security filter below still
  // applies to it.
  std::string pdl;
  if (SUCCEEDED(Data().GetValue(std::string("PDLKind"), pdl)) && pdl == "KOVA" &&
      std::find(list.begin(), list.end(), "WarningDisplaying") == list.end()) {
    list.push_back("WarningDisplaying");
  }
  list.remove("TrustMarking");
  // Secrets (passcodes and the like) are never kept in a favorite: a
  // favorite is plain text in the user's store and travels in export files.
  list.remove_if([this](const std::string& feature) {
    StringVector security;
    return SUCCEEDED(Data().GetFeatureAttribute(feature, "*Security:", security));
  });
  keys.assign(list.begin(), list.end());
}

bool CUICmd_Favorite::IsDefaultValue(const std::string& key, const std::u16string& value) {
  return value == GetDefaultValue(key);
}

std::u16string CUICmd_Favorite::GetDefaultValue(const std::string& key) {
  // Binary defaults are turned into hexadecimal text, the form in which the values are stored, so
  // that IsDefaultValue can compare the two as text. A feature without a default gives empty text,
  // and an empty value of it is then not stored.
  if (IsByteType(key)) {
    DWORD type = 0, size = 0;
    const BYTE* bytes = nullptr;
    if (SUCCEEDED(Data().GetFeatureAttribute(key.c_str(), "DefaultOption", &type, &bytes, &size)) && bytes != nullptr) {
      return Utf8ToWide(BytesToHex(bytes, size));
    }
    return {};
  }
  StringVector values;
  if (FAILED(Data().GetFeatureAttribute(key, "DefaultOption", values)) || values.empty()) return {};
  return Utf8ToWide(values.front());
}

// The rule of the base class works on a linked list, so the keys are copied there and back.
bool CUICmd_Favorite::RemoveLockedHeaderFooterFeatures(std::vector<std::string>& keys) {
  StringList list(keys.begin(), keys.end());
  ApplyHeaderFooterRule(list);
  keys.assign(list.begin(), list.end());
  return true;
}

// While the header and footer are locked, ApplyFavorite leaves them out, so the settings keep
// their own values. This finds where the favorite disagrees with them, adds the position or font
// value to the changes and collects the keys the caller may remove from the favorite. Nothing is
// written here.
void CUICmd_Favorite::KeepLockedHeaderFooter(IFavoriteInterfaceForCstMsg& favorite, CFinalSolutionsInfo& changes,
                                             std::vector<std::string>& changedKeys, bool& changed) {
  std::string locked;
  if (FAILED(Data().GetValue(std::string("IsEnableChangeHF"), locked)) || locked != "True") return;
  auto current = [this](const std::string& feature) {
    std::u16string value;
    if (FAILED(Data().GetValue(feature, value))) value.clear();
    return value;
  };
  static const std::array<std::pair<const char*, const char*>, 6> pairs = {{
      {"HFUserNameToPrint", "HFUserNamePosition"},
      {"HFUserIDToPrint", "HFUserIDPosition"},
      {"HFDocNameToPrint", "HFDocNamePosition"},
      {"HFPageNumberToPrint", "HFPageNumberPosition"},
      {"HFDateToPrint", "HFDatePosition"},
      {"HFTimeToPrint", "HFTimePosition"},
  }};
  for (const auto& [switchKey, positionKey] : pairs) {
    std::u16string favoriteSwitch, favoritePosition;
    // A switch the favorite does not store is at its default, and the whole pair is then passed
    // over.
    if (!favorite.GetValue(switchKey, favoriteSwitch)) continue;
    const bool hasPosition = favorite.GetValue(positionKey, favoritePosition);
    const std::u16string currentPosition = current(positionKey);
    // The three cases in turn: the switches differ, and the position is emptied; the switches
    // agree but the stored position differs, and the current one is kept; no position is stored,
    // and the current one is kept if it is not the default. If the favorite stores a position of
    // "1" and the settings hold "2", the second case proposes "2" and lists both keys.
    if (favoriteSwitch != current(switchKey)) {
      changed = true;
      changes.SetSolution(positionKey, "");
      changedKeys.push_back(switchKey);
      if (hasPosition) changedKeys.push_back(positionKey);
    } else if (hasPosition && favoritePosition != currentPosition) {
      changed = true;
      changes.SetSolution(positionKey, Narrow(currentPosition));
      changedKeys.push_back(switchKey);
      changedKeys.push_back(positionKey);
    } else if (!hasPosition && currentPosition != GetDefaultValue(positionKey)) {
      changed = true;
      changes.SetSolution(positionKey, Narrow(currentPosition));
      changedKeys.push_back(switchKey);
    }
  }
  for (const char* key : {"HFFont", "HFFontSize", "HFFontBold", "HFFontItalic", "HFFontColor"}) {
    std::u16string value;
    if (!favorite.GetValue(key, value)) continue;
    std::u16string now = current(key);
    // An empty font name is compared as the text it is shown with, so a favorite that holds that
    // text is not reported as different.
    if (std::string(key) == "HFFont" && now.empty() && !Data().LoadString(20540, now)) now.clear();
    if (value != now) {
      changed = true;
      changes.SetSolution(key, Narrow(now));
      changedKeys.push_back(key);
    }
  }
}

bool CUICmd_Favorite::CreateFavoriteStore(const std::u16string& keyPath) {
  CCurrentUserRegAccess store(keyPath);
  // False here means that the store was already there, in contrast to the same test under the
  // lock, where another process has just done this work and the call counts as successful.
  if (store.KeyExists()) return false;
  WriteLock lock(*this);
  if (!lock) return false;
  if (store.KeyExists()) return true;  // another process made it meanwhile
  // Writing the version makes the key itself. The predefined favorites then get their places and
  // nothing else, as their values come from the model.
  if (!store.WriteString(u"DriverVersion", kFavoriteStoreVersion)) {
    return Fail("favorites: the store cannot be made");
  }
  WideNames predefined;
  GetPredefinedFavoriteNames(predefined);
  for (size_t i = 0; i < predefined.size(); ++i) {
    if (!WriteOrder(predefined[i], i)) return false;
  }
  return true;
}

// Brings a store of another version up to the current set of predefined favorites without touching
// those of the user.
bool CUICmd_Favorite::UpdateFavoriteStore(const std::u16string& keyPath) {
  CCurrentUserRegAccess store(keyPath);
  if (!store.KeyExists()) return false;
  std::u16string version;
  if (store.ReadString(u"DriverVersion", &version) && version == kFavoriteStoreVersion) return true;
  WriteLock lock(*this);
  if (!lock) return false;
  // The version is read again under the lock, since another process may have finished the update
  // while this one waited.
  if (store.ReadString(u"DriverVersion", &version) && version == kFavoriteStoreVersion) return true;
  WideNames names, predefined;
  if (!GetFavoriteList(names)) return false;
  GetPredefinedFavoriteNames(predefined);
  auto isPredefined = [&](const std::u16string& n) {
    return std::find(predefined.begin(), predefined.end(), n) != predefined.end();
  };
  WideNames kept;
  for (const std::u16string& name : names) {
    // A key without a comment that the model no longer lists is a predefined favorite that is
    // gone, and it is deleted. The kept ones close ranks in their old order and new predefined
    // ones follow. A user's A, a dropped O and a kept S at 0, 1 and 2, with a new N, end as A, S
    // and N at 0, 1 and 2.
    if (!IsUserFavorite(name) && !isPredefined(name)) {
      if (!DeleteFavoriteKey(name)) return false;
      continue;
    }
    kept.push_back(name);
  }
  for (size_t i = 0; i < kept.size(); ++i) WriteOrder(kept[i], i);
  size_t next = kept.size();
  for (const std::u16string& name : predefined) {
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (!WriteOrder(name, next++)) return false;
  }
  // The version is written last, so an update that returned early runs again the next time the
  // store is opened.
  if (!store.WriteString(u"DriverVersion", kFavoriteStoreVersion)) {
    return Fail("favorites: the store's version cannot be written");
  }
  return true;
}

bool CUICmd_Favorite::IsPickOne(const std::string& feature) {
  // Tells a feature with a list of options from one with a free value. ApplyFavorite sends the
  // first through the constraint check and sets the second directly.
  StringVector options;
  return SUCCEEDED(Data().GetOptionList(feature, options, 0)) && !options.empty();
}

// A stored paper size names an option, but the form behind that option can change. The companion
// value records the form, and this finds the option that has it now. Without a companion or a
// recorded form the value is left as it is.
void CUICmd_Favorite::MatchFavoriteForm(const std::u16string& name, const std::string& key, std::u16string& value) {
  const char* companion = key.empty() ? nullptr : FormCompanionOf(key);
  if (companion == nullptr) return;
  std::u16string recorded;
  bool isDefault = true;
  if (!ReadFavoriteValue(name, companion, recorded, isDefault) || recorded.empty()) return;
  const bool byCrc = key == "OutputPaperSize";
  auto matches = [&](const std::string& option) {
    DWORD type = 0, size = 0;
    const BYTE* bytes = nullptr;
    if (FAILED(Data().GetOptionAttribute(key.c_str(), option.c_str(), "FormName", &type, &bytes, &size)) ||
        bytes == nullptr) {
      return false;
    }
    if (byCrc) {
      // The checksum is recorded as signed decimal text, so the 16 bits are read as signed before
      // comparing: 0xFFFE becomes "-2", not "65534".
      const auto crc = static_cast<int16_t>(ComputeCrc16(bytes, size));
      return Narrow(recorded) == std::to_string(crc);
    }
    // The attribute is raw bytes, so its length is halved to get characters and the closing zeros
    // are cut; with them the comparison with the recorded name would fail.
    std::u16string form(reinterpret_cast<const char16_t*>(bytes), size / sizeof(char16_t));
    while (!form.empty() && form.back() == 0) form.pop_back();
    return form == recorded;
  };
  if (!value.empty() && matches(Narrow(value))) return;
  // From here on an empty value means that no option has the form any more, which ApplyFavorite
  // takes as the sign to skip the feature.
  value.clear();
  StringVector options;
  if (FAILED(Data().GetOptionList(key, options, 0))) return;
  for (const std::string& option : options) {
    if (!matches(option)) continue;
    value = Utf8ToWide(option);
    // The option found is stored, so the next read matches at once. For a predefined favorite the
    // write is refused, and only the caller's value is corrected.
    WriteFavoriteValue(name, key, value);
    return;
  }
}

bool CUICmd_Favorite::SaveCurrentSettings(const std::u16string& name, const std::u16string& comment) {
  WriteLock lock(*this);
  if (!lock) return false;
  const bool existed = FavoriteExists(name);
  if (existed) {
    // Old values are deleted first, because a feature that can't be read now is skipped below and
    // would otherwise keep its value from the last save. An existing predefined favorite fails at
    // this point, except for the previous settings.
    if (!DeleteFavoriteValues(name)) return false;
  } else if (IsPredefinedFavorite(name) && !IsPreviousFavorite(name)) {
    return Fail("favorites: \"" + Narrow(name) + "\" is predefined");
  } else if (!AddFavorite(name)) {
    return false;
  }
  // The comment comes before the values, since a new favorite accepts values only once it is
  // marked as a user favorite. The previous settings take no comment and accept values without
  // one.
  bool ok = IsPreviousFavorite(name) || WriteFavoriteComment(name, comment);
  for (const std::string& feature : GetSavedFeatureList()) {
    if (!ok) break;
    std::u16string value;
    if (FAILED(Data().GetValue(feature, value))) continue;  // a pseudo-feature without a value now
    ok = WriteFavoriteValue(name, feature, value);
  }
  // A new favorite that was saved only in part is removed again. The deletion may change the error
  // text, so the first reason is put back. One that existed before stays, with the values written
  // so far.
  if (!ok && !existed) {
    const std::string why = error_;
    DeleteFavorite(name);
    error_ = why;
  }
  return ok;
}

bool CUICmd_Favorite::CheckByteValue(const std::string& feature, std::u16string& value, std::string& why) {
  if (!IsByteType(feature)) return true;
  DWORD type = 0, size = 0;
  const BYTE* standard = nullptr;
  if (FAILED(Data().GetFeatureAttribute(feature.c_str(), "DefaultOption", &type, &standard, &size)) ||
      standard == nullptr || size == 0) {
    return true;  // no size to hold it to
  }
  // The model's default sets the size, and the text must have exactly two digits for each byte. A
  // font record of 92 bytes needs 184 digits; a shorter or longer text is refused before anything
  // is converted.
  const std::string text = Narrow(value);
  std::vector<BYTE> bytes(size);
  DWORD length = size;
  const bool even = text.size() % 2 == 0;
  if (!even || text.size() / 2 != size || FAILED(HexToBytes(text.c_str(), bytes.data(), &length))) {
    why = "the value of " + feature + " is not " + std::to_string(size) + " bytes in hexadecimal";
    return false;
  }
  // A font record read back as it is would hand the face name on without
  // its end: the name is ended within its field.
  static_assert(sizeof(LOGFONTW) == 92, "the stored font record");
  if (size == sizeof(LOGFONTW) && IsFontRecordFeature(feature)) {
    LOGFONTW font{};
    std::memcpy(&font, bytes.data(), sizeof font);
    const WCHAR* face = font.lfFaceName;
    // The name field holds 32 characters. If none of them is zero, the last one gives way to the
    // end mark, which leaves 31, and the caller's value is rewritten to match. A name that already
    // ends within the field leaves the value unchanged.
    if (std::find(face, face + LF_FACESIZE, static_cast<WCHAR>(0)) == face + LF_FACESIZE) {
      font.lfFaceName[LF_FACESIZE - 1] = 0;
      std::memcpy(bytes.data(), &font, sizeof font);
      value = Utf8ToWide(BytesToHex(bytes.data(), bytes.size()));
    }
  }
  return true;
}

// Sets each stored feature on its own, so a refused one does not stop the rest. The result is true
// even then; the refused features are named only in the list, if the caller passed one. The rules
// over the whole set are left to the caller.
bool CUICmd_Favorite::ApplyFavorite(const std::u16string& name, std::vector<std::string>* refused) {
  if (!FavoriteExists(name)) return Fail("favorites: \"" + Narrow(name) + "\" is not stored");
  std::vector<std::string> features = GetSavedFeatureList();
  RemoveLockedHeaderFooterFeatures(features);
  for (const std::string& feature : features) {
    std::u16string value;
    bool isDefault = true;
    // Unstored features are applied too, with their defaults. Without this, a setting from before
    // the pick would remain and the result would depend on it.
    ReadFavoriteValue(name, feature, value, isDefault);
    if (!isDefault) MatchFavoriteForm(name, feature, value);
    if (value.empty() && FormCompanionOf(feature) != nullptr) continue;  // its form is gone
    // This may correct the value, so it has to come before the comparison with the current setting
    // and before the value is set.
    if (std::string why; !CheckByteValue(feature, value, why)) {
      if (refused != nullptr) refused->push_back(feature);
      continue;
    }
    std::u16string now;
    if (SUCCEEDED(Data().GetValue(feature, now)) && now == value) continue;
    const std::string option = Narrow(value);
    bool set = false;
    // An option is set only if the constraints allow it in the current configuration, and it is
    // changed without a message; the caller reports all refusals together.
    if (IsPickOne(feature)) {
      set = CanChangeToOption(&Data(), feature, option) &&
            Data().ChangeOptionSilently(feature, option, Data().GetCstHandler());
    } else {
      set = SUCCEEDED(Data().SetValue(feature, value));
    }
    if (!set && refused != nullptr) refused->push_back(feature);
  }
  return true;
}

std::u16string WideSetting(IDataMgr& data, const char* feature) {
  std::u16string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

HICON LoadFavoriteIcon(IDataMgr& data, CUICmd_Favorite& store, const std::u16string& name, const char* key,
                       DWORD userIcon) {
  constexpr DWORD kLayoutIconGroup = 20503;
  StringVector values;
  std::string predefined;
  DWORD id = userIcon;
  if (store.IsPredefinedFavorite(name) && store.GetPredefinedOptionName(name, predefined)) {
    // The icon's number is the second entry of the attribute, so a shorter list is ignored. A
    // predefined favorite without the attribute falls back to the caller's icon.
    if (SUCCEEDED(data.GetOptionAttribute(std::string("FavoriteDefaultList"), predefined, std::string(key), values)) &&
        values.size() >= 2) {
      id = StringToNumber(values[1].c_str());
    }
  } else if (userIcon == 0 &&
             SUCCEEDED(data.GetFeatureAttribute(std::string("FavoriteDefaultList"), std::string(key), values)) &&
             values.size() >= 2) {
    id = StringToNumber(values[1].c_str());
  }
  // Zero after both lookups means that no icon is named, and the resource library is then not
  // loaded at all.
  if (id == 0) return nullptr;
  std::u16string layouts;
  data.GetResourceDllName("Layout", layouts);
  const HMODULE module = data.LoadModule(layouts, kLayoutIconGroup, reinterpret_cast<const WCHAR*>(RT_GROUP_ICON), 0);
  return module != nullptr ? LoadIconW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

std::u16string StringLibrariesOf(IDataMgr& data) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  return libraries;
}

// Decides whether a change made by the rules counts as a change to the favorite. The names listed
// here can change without the user being asked to update it.
bool IsFavoriteComparedFeature(const std::string& feature, bool morvane) {
  for (const char* skipped :
       {"DocProp", "PrintPositionBitmap", "PJLOutputBin", "OpenAdvancedPaperSelection", "PageLayout_Poster"}) {
    if (feature == skipped) return false;
  }
  return !(morvane && feature == "DeviceCollate");
}

}  // namespace Kzpf
