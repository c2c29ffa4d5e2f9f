// The printer data files of a printer's saved settings: the data folder
// rule every saver and loader follows, the file lists the set-up disk
// dialogs read, and the data kinds every driver kind shares (default and
// per-user devmode, printer data, font substitution table, the print
// server's and the driver's forms, the backup key).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "datafiles.h"
#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/text.h"
#include "win/devicecaps.h"
#include "windows.h"

using qvez::DataKind;
using qvez::Gather;
using qvez::ReadDword;
using qvez::Scatter;
using qvez::Text;
using qvez::WriteBinary;
using qvez::WriteDword;

namespace {

// Scatter cuts a long value into pieces of this size: 2000 bytes become pieces of 768, 768 and
// 464. Gather does not rely on the figure, since it joins pieces of whatever length until they
// make the stated size.
constexpr DWORD kChunkBytes = 768;
constexpr char kPrintersKey[] = "Printers\\DevModePerUser";

// A registry key closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // For an open call to fill. The object must still be empty then: a second open through it would
  // overwrite the first handle, and the destructor would close just the later one.
  HKEY* Out() { return &key_; }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

// True only for a REG_DWORD of exactly four bytes, so four bytes stored as REG_BINARY are refused.
// The query writes straight into *value, so its content is not to be relied on after a false
// return.
bool qvez::ReadDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

bool qvez::WriteBinary(HKEY key, const char* name, const BYTE* bytes, size_t size) {
  return RegSetValueExA(key, name, 0, REG_BINARY, bytes, static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

bool qvez::WriteDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

namespace {

// The chunks name1, name2, ... gathered until they make `size` bytes; one
// value `single` when given. False when a chunk is missing or the bytes do
// not come to the size.
}  // namespace

// For size 1000, name1 with 768 bytes and name2 with 232 end the loop. Numbering starts at 1, and
// chunks past the stated size are not looked at. After a false return *out may hold part of the
// data.
bool qvez::Gather(HKEY key, const char* chunkFormat, const char* single, DWORD size, std::vector<BYTE>* out) {
  out->clear();
  if (size == 0) return true;
  if (single) return qvez::ReadRegValue(key, single, out) && out->size() == size;
  for (int n = 1; out->size() < size; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, chunkFormat, n);
    std::vector<BYTE> chunk;
    // The test for overshoot means the total can only reach the size exactly, which is what ends
    // the loop. An empty chunk would bring it no nearer, so it counts as a failure.
    if (!qvez::ReadRegValue(key, name, &chunk) || chunk.empty() || out->size() + chunk.size() > size) return false;
    out->insert(out->end(), chunk.begin(), chunk.end());
  }
  return true;
}

// The counterpart of Gather. It does not store the total size: the caller writes that as a value
// of its own, and Gather needs it to know where to stop. Higher-numbered chunks left by a longer
// earlier value stay in the key, but Gather stops before them. A failure part way leaves the
// earlier chunks written.
bool qvez::Scatter(HKEY key, const char* chunkFormat, const char* single, const std::vector<BYTE>& bytes) {
  if (single) return WriteBinary(key, single, bytes.data(), bytes.size());
  for (size_t at = 0, n = 1; at < bytes.size(); at += kChunkBytes, ++n) {
    char name[64];
    std::snprintf(name, sizeof name, chunkFormat, static_cast<int>(n));
    if (!WriteBinary(key, name, bytes.data() + at, std::min<size_t>(kChunkBytes, bytes.size() - at))) return false;
  }
  return true;
}

namespace {

// For these kinds the printer data is one value, "PrinterData", instead of numbered chunks.
// SavePrinterData and LoadPrinterData must both decide by this test, or one would look for the
// data under names the other does not use.
bool SingleValueKind(int kind) { return kind == 0 || CKZEzInst::IsiDPFDriver(kind); }

// The per-user devmodes' key, made when missing.
bool OpenPerUserDevModes(HKEY* key) {
  return RegCreateKeyExA(HKEY_CURRENT_USER, kPrintersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) ==
         ERROR_SUCCESS;
}

}  // namespace

// Asks for the size first, then for the bytes. A value that shrinks between the two calls is cut
// to its new length by the last resize, and one that grows makes the second call fail. An empty
// value is a success with no bytes, so callers that need content test for that themselves.
bool qvez::ReadRegValue(HKEY key, const char* name, std::vector<BYTE>* bytes, DWORD* type) {
  DWORD t = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &t, nullptr, &size) != ERROR_SUCCESS) return false;
  bytes->assign(size, 0);
  if (size && RegQueryValueExA(key, name, nullptr, &t, bytes->data(), &size) != ERROR_SUCCESS) return false;
  bytes->resize(size);
  if (type) *type = t;
  return true;
}

// ---- The data folder rule ------------------------------------------------------------------------

