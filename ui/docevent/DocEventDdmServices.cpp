// The lists of the device-data interface and their stores: the printer's
// font substitution table, the watermark stores, the temporary file and the
// trust-mark data.
#include <algorithm>
#include <cstring>
#include <set>

#include "DataMgr.h"
#include "DdmRecord.h"
#include "DeviceModelMgrDdm.h"
#include "DocEventDdm.h"
#include "DxdSingleton.h"
#include "FontSubTable.h"
#include "KzText.h"
#include "TmbInfo.h"
#include "WaterMark.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

// The printer's table, in the form of FontSubstitute.h.
constexpr const char16_t* kTableSizeName = u"FontSubTableSize";
// The encoded table itself. The size value beside it is read first and tells how large a buffer
// this one needs.
constexpr const char16_t* kTableName = u"FontSubTable";

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminator is counted, and empty text returns early because the API takes a length of 0 as an
// error. A character the code page lacks is replaced, so two different names may end up as the
// same ANSI key.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), needed, nullptr, nullptr);
  return out;
}

// The way back from ToAnsi, with the same measure-then-convert steps; a character that was
// replaced there does not return.
std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), needed);
  return out;
}

// The stored table as a map; false when it cannot be read (no table is an
// empty map, and `stored` says whether the printer has one).
bool ReadTable(HANDLE printer, std::map<std::string, std::string>* table, bool* stored = nullptr) {
  table->clear();
  if (stored != nullptr) *stored = false;
  DWORD type = 0, bytes = 0, needed = 0;
  std::u16string sizeName = kTableSizeName, tableName = kTableName;
  // A size value that is missing, unreadable or 0 counts as no table, which is a success with an
  // empty map and `stored` still false.
  if (GetPrinterDataW(printer, sizeName.data(), &type, reinterpret_cast<LPBYTE>(&bytes), sizeof bytes, &needed) !=
          ERROR_SUCCESS ||
      bytes == 0)
    return true;
  if (stored != nullptr) *stored = true;
  std::vector<BYTE> raw(bytes);
  // The buffer is exactly as large as the size value says, so table data longer than that make the
  // call fail and the read answers false, with `stored` already true.
  if (GetPrinterDataW(printer, tableName.data(), &type, raw.data(), bytes, &needed) != ERROR_SUCCESS) return false;
  // Read within what the value holds, whether or not it ends properly.
  raw.resize(std::min<size_t>(needed, bytes));
  for (const auto& [face, font] : DecodeFontSubTable(raw)) (*table)[ToAnsi(face)] = ToAnsi(font);
  return true;
}

// While the watermark settings are switched to read or write other
// watermarks, the current one is kept here and put back at the end.
class WatermarkSelectionBackup {
 public:
  explicit WatermarkSelectionBackup(CDeviceModelMgrDdm* manager) : info_(manager), manager_(manager) {}
  void Save() {
    haveRecord_ = info_.GetWatermarkData(&saved_);
    manager_->GetValue(std::string("wmName"), name_);
    saved = true;
  }
  // Works once for each Save: it clears `saved`, so the destructor does nothing after an explicit
  // call, and nothing is written if Save never ran.
  void Restore() {
    if (!saved) return;
    // Settings that could not be read at Save are not overwritten with an
    // empty record.
    if (haveRecord_) {
      info_.Data() = saved_;
      info_.SetWatermarkData();
    }
    manager_->SetValue(std::string("wmName"), name_);
    saved = false;
  }
  ~WatermarkSelectionBackup() { Restore(); }

  bool saved = false;

 private:
  CWatermarkInfo info_;
  CDeviceModelMgrDdm* manager_;
  WatermarkData saved_{};
  bool haveRecord_ = false;
  std::string name_;
};

// A data manager over the interface's own device-model manager, for the
// watermark stores.
struct WatermarkContext {
  // Save runs before the caller can switch any setting, so an object of this type must exist
  // before the first Apply, Load or SetWatermarkData of an operation.
  explicit WatermarkContext(CDocEventDdm& ddm) : manager(ddm.Manager()), info(manager), backup(manager) {
    dataMgr.SetDeviceModelMgr(manager);
    manager->SetPrinterHandle(ddm.Printer());
    backup.Save();
  }
  // The order of the members matters. The manager comes first because the others are built from
  // it, and the backup comes last so that it is destroyed first and restores the settings while
  // the rest still exists.
  CDeviceModelMgrDdm* manager;
  CDataMgr dataMgr;
  CWatermarkInfo info;
  WatermarkSelectionBackup backup;
};