std::string CKZEzInst::DataFilePath(const DataKind& kind, const char* folder) const {
  // A path that cannot be joined gives an empty string, which WriteDataFile and ReadDataFile treat
  // like a file that would not open.
  char path[MAX_PATH];
  return KZEz_PathCat(folder, kind.name, path) ? path : "";
}

// With a folder, the file goes there under the kind's name. With a null folder it becomes a
// temporary file whose path and size go into the current version-up record, so that ReadDataFile
// with a null folder finds it again. A kind whose record index is negative has no place in the
// record and fails without a message.
int CKZEzInst::WriteDataFile(const DataKind& kind, const char* folder, const void* bytes, size_t size) {
  std::string path;
  if (folder) {
    path = DataFilePath(kind, folder);
  } else {
    KZEzVersionUpRecord* record = KZEzCurrentRecord();
    if (!record || kind.record < 0) return 0;
    path = MakeTempFile();
    // Stored before the file is opened, so the record names the temporary file even if the write
    // below fails.
    if (!path.empty()) record->files[kind.record] = path;
  }
  HANDLE file = path.empty() ? nullptr : KZEz_OpenFile(path.c_str(), 1, 0);
  if (!file) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const bool written = size == 0 || KZEz_WriteFile(file, bytes, static_cast<unsigned long>(size));
  KZEz_CloseFile(file);
  if (!written) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // The size is noted only once the bytes are written. ReadDataFile goes by it, and
  // SetDataFilesInfo lists a kind only when it is not zero.
  fileSizes_[kind.slot] = static_cast<uint32_t>(size);
  if (!folder) KZEzCurrentRecord()->sizes[kind.slot] = static_cast<int32_t>(size);
  return 1;
}

// The number of bytes comes from fileSizes_ or from the record, not from the file itself, so that
// size must be set before a load. Size 0 means nothing was saved: the result is 1 with *none true,
// and the loaders then return success without touching the registry.
int CKZEzInst::ReadDataFile(const DataKind& kind, const char* folder, std::vector<BYTE>* bytes, bool* none) {
  *none = false;
  bytes->clear();
  std::string path;
  uint32_t size = fileSizes_[kind.slot];
  if (!folder) {
    const KZEzVersionUpRecord* record = KZEzCurrentRecord();
    if (!record || kind.record < 0) return 0;
    size = static_cast<uint32_t>(record->sizes[kind.slot]);
    path = record->files[kind.record];
  } else {
    path = DataFilePath(kind, folder);
  }
  // Tested before the file is opened, so a kind that was not saved needs no file on the disk.
  if (size == 0) {
    *none = true;
    return 1;
  }
  HANDLE file = path.empty() ? nullptr : KZEz_OpenFile(path.c_str(), 0, 0);
  if (!file) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  bytes->assign(size, 0);
  const bool read = KZEz_ReadFile(file, bytes->data(), size);
  KZEz_CloseFile(file);
  if (!read) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- File lists ------------------------------------------------------------------------------------

void CKZEzInst::SetDataFilesInfo() {
  // The lists are rebuilt from nothing at each call. Name and size are added together, so entry i
  // of one belongs to entry i of the other; a kind of size 0 is left out of both.
  auto& lists = qvez::Lists();
  lists.dataFiles.clear();
  lists.dataSizes.clear();
  // SPINFO, SPINFO_USER and FAXSENDLIST are saved but not in this list; the
  // set-up disk writer must add them itself, or
  // the disk's LoadProperties finds their sizes without their files.
  for (const DataKind* kind : {&qvez::kDevMode, &qvez::kNonDev, &qvez::kTmbInfo, &qvez::kPaperMargin,
                               &qvez::kDevModeUser, &qvez::kNonDevUser, &qvez::kTmbInfoUser, &qvez::kPaperMarginUser,
                               &qvez::kPrinterData, &qvez::kFont, &qvez::kPrivateEnv, &qvez::kFax, &qvez::kUserInfo,
                               &qvez::kUserInfo2, &qvez::kStamps, &qvez::kDefinePaper, &qvez::kSenderInfo,
                               &qvez::kFavorite, &qvez::kCustomForms, &qvez::kDriverSettings,
                               &qvez::kDriverSettingsUser, &qvez::kCommonCustomForms}) {
    if (!fileSizes_[kind->slot]) continue;
    lists.dataFiles.emplace_back(kind->name);
    lists.dataSizes.push_back(static_cast<unsigned>(ByteToKiro(fileSizes_[kind->slot])));
  }
}

void CKZEzInst::GetDataFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const {
  *names = &qvez::Lists().dataFiles;
  *sizes = &qvez::Lists().dataSizes;
}

// Unlike SetDataFilesInfo this appends without clearing, so calls for several users build one
// list, and a repeated call for the same index lists its files twice.
void CKZEzInst::SetUserFilesInfo(int index) {
  auto& lists = qvez::Lists();
  const char* patterns[] = {"USERSETTING_%02d", "DEVMODE_%02d", "PRINTERDATA_%02d", "FONT_%02d"};
  for (int i = 0; i < 4; ++i) {
    // Slots 28 to 31 run in the order of the patterns. For index 0 a size in slot 29 gives
    // "DEVMODE_01". Changing the order of either side would pair names with the wrong sizes.
    const uint32_t size = fileSizes_[28 + i];
    if (!size) continue;
    char name[32];
    std::snprintf(name, sizeof name, patterns[i], index + 1);
    lists.userFiles.emplace_back(name);
    lists.userSizes.push_back(static_cast<unsigned>(ByteToKiro(size)));
  }
}

void CKZEzInst::GetUserFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const {
  *names = &qvez::Lists().userFiles;
  *sizes = &qvez::Lists().userSizes;
}

void CKZEzInst::GetDriverFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const {
  *names = &qvez::Lists().driverFiles;
  *sizes = &qvez::Lists().driverSizes;
}

// Collects the names of the key's values, not their data. A key that cannot be opened leaves the
// list empty.
void CKZEzInst::EnumValues(HKEY root, const char* subkey, KZEzStringList& out) {
  out.clear();
  Key key;
  if (RegOpenKeyExA(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH] = {};
    // Set again on each pass, because the call replaces the buffer's size with the length of the
    // name it returned.
    DWORD length = MAX_PATH;
    if (RegEnumValueA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, length);
  }
}

// Fills bytes 2 to 17 only: two 16-bit words, then the 11 letters of the name and its terminator
// at 6. The block must hold at least 18 bytes, and whatever else is in it stays as the caller left
// it.
void CKZEzInst::MakeDefaultPrivateEnv(BYTE* block) const {
  const uint16_t all = 0xFFFF;
  // Models 1 to 8 and 12 give 0 and the rest give 1, so model 9 gives 1. LoadDefaultDevMode may
  // change modelNo_ when it converts a 9x devmode.
  const uint16_t kind = (modelNo_ >= 1 && modelNo_ <= 8) || modelNo_ == 12 ? 0 : 1;
  std::memcpy(block + 2, &all, 2);
  std::memcpy(block + 4, &kind, 2);
  std::memcpy(block + 6, "UnknownUser", sizeof "UnknownUser");
}

// ---- Devmodes ---------------------------------------------------------------------------------------

namespace {

// No versions, or one version on both sides: the data needs no conversion.
// Only the PLI kind's layouts are known to the converter; another kind's data
// between two driver versions fails.
bool SameVersions(const char* from, const char* to) {
  // A missing version on either side counts as the same, so a caller that knows no versions gets a
  // plain restore.
  return !from || !to || CKZEzInst::CompareFileVersion(from, to) == 0;
}

}  // namespace

// Size 0 and a printer without a stored devmode both pass, as there is nothing to disagree with.
// Otherwise the stored value must have exactly this many bytes.
int CKZEzInst::CheckDevmodeSize(const char* printer, unsigned long size) const {
  if (size == 0) return 1;
  Key key;
  if (!KZEz_OpenRegPrinter(printer, key.Out())) return 0;
  std::vector<BYTE> devmode;
  if (!qvez::ReadRegValue(key.get(), "Default DevMode", &devmode) || devmode.empty()) return 1;
  return devmode.size() == size;
}

int CKZEzInst::SaveDefaultDevMode(const char* printer, const char* folder) {
  Key key;
  if (!KZEz_OpenRegPrinter(printer, key.Out())) return 0;
  DWORD size = 0;
  // A missing or empty value is a success with nothing saved, and the kind's recorded size stays
  // as it was. Once a size has been reported, a failed read below is an error.
  if (RegQueryValueExA(key.get(), "Default DevMode", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
    return 1;
  std::vector<BYTE> devmode;
  if (!qvez::ReadRegValue(key.get(), "Default DevMode", &devmode)) return 0;
  return WriteDataFile(qvez::kDevMode, folder, devmode.data(), devmode.size());
}

int CKZEzInst::SaveDevModeUser(const char* printer, const char* folder) {
  Key key;
  // A user who never changed a printer's settings has no such key: nothing to save.
  const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, kPrintersKey, 0, KEY_ALL_ACCESS, key.Out());
  if (rc == ERROR_FILE_NOT_FOUND) return 1;
  if (rc != ERROR_SUCCESS) return 0;
  std::vector<BYTE> devmode;
  // The per-user values are named after the printer, and a user may have none for this one. Here a
  // failed read also counts as nothing to save, unlike in SaveDefaultDevMode.
  if (!qvez::ReadRegValue(key.get(), printer, &devmode) || devmode.empty()) return 1;
  return WriteDataFile(qvez::kDevModeUser, folder, devmode.data(), devmode.size());
}

namespace {

// The saved devmode made this machine's: its device name the printer's, and
// on the NT family its paper the number of its form among the printer's.
bool FitDevMode(const CKZEzInst& inst, const char* printer, std::vector<BYTE>* devmode, bool nt) {
  // A devmode too short to hold the device name, or the form name after it, is left alone from
  // that field on and still counts as fitted. The form name starts at byte 102, so the paper
  // number is looked up only from 166 bytes up.
  if (nt) {
    const std::u16string name = qvplat::FromAnsi(Text(printer));
    if (devmode->size() < offsetof(DEVMODEW, dmDeviceName) + 64) return true;
    char16_t device[32] = {};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), device);
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmDeviceName), device, sizeof device);
    if (devmode->size() < offsetof(DEVMODEW, dmFormName) + 64) return true;
    // One unit longer than the field, so a form name that fills its 32 units still ends in a zero
    // when GetPaperID reads it as a string.
    char16_t form[33] = {};
    std::memcpy(form, devmode->data() + offsetof(DEVMODEW, dmFormName), 64);
    short saved = 0;
    std::memcpy(&saved, devmode->data() + offsetof(DEVMODEW, dmPaperSize), sizeof saved);
    DWORD paper = static_cast<DWORD>(saved);
    // GetPaperID changes the number only when it finds the form. If the saved paper is 256 and the
    // form is now third in the printer's list, 3 is stored; if the form is not there, 256 goes
    // back unchanged.
    if (!inst.GetPaperID(name.c_str(), form, &paper)) return false;
    const short value = static_cast<short>(paper);
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmPaperSize), &value, sizeof value);
    return true;
  }
  if (devmode->size() < 32) return true;
  // The 9x device name is the first 32 bytes. At most 31 are copied into a zeroed array, so the
  // last stays the terminator.
  char device[32] = {};
  std::strncpy(device, Text(printer).c_str(), 31);
  std::memcpy(devmode->data(), device, sizeof device);
  return true;
}