// The marks as one text, the feature names each followed by ';'.
std::u16string JoinMarks(const std::set<std::string>& marks) {
  std::u16string text;
  for (const std::string& feature : marks) text += FromAnsi(feature) + u";";
  return text;
}

// Takes only names closed by ';' and skips empty ones. For "A;;B;C" it inserts A (0 to 1), skips
// the empty piece at 2, inserts B (3 to 4) and ignores C, which has no ';' after it. Marks already
// in the set stay, so several stores can be merged.
void AddMarks(const std::u16string& text, std::set<std::string>* marks) {
  size_t at = 0;
  for (size_t end; (end = text.find(u';', at)) != std::u16string::npos; at = end + 1) {
    if (end > at) marks->insert(ToAnsi(text.substr(at, end - at)));
  }
}

// A REG_SZ value's text, within what was stored; empty when there is none.
std::u16string TextOf(const std::vector<BYTE>& bytes, DWORD stored) {
  // `stored` counts bytes and must not exceed the size of `bytes`. An odd last byte is dropped: 7
  // bytes give 3 characters.
  std::u16string text(stored / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  // The stored size normally includes the terminator, which must not stay in the text, or
  // comparing it with freshly joined marks would never match.
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::u16string ReadPrinterMarks(HANDLE printer) {
  std::u16string name = kDdmWriteOnlyValue;
  DWORD type = 0, needed = 0;
  // Called without a buffer just to learn the size, so its failure code is expected and ignored; a
  // size still 0 means there is nothing to read.
  GetPrinterDataW(printer, name.data(), &type, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> bytes(needed);
  if (GetPrinterDataW(printer, name.data(), &type, bytes.data(), needed, &needed) != ERROR_SUCCESS || type != REG_SZ)
    return {};
  return TextOf(bytes, needed);
}

std::u16string UserMarksKey(HANDLE printer) {
  try {
    // An empty path or an exception both end as an empty key, which the reader takes as no marks
    // and the writer as a failure.
    const std::u16string driverKey = GetDriverRegKeyPath(printer);
    return driverKey.empty() ? std::u16string() : driverKey + u"\\" + kDdmWriteOnlyValue;
  } catch (const std::exception&) {
    return {};
  }
}

// The value is named after the printer, so printers sharing the key keep separate marks. A missing
// key, value or printer name reads as no marks.
std::u16string ReadUserMarks(HANDLE printer) {
  const std::u16string path = UserMarksKey(printer), name = DdmPrinterName(printer);
  HKEY key = nullptr;
  if (path.empty() || name.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  DWORD type = 0, size = 0;
  std::u16string text;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    // `size` goes in as the buffer size and comes back as the bytes stored. If the value grew
    // since the first query, this one fails and the text stays empty.
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS)
      text = TextOf(bytes, size);
  }
  RegCloseKey(key);
  return text;
}

}  // namespace

void LoadWriteOnlyPasswords(CDocEventDdm& ddm) {
  CDeviceModelMgrDdm* manager = ddm.Manager();
  if (manager == nullptr) return;
  // The user's own default may have come from the global one: both count.
  std::set<std::string> marks;
  AddMarks(ReadPrinterMarks(ddm.Printer()), &marks);
  if (ddm.Mode() == 0) AddMarks(ReadUserMarks(ddm.Printer()), &marks);
  for (const std::string& feature : marks) manager->MarkWriteOnlyPassword(feature);
}

bool StoreWriteOnlyPasswords(CDocEventDdm& ddm, HANDLE printer) {
  CDeviceModelMgrDdm* manager = ddm.Manager();
  if (manager == nullptr) return true;
  std::u16string text = JoinMarks(manager->WriteOnlyPasswords());
  if (ddm.Mode() == 1) {
    // Unchanged marks are not written, so a commit that adds none needs no right to change the
    // printer's data. No marks and no stored value also compare equal.
    if (ReadPrinterMarks(printer) == text) return true;
    std::u16string name = kDdmWriteOnlyValue;
    // The size is in bytes and includes the terminator: "A;" is 2 characters, so (2 + 1) * 2 = 6
    // bytes.
    return SetPrinterDataW(printer, name.data(), REG_SZ, reinterpret_cast<LPBYTE>(text.data()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  }
  // Compared with the user's value alone, so marks that reached the manager from the printer's
  // data at load are copied into the user's store too.
  if (ReadUserMarks(ddm.Printer()) == text) return true;
  const std::u16string path = UserMarksKey(ddm.Printer()), name = DdmPrinterName(ddm.Printer());
  HKEY key = nullptr;
  if (path.empty() || name.empty() ||
      RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
          ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool DefaultFontSubstitution(IDeviceModelMgr* manager, std::map<std::string, std::string>* table) {
  table->clear();
  std::vector<std::string> fonts;
  if (manager == nullptr || FAILED(manager->GetDeviceFontList(fonts))) return false;
  for (const std::string& font : fonts) {
    // Kept under the name the printer's table keeps: the font's "*XFMName:".
    std::vector<std::string> xfm;
    // A font without this name could not be entered under the key the printer's table uses, so it
    // is left out and the listing goes on.
    if (FAILED(manager->GetDeviceFontAttribute(font, "*XFMName:", xfm)) || xfm.empty() || xfm.front().empty())
      continue;
    std::vector<std::u16string> faces;
    if (FAILED(manager->GetSubstFont(font, faces))) continue;
    const std::string name = ToAnsi(Utf8ToWide(xfm.front()));
    // Turns the list round, from the faces of each font to the font of each face: faces F and G of
    // a font named X become F to X and G to X.
    for (const std::u16string& face : faces)
      if (!face.empty()) (*table)[ToAnsi(face)] = name;  // a later font wins
  }
  return true;
}

bool LoadFontSubstitution(CDocEventDdm& ddm) {
  bool stored = false;
  if (!ReadTable(ddm.Printer(), &ddm.FontSubstitution(), &stored)) return false;
  // A printer that has no table of its own prints with the driver's.
  if (!stored) DefaultFontSubstitution(ddm.Manager(), &ddm.FontSubstitution());
  return true;
}

bool StoreFontSubstitution(CDocEventDdm& ddm, HANDLE printer) {
  std::map<std::string, std::string> stored;
  // Unchanged, nothing to write (a handle without the right to change the
  // printer's data may still commit the rest).
  if (ReadTable(printer, &stored) && stored == ddm.FontSubstitution()) return true;
  FontSubstitutionPairs pairs;
  for (const auto& [face, font] : ddm.FontSubstitution()) pairs.emplace_back(FromAnsi(face), FromAnsi(font));
  std::vector<BYTE> block = EncodeFontSubTable(pairs);
  DWORD bytes = static_cast<DWORD>(block.size());
  std::u16string sizeName = kTableSizeName, tableName = kTableName;
  // The data go first and the size last. Readers start from the size, so on a printer without a
  // table a failure here still reads as no table.
  if (SetPrinterDataW(printer, tableName.data(), REG_BINARY, block.data(), bytes) !=
      ERROR_SUCCESS)
    return false;
  return SetPrinterDataW(printer, sizeName.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&bytes), sizeof bytes) ==
         ERROR_SUCCESS;
}

void LoadWatermarkNames(CDocEventDdm& ddm) {
  ddm.DefaultWatermarks().clear();
  ddm.UserWatermarks().clear();
  if (ddm.Manager() == nullptr) return;
  // Every Apply and Load below overwrites the current settings, from which the record is then read
  // back; the context puts the original ones back when the function returns.
  WatermarkContext context(ddm);
  WatermarkData record{};
  // One that cannot be applied or read is left out.
  CWaterMarkPreDef* predefined = CWaterMarkPreDef::GetInstance(&context.dataMgr);
  for (const std::u16string& name : predefined->GetNameList()) {
    if (predefined->Apply(&context.dataMgr, name) == S_OK && context.info.GetWatermarkData(&record))
      ddm.DefaultWatermarks().emplace(ToAnsi(name), record);
  }
  CWaterMarkUserDef* user = CWaterMarkUserDef::GetInstance(&context.dataMgr);
  std::vector<std::u16string> names;
  user->Enumerate(&names);
  for (const std::u16string& name : names) {
    if (!name.empty() && user->Load(&context.dataMgr, name) == S_OK && context.info.GetWatermarkData(&record))
      ddm.UserWatermarks().emplace(ToAnsi(name), record);
  }
}

bool StoreWatermarks(CDocEventDdm& ddm) {
  if (ddm.Manager() == nullptr) return true;
  WatermarkContext context(ddm);
  CWaterMarkUserDef* user = CWaterMarkUserDef::GetInstance(&context.dataMgr);
  bool ok = true;
  std::vector<std::u16string> stored;
  user->Enumerate(&stored);
  // Deletions come before the writes so that the places they free count: with a maximum of 10 and
  // 10 stored, removing one and adding another leaves 9, and the new one fits.
  for (const std::u16string& name : stored) {
    // The call stands before `&& ok`, so each remaining name is still deleted after an earlier
    // failure.
    if (!name.empty() && ddm.UserWatermarks().count(ToAnsi(name)) == 0)
      ok = SUCCEEDED(user->Delete(name)) && ok;
  }
  const uint32_t maximum = static_cast<uint32_t>(user->GetMaxCount(&context.dataMgr));
  for (const auto& [name, record] : ddm.UserWatermarks()) {
    const std::u16string wide = FromAnsi(name);
    // Write is given only a name and stores the current settings, so the record must be applied
    // first. If that fails, the name is skipped, or it would be stored with the settings of
    // another watermark.
    context.info.Data() = record;
    if (!context.info.SetWatermarkData()) {
      ok = false;
      continue;
    }
    // Worked out before Write, which may change the count. With 10 of 10 stored, a failed write of
    // a new name is no error, while one of an existing name still is.
    const bool room = user->Exists(wide) || user->GetCount() < maximum;
    if (FAILED(user->Write(&context.dataMgr, wide)) && room) ok = false;  // beyond the maximum: dropped
  }
  return ok;
}

int32_t SelectWatermark(CDocEventDdm& ddm, const std::string& name) {
  const WatermarkData* record = nullptr;
  if (auto found = ddm.DefaultWatermarks().find(name); found != ddm.DefaultWatermarks().end()) {
    record = &found->second;
  } else if (auto mine = ddm.UserWatermarks().find(name); mine != ddm.UserWatermarks().end()) {
    record = &mine->second;
  }
  if (record == nullptr) return kDdmNoWatermark;
  CDeviceModelMgrDdm* manager = ddm.Manager();
  if (manager == nullptr) return kDdmFailed;
  // No backup is taken here, unlike in the load and store functions, because the selected
  // watermark is meant to stay current.
  CWatermarkInfo info(manager);
  info.Data() = *record;
  if (!info.SetWatermarkData()) return kDdmFailed;
  // The collections are keyed by ANSI names, but the setting takes UTF-8, so the name is converted
  // through UTF-16.
  if (FAILED(manager->SetValue(std::string("wmName"), qvplat::ToUtf8(FromAnsi(name))))) return kDdmFailed;
  return kDdmOk;
}

int32_t AddWatermark(CDocEventDdm& ddm, const std::string& name) {
  if (ddm.DefaultWatermarks().count(name) != 0) return kDdmFailed;
  CDeviceModelMgrDdm* manager = ddm.Manager();
  if (manager == nullptr) return kDdmFailed;
  WatermarkData record{};
  CWatermarkInfo info(manager);
  if (!info.GetWatermarkData(&record)) return kDdmFailed;
  // Replaces the record if the user collection already has this name.
  ddm.UserWatermarks()[name] = record;
  return kDdmOk;
}

int32_t DeleteWatermark(CDocEventDdm& ddm, const std::string& name) {
  if (ddm.UserWatermarks().erase(name) == 0) return kDdmNoWatermark;
  return kDdmOk;
}

std::string GetDdmTempFileName(CDocEventDdm& ddm) {
  if (ddm.TempFile().empty()) {
    WCHAR folder[MAX_PATH + 1] = {};
    // 0 is a failure and more than MAX_PATH means the folder did not fit. In both cases the stored
    // name stays empty, so the next call tries again.
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length > MAX_PATH) return {};
    WCHAR file[MAX_PATH + 1] = {};
    // With 0 as the number, the API picks an unused name and also creates the file, so the file
    // exists from here on and has to be deleted later.
    if (GetTempFileNameW(folder, u"ddm", 0, file) == 0) return {};
    ddm.TempFile() = file;
  }
  return qvplat::ToUtf8(ddm.TempFile());
}

bool LoadTrustMarkData(CDocEventDdm& ddm) {
  // Emptied first, so a failed read leaves no data from an earlier load.
  ddm.TrustMarkData().clear();
  CTmbInfo tmb(ddm.Manager());
  if (!tmb.Read(ddm.Printer(), ddm.Mode() == 1 ? CTmbInfo::kStorePrinterData : CTmbInfo::kStoreUser)) return false;
  ddm.TrustMarkData() = tmb.GetData();
  return true;
}

bool StoreTrustMarkData(CDocEventDdm& ddm) {
  // Empty data write nothing and leave the store as it is.
  if (ddm.TrustMarkData().empty()) return true;
  CTmbInfo tmb(ddm.Manager());
  tmb.SetData(ddm.TrustMarkData());
  return tmb.Write(ddm.Printer(), ddm.Mode() == 1 ? CTmbInfo::kStorePrinterData : CTmbInfo::kStoreUser);
}

}  // namespace Kzpf