// Whether the sizes a devmode's header states (its public part, then its
// private part) fit in its bytes, as the system's spooler reads them: a
// DEVMODEW on the NT kinds, a DEVMODEA on 9x.
bool WholeDevMode(const std::vector<BYTE>& devmode, bool nt) {
  // The private part's size follows dmSize directly, so four bytes from this offset must be there
  // to be read. A stated 220 and 1000 need a devmode of at least 1220 bytes; further bytes after
  // that are allowed. The sum is made in size_t so that two 16-bit sizes cannot wrap.
  const size_t at = nt ? offsetof(DEVMODEW, dmSize) : offsetof(DEVMODEA, dmSize);
  if (devmode.size() < at + 4) return false;
  uint16_t size = 0, extra = 0;
  std::memcpy(&size, devmode.data() + at, 2);
  std::memcpy(&extra, devmode.data() + at + 2, 2);
  return size_t{size} + extra <= devmode.size();
}

}  // namespace

int CKZEzInst::LoadDefaultDevMode(const char* printer, const char* folder, const char* fromVersion,
                                  const char* toVersion) {
  std::vector<BYTE> devmode;
  bool none = false;
  if (!ReadDataFile(qvez::kDevMode, folder, &devmode, &none)) return 0;
  if (none) return 1;
  // Kinds 2 and 3 have the wide DEVMODEW layout. The choice decides both which conversion runs and
  // where the checks look for the header's fields.
  const bool nt = osKind_ == 2 || osKind_ == 3;
  // Two versions and a PLI driver go through the converter, even when the versions are equal.
  // Otherwise the bytes are kept, checked and fitted to the printer, and two differing versions
  // are refused.
  if (fromVersion && toVersion && IsPLIDriver(drvKind_)) {
    qvez::CDevModeConverter converter;
    const BYTE* out = nt ? converter.ConvertDevModeNT(printer, devmode, fromVersion, toVersion)
                         : converter.ConvertDevMode95(printer, devmode, fromVersion, toVersion);
    if (!out) return 0;
    devmode.assign(out, out + converter.GetSize());
    // The converted 9x devmode holds the model number at bytes 158 and 159, low byte first: 0x0C,
    // 0x00 makes 12. It is kept for later use, as in MakeDefaultPrivateEnv.
    if (!nt) modelNo_ = static_cast<int16_t>(devmode[158] | (devmode[159] << 8));
  } else {
    if (!SameVersions(fromVersion, toVersion)) return 0;
    // Checked before FitDevMode and before the registry is touched, so a devmode cut short is not
    // stored over the printer's present one.
    if (!WholeDevMode(devmode, nt)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
    if (!FitDevMode(*this, printer, &devmode, nt)) return 0;
  }
  Key key;
  if (!KZEz_OpenRegPrinter(printer, key.Out())) return 0;
  if (!WriteBinary(key.get(), "Default DevMode", devmode.data(), devmode.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// Follows the same steps as LoadDefaultDevMode, but with the NT layout whatever osKind_ says. The
// result goes under the current user's key as a value named after the printer, so it affects that
// user alone.
int CKZEzInst::LoadDevModeUser(const char* printer, const char* folder, const char* fromVersion,
                               const char* toVersion) {
  std::vector<BYTE> devmode;
  bool none = false;
  if (!ReadDataFile(qvez::kDevModeUser, folder, &devmode, &none)) return 0;
  if (none) return 1;
  if (fromVersion && toVersion && IsPLIDriver(drvKind_)) {
    qvez::CDevModeConverter converter;
    const BYTE* out = converter.ConvertDevModeNT(printer, devmode, fromVersion, toVersion);
    if (!out) return 0;
    devmode.assign(out, out + converter.GetSize());
  } else {
    if (!SameVersions(fromVersion, toVersion)) return 0;
    if (!WholeDevMode(devmode, true)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
    if (!FitDevMode(*this, printer, &devmode, true)) return 0;
  }
  Key key;
  if (!OpenPerUserDevModes(key.Out())) return 0;
  if (!WriteBinary(key.get(), printer, devmode.data(), devmode.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- Printer data and the font substitution table ------------------------------------------------------

int CKZEzInst::SavePrinterData(const char* printer, const char* folder) {
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) return 0;
  DWORD size = 0;
  // Without PrinterDataSize the length of the data is unknown, and this counts as nothing saved.
  // Once it is there, the bytes must add up to it or the save fails.
  if (!ReadDword(key.get(), "PrinterDataSize", &size)) return 1;
  std::vector<BYTE> data;
  if (!Gather(key.get(), "PrinterData%d", SingleValueKind(drvKind_) ? "PrinterData" : nullptr, size, &data)) return 0;
  if (size == 0) {
    // An empty file, and no file to restore.
    const int ok = WriteDataFile(qvez::kPrinterData, folder, nullptr, 0);
    // WriteDataFile sets the size only on success. Setting it here as well clears a size from an
    // earlier save even when writing the empty file failed.
    fileSizes_[qvez::kPrinterData.slot] = 0;
    return ok;
  }
  return WriteDataFile(qvez::kPrinterData, folder, data.data(), data.size());
}

// The order matters: the data is converted first, then written with its size, then the stored
// devmodes are patched, and last the paper sizes held in the data are added as forms. A failure in
// a later step leaves the earlier ones done.
int CKZEzInst::LoadPrinterData(const char* printer, const char* folder, const char* fromVersion,
                               const char* toVersion) {
  std::vector<BYTE> data;
  bool none = false;
  if (!ReadDataFile(qvez::kPrinterData, folder, &data, &none)) return 0;
  if (none) return 1;
  // Declared outside the conversion because the same object patches the devmodes further down,
  // after it has converted the data.
  qvez::CDevModeConverter converter;
  const bool convert = fromVersion && toVersion && IsPLIDriver(drvKind_);
  if (convert) {
    const BYTE* out = converter.ConvertPrinterData(printer, data, fromVersion);
    if (!out) return 0;
    // Converted printer data has a fixed length of 252 bytes, so that is also what PrinterDataSize
    // becomes below.
    data.assign(out, out + 252);
  }
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // The size is written after the data, and not at all when the data fails, so a new size is not
  // announced for bytes that were not stored.
  if (!Scatter(key.get(), "PrinterData%d", SingleValueKind(drvKind_) ? "PrinterData" : nullptr, data) ||
      !WriteDword(key.get(), "PrinterDataSize", static_cast<DWORD>(data.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // The user's devmode is patched on kind 3 only, the default one on whichever kind was converted.
  if (convert && (!converter.PatchDefaultDevMode(printer, fromVersion) ||
                  (osKind_ == 3 && !converter.PatchUserDevMode(printer, fromVersion))))
    return 0;
  const bool nt = osKind_ == 2 || osKind_ == 3;
  // PLI data brings its forms only when it was not converted; QTL2 data brings them either way.
  // Both need an NT kind.
  if (nt && ((IsPLIDriver(drvKind_) && !(fromVersion && toVersion)) || IsQTL2Driver(drvKind_)))
    return LoadDefinePaper_NT(printer, data);
  return 1;
}

// PLI drivers keep the table in one value, "TTFontSubTable", with its own size value; the others
// use numbered chunks and "FontSubTableSize". LoadFontSubTable_NT must choose the same names.
int CKZEzInst::SaveFontSubTable_NT(const char* printer, const char* folder) {
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) return 0;
  const bool pli = IsPLIDriver(drvKind_);
  DWORD size = 0;
  // No size or size 0 means the driver has no table to save, which is a success.
  if (!ReadDword(key.get(), pli ? "TTFontSubTableSize" : "FontSubTableSize", &size) || size == 0) return 1;
  std::vector<BYTE> table;
  if (!Gather(key.get(), "FontSubTable%d", pli ? "TTFontSubTable" : nullptr, size, &table)) return 0;
  return WriteDataFile(qvez::kFont, folder, table.data(), table.size());
}

int CKZEzInst::LoadFontSubTable_NT(const char* printer, const char* folder) {
  std::vector<BYTE> table;
  bool none = false;
  if (!ReadDataFile(qvez::kFont, folder, &table, &none)) return 0;
  if (none) return 1;
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const bool pli = IsPLIDriver(drvKind_);
  if (!Scatter(key.get(), "FontSubTable%d", pli ? "TTFontSubTable" : nullptr, table) ||
      !WriteDword(key.get(), pli ? "TTFontSubTableSize" : "FontSubTableSize", static_cast<DWORD>(table.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// On 9x the table is one value for every driver kind. Its length must equal the stated size,
// otherwise the save fails instead of storing a table that contradicts it.
int CKZEzInst::SaveFontSubTable_95(const char* printer, const char* folder) {
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) return 0;
  DWORD size = 0;
  if (!ReadDword(key.get(), "FontSubTableSize", &size) || size == 0) return 1;
  std::vector<BYTE> table;
  if (!qvez::ReadRegValue(key.get(), "FontSubTable", &table) || table.size() != size) return 0;
  return WriteDataFile(qvez::kFont, folder, table.data(), table.size());
}

int CKZEzInst::LoadFontSubTable_95(const char* printer, const char* folder) {
  std::vector<BYTE> table;
  bool none = false;
  if (!ReadDataFile(qvez::kFont, folder, &table, &none)) return 0;
  if (none) return 1;
  Key key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out()) ||
      !WriteBinary(key.get(), "FontSubTable", table.data(), table.size()) ||
      !WriteDword(key.get(), "FontSubTableSize", static_cast<DWORD>(table.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- Forms -------------------------------------------------------------------------------------------

namespace {

#pragma pack(push, 1)
// This is the layout of the custom forms file, one record after another: three 4-byte numbers and
// a 32-byte name make 44. SaveCommonCustomForms and LoadCommonCustomForms both step by it, so a
// change here makes files already saved unreadable.
struct FormRecord {
  uint32_t flags, width, height;
  char name[32];
};
#pragma pack(pop)
static_assert(sizeof(FormRecord) == 44);

class Printer {
 public:
  // A null name opens the print server itself, which needs a server access right instead of a
  // printer one. The constructor cannot report failure, so users must test get() for null.
  explicit Printer(const char* name) {
    PRINTER_DEFAULTSA access{nullptr, nullptr, name ? PRINTER_ALL_ACCESS : SERVER_ACCESS_ADMINISTER};
    if (!OpenPrinterA(const_cast<char*>(name), &handle_, &access)) handle_ = nullptr;
  }
  ~Printer() {
    if (handle_) ClosePrinter(handle_);
  }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// Adds a form, or replaces one of that name.
bool PutForm(HANDLE printer, DWORD flags, const char* name, DWORD width, DWORD height) {
  // A form that exists already makes AddFormA fail with ERROR_FILE_EXISTS, which is let through so
  // that SetFormA can give it the new size. Sizes are in thousandths of a millimetre, so A4 is
  // 210000 by 297000, and the printable area is the whole sheet.
  FORM_INFO_1A form{};
  form.Flags = flags;
  form.pName = const_cast<char*>(name);
  form.Size = {static_cast<LONG>(width), static_cast<LONG>(height)};
  form.ImageableArea = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (!AddFormA(printer, 1, reinterpret_cast<BYTE*>(&form)) && GetLastError() != ERROR_FILE_EXISTS) return false;
  return SetFormA(printer, const_cast<char*>(name), 1, reinterpret_cast<BYTE*>(&form)) != FALSE;
}

// The first call has no buffer and serves only to learn how many bytes are needed. The strings the
// entries point to lie in the same buffer, so it must outlive every use of them. An empty list
// counts as failure.
template <typename Info, typename Enum>
bool ListForms(HANDLE printer, Enum&& call, std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  call(printer, 1, nullptr, 0, &needed, count);
  if (needed == 0) return false;
  buffer->assign(needed, 0);
  return call(printer, 1, buffer->data(), needed, &needed, count) && *count > 0;
}

}  // namespace

int CKZEzInst::LoadDefinePaper_NT(const char* printer, const std::vector<BYTE>& data) {
  const bool pli = IsPLIDriver(drvKind_);
  if (!pli && !IsQTL2Driver(drvKind_)) return 1;
  DWORD widths[5] = {}, heights[5] = {};
  // Five widths are followed directly by five heights. PLI items take 2 bytes, so widths fill 228
  // to 237 and heights 238 to 247, and the data must have 248 bytes. QTL2 items take 4, so kinds
  // up to 15 need 1196 bytes and later ones 1192.
  const size_t widthAt = pli ? 228 : drvKind_ <= 15 ? 1156 : 1152;
  const size_t heightAt = pli ? 238 : drvKind_ <= 15 ? 1176 : 1172;
  const size_t item = pli ? 2 : 4;
  // A block the data does not hold whole names no forms.
  if (data.size() < heightAt + 5 * item) return 1;
  for (int i = 0; i < 5; ++i) {
    if (pli) {
      uint16_t w = 0, h = 0;
      std::memcpy(&w, data.data() + widthAt + 2 * i, 2);
      std::memcpy(&h, data.data() + heightAt + 2 * i, 2);
      // PLI sizes are scaled by 1000 to the unit PutForm takes, so 210 becomes 210000. The largest
      // 16-bit value gives 65535000, which still fits. The QTL2 sizes are passed on as they stand.
      widths[i] = w * 1000u;
      heights[i] = h * 1000u;
    } else {
      std::memcpy(&widths[i], data.data() + widthAt + 4 * i, 4);
      std::memcpy(&heights[i], data.data() + heightAt + 4 * i, 4);
    }
  }
  Printer handle(printer);
  if (!handle.get()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (int i = 0; i < 5; ++i) {
    // An unused slot is passed over without renumbering the others: with slots 1 and 3 filled, the
    // names carry 1 and 3.
    if (!widths[i] || !heights[i]) continue;
    char name[64];
    std::snprintf(name, sizeof name, GetFormName(), i + 1);
    if (!PutForm(handle.get(), 0, name, widths[i], heights[i])) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  return 1;
}

// The paper number is the form's place in the printer's list, counted from 1. A form that is not
// found is still a success with *paper untouched, so the caller must put a usable number there
// first. Only a failed open or listing returns 0.
int CKZEzInst::GetPaperID(const char16_t* printer, const char16_t* form, DWORD* paper) const {
  std::u16string wanted = form ? form : u"";
  if (IsQTL2Driver(drvKind_) && wanted.find(u"Custom Size ") != std::u16string::npos) {
    // The prefix is 12 characters long, so "Custom Size 3" leaves "3", and the name is built anew
    // from GetFormName with that number, as LoadDefinePaper_NT names its forms. It is cut to 32
    // characters, the length of a devmode's form name.
    const std::string digits = qvplat::ToAnsi(wanted.size() > 12 ? wanted.substr(12) : std::u16string());
    char name[64];
    std::snprintf(name, sizeof name, GetFormName(), std::atoi(digits.c_str()));
    wanted = qvplat::FromAnsi(name).substr(0, 32);
  }
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(reinterpret_cast<const WCHAR*>(printer)), &handle, &access)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  std::vector<BYTE> buffer;
  DWORD count = 0;
  const bool listed = ListForms<FORM_INFO_1W>(handle, EnumFormsW, &buffer, &count);
  ClosePrinter(handle);
  if (!listed) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (forms[i].pName && std::u16string(reinterpret_cast<const char16_t*>(forms[i].pName)) == wanted) {
      *paper = i + 1;
      return 1;
    }
  // No form of that name here: the devmode keeps the paper it was saved with.
  return 1;
}

// Compares with the numbers 1 to 20 without regard to case. A null name matches nothing.
int CKZEzInst::IsPrinterCustomForms(const char* form) {
  // "User-defined %d" in code page 932.
  static const char kPattern[] = "\x83\x86\x81\x5B\x83\x55\x81\x5B\x92\xE8\x8B\x60%d";
  for (int n = 1; n <= 20; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, kPattern, n);
    if (form && lstrcmpiA(form, name) == 0) return 1;
  }
  return 0;
}

// The driver's paper numbers serve as places in the print server's form list, counted from 1 as in
// GetPaperID. A driver that reports no papers has nothing to save, which is a success.
int CKZEzInst::SaveCommonCustomForms(const char* printer, const char* folder) {
  const std::string device = Text(printer);
  const int papers = DeviceCapabilitiesA(device.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  if (papers <= 0) return 1;
  std::vector<WORD> numbers(static_cast<size_t>(papers));
  if (DeviceCapabilitiesA(device.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPSTR>(numbers.data()), nullptr) <= 0)
    return 1;
  Printer server(nullptr);
  if (!server.get()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  std::vector<BYTE> buffer;
  DWORD count = 0;
  ListForms<FORM_INFO_1A>(server.get(), EnumFormsA, &buffer, &count);
  const auto* forms = reinterpret_cast<const FORM_INFO_1A*>(buffer.data());
  std::vector<BYTE> file;
  int seen256 = 0;
  for (WORD n : numbers) {
    // The first two entries numbered 256 are passed over; a third would be looked up like an
    // ordinary form number.
    if (n == 256 && ++seen256 <= 2) continue;
    // Numbers outside the server's list name no form there: with 120 forms, 121 is skipped. If the
    // list came back empty, count is 0 and no number passes, which is why the result of ListForms
    // need not be tested.
    if (n == 0 || n > count) continue;
    const FORM_INFO_1A& form = forms[n - 1];
    // Built-in forms are left out. A form the printer brought is taken only when its name is one
    // of the numbered user-defined ones.
    if (form.Flags != FORM_USER && !(form.Flags == FORM_PRINTER && IsPrinterCustomForms(form.pName))) continue;
    FormRecord record{};
    record.flags = form.Flags;
    record.width = static_cast<uint32_t>(form.Size.cx);
    record.height = static_cast<uint32_t>(form.Size.cy);
    // The record starts zeroed and at most 31 bytes are copied, so the name stays terminated; a
    // longer one is cut.
    std::strncpy(record.name, form.pName ? form.pName : "", 31);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
    file.insert(file.end(), bytes, bytes + sizeof record);
  }
  if (file.empty()) {
    // No form of the user's: no file, and nothing to restore.
    fileSizes_[qvez::kCommonCustomForms.slot] = 0;
    const std::string path = DataFilePath(qvez::kCommonCustomForms, folder);
    // Removes a file left by an earlier save into the same folder, so that it does not outlast the
    // forms it described.
    if (!path.empty()) KZEz_RmFile(path.c_str());
    return 1;
  }
  return WriteDataFile(qvez::kCommonCustomForms, folder, file.data(), file.size());
}

int CKZEzInst::LoadCommonCustomForms(const char* printer, const char* folder) {
  Printer handle(printer);
  if (!handle.get()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  std::vector<BYTE> file;
  bool none = false;
  // Both the size and the file are tested before the read, so a missing file means nothing to
  // restore instead of an error with a message.
  if (fileSizes_[qvez::kCommonCustomForms.slot] == 0 ||
      !KZEz_IsExistFile(DataFilePath(qvez::kCommonCustomForms, folder).c_str()))
    return 1;
  if (!ReadDataFile(qvez::kCommonCustomForms, folder, &file, &none)) return 0;
  // Only whole records are read: a file of 100 bytes gives two forms, and the last 12 bytes are
  // ignored.
  for (size_t at = 0; at + sizeof(FormRecord) <= file.size(); at += sizeof(FormRecord)) {
    FormRecord record;
    std::memcpy(&record, file.data() + at, sizeof record);
    // The name comes from a file, so its end is set here before it is used as a string.
    record.name[31] = '\0';
    if (!record.width || !record.height) continue;
    if (!PutForm(handle.get(), record.flags, record.name, record.width, record.height)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  return 1;
}

// ---- The backup key ------------------------------------------------------------------------------------

size_t CKZEzInst::BackupKeyOffset() const {
  const char* version = DriverVersionText(drvKind_);
  // The key's place in the devmode depends on the driver's version. No version text, or one below
  // 80.00, gives 934; from 80.00 up to but not including 80.03 it is 1070, so 80.02 gives 1070;
  // from 80.03 on it is 523. GetBackupKey and SetBackupKey share this rule so that they meet at
  // the same two bytes.
  if (!version[0] || CompareFileVersion(version, "80.00") < 0) return 934;
  if (CompareFileVersion(version, "80.03") < 0) return 1070;
  return 523;
}

int CKZEzInst::GetBackupKey(const char* printer, WORD* value) const {
  Key key;
  if (!KZEz_OpenRegPrinter(printer, key.Out())) return 0;
  std::vector<BYTE> devmode;
  // A printer without a devmode returns 1 and leaves *value alone, so the caller must set it
  // beforehand. A devmode too short for the offset returns 0.
  if (!qvez::ReadRegValue(key.get(), "Default DevMode", &devmode)) return 1;
  if (devmode.empty()) return 1;
  const size_t at = BackupKeyOffset();
  if (devmode.size() < at + 2) return 0;
  std::memcpy(value, devmode.data() + at, 2);
  return 1;
}

int CKZEzInst::SetBackupKey(const char* printer, WORD value) const {
  Key key;
  if (!KZEz_OpenRegPrinter(printer, key.Out())) return 0;
  std::vector<BYTE> devmode;
  // The whole devmode is read, two bytes in it are replaced, and the whole is written back, since
  // a registry value cannot be changed in part. With no devmode there is nothing to mark, and that
  // is a success.
  if (!qvez::ReadRegValue(key.get(), "Default DevMode", &devmode) || devmode.empty()) return 1;
  const size_t at = BackupKeyOffset();
  if (devmode.size() < at + 2) return 0;
  std::memcpy(devmode.data() + at, &value, 2);
  if (!WriteBinary(key.get(), "Default DevMode", devmode.data(), devmode.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}
