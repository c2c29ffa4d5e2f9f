// The KOVA family's own data files: device options, special-paper and
// thumbnail data in 768-byte chunks, their per-user copies, paper margins,
// stamps, the favourite index, the user-defined paper forms, the fax send
// list and sender data, and the three files of one favourite.
//
// Records are read back in the sizes of the system that saved them (the
// disk's INI names it), and a file that is not a whole number of records
// is refused: a shorter or longer record would shift every later one.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles.h"
#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

using qvez::DataKind;
using qvez::Text;

namespace {

// Owns one registry handle and closes it when the scope ends, so the many early returns below need
// no cleanup of their own. A failed open leaves the handle null, and the destructor then does
// nothing.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would hold the same handle and close it a second time, so copying is ruled out.
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Gives an open call the place to store its handle. A handle already held is overwritten without
  // being closed, so use each object for one open.
  HKEY* Out() { return &key_; }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// With create set, a missing key is made, parents included; without it, a missing key makes the
// call fail, which the save methods take as nothing to carry. Both ways ask for full access, so
// even a save needs an account that may write to the key.
bool OpenSub(HKEY parent, const char* sub, bool create, RegKey* out) {
  if (create)
    return RegCreateKeyExA(parent, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out->Out(), nullptr) == ERROR_SUCCESS;
  return RegOpenKeyExA(parent, sub, 0, KEY_ALL_ACCESS, out->Out()) == ERROR_SUCCESS;
}

// The value names of a key's subkey, in the registry's order.
KZEzStringList ValueNames(HKEY key, const char* sub) {
  KZEzStringList names;
  CKZEzInst::EnumValues(key, sub, names);
  return names;
}

// The records of a data file, from `first` on, written back as values of the
// subkey `sub` (made when missing): each record's value is its bytes after
// `nameBytes` of name, its value name what `nameOf` makes of the record and
// its number (1 on). False on the first failure.
template <class NameOf>
bool WriteRecords(HKEY key, const char* sub, const std::vector<BYTE>& file, size_t first, size_t record,
                  size_t nameBytes, NameOf nameOf) {
  RegKey values;
  // The null test matters to LoadPaperMarginUserKOVA, which passes its key on without testing it.
  if (!key || !OpenSub(key, sub, true, &values)) return false;
  // The loop trusts that the bytes after the start are a whole number of records; otherwise the
  // last step would read past the end of the file, so callers check this first. For stamps with a
  // start of 5 and records of 348 bytes, a file of 701 bytes gives records at 5 and 353.
  for (size_t at = first, n = 1; at < file.size(); at += record, ++n) {
    const std::string name = nameOf(file.data() + at, n);
    if (!qvez::WriteBinary(values.get(), name.c_str(), file.data() + at + nameBytes, record - nameBytes)) return false;
  }
  return true;
}

// A join that fails gives an empty string, which the named-file functions below test before they
// open anything.
std::string KvJoin(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

}  // namespace

// ---- Record sizes ------------------------------------------------------------------------------------

size_t CKZEzInst::MarginRecordBytes() const { return SourceIsNt() ? 20 : 18; }
size_t CKZEzInst::SenderRecordBytes() const { return SourceIsNt() ? 706 : 353; }
// The size depends on both the driver kind and the system that saved the data. Kind 30 has 832
// bytes from NT but 162 from Windows 9x, where kind 24 alone has the larger 425. Kind 36 lies
// outside the big group and has 308 from NT.
size_t CKZEzInst::StampDataBytes() const {
  const bool big = drvKind_ == 24 || (drvKind_ >= 26 && drvKind_ <= 35) || drvKind_ == 37;
  if (SourceIsNt()) return big ? 832 : 308;
  return drvKind_ == 24 ? 425 : 162;
}
// The count fixes the length of the form file at 8 bytes a form: 40, 80 or 160 bytes. Saving and
// loading both take it from the current driver kind, so a file saved with 5 forms is too short for
// a driver that has 10.
int CKZEzInst::DefinePaperForms() const {
  if (IsDefinePaperG2(drvKind_)) return 10;
  if (IsDefinePaperG3(drvKind_)) return 20;
  return 5;
}
// A negative source kind means none was recorded, and the running system's kind stands in. All the
// record sizes above hang on this answer, so the source kind has to be set before a file from
// another system is loaded.
bool CKZEzInst::SourceIsNt() const {
  const int os = sourceOsKind_ >= 0 ? sourceOsKind_ : osKind_;
  return KZEz_IsNtKind(os);
}

// Drivers for which IsNotPFDriver holds keep stamps and margins in one machine-wide key, so the
// printer name plays no part and their printers share the data. The others have a key for each
// printer. The handle is cleared first so that callers can test it as well as the result.
int CKZEzInst::OpenStampMarginKey(const char* printer, HKEY* key) const {
  *key = nullptr;
  if (IsNotPFDriver(drvKind_)) return KZEz_OpenRegKZDriver(HKEY_LOCAL_MACHINE, "Quorvel Printer Driver", key);
  return KZEz_OpenRegPrnID(printer, key);
}

// ---- Chunk kinds ----------------------------------------------------------------------------------------

int CKZEzInst::SaveChunks(const char* printer, const char* folder, const DataKind& kind, const char* chunk,
                          const char* sizeName) {
  RegKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out())) return 0;
  DWORD size = 0;
  // A missing size value means the printer has no data of this kind, which counts as success and
  // writes no file. Failing to open the driver data key above is an error instead.
  if (!qvez::ReadDword(key.get(), sizeName, &size)) return 1;
  std::vector<BYTE> data;
  if (!qvez::Gather(key.get(), chunk, nullptr, size, &data)) return 0;
  const int ok = WriteDataFile(kind, folder, data.data(), data.size());
  // A recorded size of zero leaves the slot at 0 whatever WriteDataFile put there.
  if (size == 0) fileSizes_[kind.slot] = 0;
  return ok;
}

// Reverses SaveChunks. An absent file is reported through the none flag and is a success. The size
// value is written last, after all the chunks, because saving reads it first to learn how many
// bytes to gather.
int CKZEzInst::LoadChunks(const char* printer, const char* folder, const DataKind& kind, const char* chunk,
                          const char* sizeName) {
  std::vector<BYTE> data;
  bool none = false;
  if (!ReadDataFile(kind, folder, &data, &none)) return 0;
  if (none) return 1;
  RegKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, key.Out()) || !qvez::Scatter(key.get(), chunk, nullptr, data) ||
      !qvez::WriteDword(key.get(), sizeName, static_cast<DWORD>(data.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// Each save and load pair here must use the same data kind, chunk pattern and size name. If one
// side changed alone, a load would write values that the next save does not look for.
int CKZEzInst::SaveNonDevKOVA(const char* p, const char* f) { return SaveChunks(p, f, qvez::kNonDev, "N_Dev%d", "N_DevSize"); }
int CKZEzInst::LoadNonDevKOVA(const char* p, const char* f) { return LoadChunks(p, f, qvez::kNonDev, "N_Dev%d", "N_DevSize"); }
int CKZEzInst::SaveSPInfoKOVA(const char* p, const char* f) { return SaveChunks(p, f, qvez::kSpInfo, "SPInfo%d", "SPInfoSize"); }
int CKZEzInst::LoadSPInfoKOVA(const char* p, const char* f) { return LoadChunks(p, f, qvez::kSpInfo, "SPInfo%d", "SPInfoSize"); }
int CKZEzInst::SaveTMBInfoKOVA(const char* p, const char* f) {
  return SaveChunks(p, f, qvez::kTmbInfo, "TMBInfo%d", "TMBInfoSize");
}
int CKZEzInst::LoadTMBInfoKOVA(const char* p, const char* f) {
  return LoadChunks(p, f, qvez::kTmbInfo, "TMBInfo%d", "TMBInfoSize");
}
int CKZEzInst::SavePaperMarginKOVA(const char* p, const char* f) {
  return SaveChunks(p, f, qvez::kPaperMargin, "PaperMarginArray%d", "PaperMarginArraySize");
}
int CKZEzInst::LoadPaperMarginKOVA(const char* p, const char* f) {
  return LoadChunks(p, f, qvez::kPaperMargin, "PaperMarginArray%d", "PaperMarginArraySize");
}
int CKZEzInst::SaveFaxSendListKOVA(const char* p, const char* f) {
  return SaveChunks(p, f, qvez::kFaxSendList, "FaxSendList%d", "FaxSendListSize");
}
int CKZEzInst::LoadFaxSendListKOVA(const char* p, const char* f) {
  return LoadChunks(p, f, qvez::kFaxSendList, "FaxSendList%d", "FaxSendListSize");
}

// ---- Per-user kinds ---------------------------------------------------------------------------------------

int CKZEzInst::SaveUserValue(const char* printer, const char* folder, const DataKind& kind, const char* value,
                             const char* sizeName) {
  RegKey key;
  // Unlike SaveChunks, a printer without this key is no error: there are no per-user settings to
  // carry.
  if (!KZEz_OpenRegPrnID(printer, key.Out()) || !key) return 1;
  DWORD size = 0;
  if (!qvez::ReadDword(key.get(), sizeName, &size)) return 1;
  std::vector<BYTE> data;
  // The recorded size is an upper limit. With a size of 100, a value of 120 bytes is refused,
  // while one of 80 passes and is written as 80 bytes.
  if (!qvez::ReadRegValue(key.get(), value, &data) || data.size() > size) return 0;
  return WriteDataFile(kind, folder, data.data(), data.size());
}

// The size value is taken from the bytes read from the file, so the two values written here agree
// and a later SaveUserValue accepts them.
int CKZEzInst::LoadUserValue(const char* printer, const char* folder, const DataKind& kind, const char* value,
                             const char* sizeName) {
  std::vector<BYTE> data;
  bool none = false;
  if (!ReadDataFile(kind, folder, &data, &none)) return 0;
  if (none) return 1;
  RegKey key;
  if (!KZEz_OpenRegPrnID(printer, key.Out()) || !key || !qvez::WriteBinary(key.get(), value, data.data(), data.size()) ||
      !qvez::WriteDword(key.get(), sizeName, static_cast<DWORD>(data.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// The per-user kinds hold their data in one value without a chunk number. They share size names
// such as N_DevSize with the chunked kinds, but under the printer's ID key and not its driver data
// key, so the two do not collide.
int CKZEzInst::SaveNonDevUserKOVA(const char* p, const char* f) {
  return SaveUserValue(p, f, qvez::kNonDevUser, "N_Dev", "N_DevSize");
}
int CKZEzInst::LoadNonDevUserKOVA(const char* p, const char* f) {
  return LoadUserValue(p, f, qvez::kNonDevUser, "N_Dev", "N_DevSize");
}
int CKZEzInst::SaveSPInfoUserKOVA(const char* p, const char* f) {
  return SaveUserValue(p, f, qvez::kSpInfoUser, "SPInfo", "SPInfoSize");
}
int CKZEzInst::LoadSPInfoUserKOVA(const char* p, const char* f) {
  return LoadUserValue(p, f, qvez::kSpInfoUser, "SPInfo", "SPInfoSize");
}
int CKZEzInst::SaveTMBInfoUserKOVA(const char* p, const char* f) {
  return SaveUserValue(p, f, qvez::kTmbInfoUser, "TMBInfo", "TMBInfoSize");
}
int CKZEzInst::LoadTMBInfoUserKOVA(const char* p, const char* f) {
  return LoadUserValue(p, f, qvez::kTmbInfoUser, "TMBInfo", "TMBInfoSize");
}

// ---- Records of a subkey (margins, senders) ----------------------------------------------------------------

int CKZEzInst::SaveRecords(HKEY key, const char* sub, const char* folder, const DataKind& kind, size_t record) {
  std::vector<BYTE> file;
  const KZEzStringList names = ValueNames(key, sub);
  RegKey records;
  // No subkey means no records, which is a success without a file. The callers have already
  // removed the old file and cleared its size.
  if (!OpenSub(key, sub, false, &records)) return 1;
  for (const std::string& name : names) {
    std::vector<BYTE> value;
    // A record of another size would shift every later one.
    if (!qvez::ReadRegValue(records.get(), name.c_str(), &value) || value.size() != record) return 0;
    // Just the value's bytes go into the file, not its name, so loading has to make the names anew
    // from the record or its position.
    file.insert(file.end(), value.begin(), value.end());
  }
  if (file.empty()) return 1;
  return WriteDataFile(kind, folder, file.data(), file.size());
}

int CKZEzInst::SavePaperMarginUserKOVA(const char* printer, const char* folder) {
  // The old file and its size go before anything is looked up, because several later paths return
  // success without writing. Otherwise an earlier save's margins would pass for this printer's.
  if (folder) KZEz_RmFile(DataFilePath(qvez::kPaperMarginUser, folder).c_str());
  fileSizes_[qvez::kPaperMarginUser.slot] = 0;
  RegKey key;
  if (!OpenStampMarginKey(printer, key.Out()) || !key) return 1;
  return SaveRecords(key.get(), "Paper Margin", folder, qvez::kPaperMarginUser, MarginRecordBytes());
}

int CKZEzInst::LoadPaperMarginUserKOVA(const char* printer, const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kPaperMarginUser, folder, &file, &none)) return 0;
  if (none) return 1;
  const size_t record = MarginRecordBytes();
  RegKey key;
  // Each margin is named after its paper, the record's first word.
  auto paperOf = [](const BYTE* at, size_t) {
    uint16_t paper = 0;
    // Copying the two bytes avoids a misaligned read, since a record can start at any offset. The
    // low byte comes first, so bytes 09 00 give the value name 9. The word also stays in the
    // stored value, as the call below passes 0 name bytes.
    std::memcpy(&paper, at, 2);
    return std::to_string(paper);
  };
  // The length is tested before the key is opened, so a file with a broken record leaves the
  // registry untouched. From NT a file of 60 bytes is three records of 20; one of 50 is refused.
  if (file.size() % record != 0 || !OpenStampMarginKey(printer, key.Out()) ||
      !WriteRecords(key.get(), "Paper Margin", file, 0, record, 0, paperOf)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// Senders belong to the current user, not to a printer, so no printer name is needed. A user
// without the DirectFax key has nothing to save.
int CKZEzInst::SaveSenderInfoKOVA(const char* folder) {
  if (folder) KZEz_RmFile(DataFilePath(qvez::kSenderInfo, folder).c_str());
  fileSizes_[qvez::kSenderInfo.slot] = 0;
  RegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quorvel\\Quorvel Printer Driver\\DirectFax", 0, KEY_ALL_ACCESS,
                    key.Out()) != ERROR_SUCCESS)
    return 1;
  return SaveRecords(key.get(), "SenderInfo", folder, qvez::kSenderInfo, SenderRecordBytes());
}

int CKZEzInst::LoadSenderInfoKOVA(const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kSenderInfo, folder, &file, &none)) return 0;
  if (none) return 1;
  const size_t record = SenderRecordBytes();
  if (file.size() % record != 0) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  RegKey key;
  if (!KZEz_OpenRegKZDriver(HKEY_CURRENT_USER, "Quorvel Printer Driver\\DirectFax", key.Out()) || !key) return 0;
  // The file holds no sender names, so each is numbered by its position: the first record becomes
  // KOVA_FAX_SENDER1. A sender's number after loading therefore follows the order in which saving
  // listed the values.
  auto senderOf = [](const BYTE*, size_t n) { return "KOVA_FAX_SENDER" + std::to_string(n); };
  if (!WriteRecords(key.get(), "SenderInfo", file, 0, record, 0, senderOf)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- Stamps and the favourite index -----------------------------------------------------------------------

int CKZEzInst::SaveStampsKOVA(const char* printer, const char* folder) {
  if (folder) KZEz_RmFile(DataFilePath(qvez::kStamps, folder).c_str());
  fileSizes_[qvez::kStamps.slot] = 0;
  RegKey key, others;
  if (!OpenStampMarginKey(printer, key.Out()) || !key) return 1;
  // The version lives in this subkey. Without it the stamps are taken as absent and no file is
  // written.
  if (!OpenSub(key.get(), "Stamps\\Others", false, &others)) return 1;
  std::vector<BYTE> version;
  if (!qvez::ReadRegValue(others.get(), "Stamp Version", &version) || version.size() > 5) return 0;
  // The file starts with a version field of exactly 5 bytes, padded with zeros when the value is
  // shorter. A longer value was refused above, since it would push the first stamp out of place.
  std::vector<BYTE> file(5, 0);
  std::memcpy(file.data(), version.data(), version.size());
  const KZEzStringList names = ValueNames(key.get(), "Stamps");
  RegKey stamps;
  if (OpenSub(key.get(), "Stamps", false, &stamps))
    for (const std::string& name : names) {
      std::vector<BYTE> value;
      // The name limit of 39 leaves at least one zero in the 40-byte field. One stamp with a wrong
      // data size or too long a name fails the whole save, so no partial file is written.
      if (!qvez::ReadRegValue(stamps.get(), name.c_str(), &value) || value.size() != StampDataBytes() || name.size() > 39)
        return 0;
      char field[40] = {};
      std::memcpy(field, name.data(), name.size());
      file.insert(file.end(), field, field + sizeof field);
      file.insert(file.end(), value.begin(), value.end());
    }
  return WriteDataFile(qvez::kStamps, folder, file.data(), file.size());
}

int CKZEzInst::LoadStampsKOVA(const char* printer, const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kStamps, folder, &file, &none)) return 0;
  if (none) return 1;
  const size_t record = 40 + StampDataBytes();
  RegKey key, others;
  // The test for 5 bytes must come first, because the subtraction after it is unsigned and would
  // wrap round for a shorter file. A file of exactly 5 bytes is valid: a version and no stamps.
  if (file.size() < 5 || (file.size() - 5) % record != 0 || !OpenStampMarginKey(printer, key.Out()) || !key ||
      !OpenSub(key.get(), "Stamps\\Others", true, &others)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // The sixth byte ends the text even when all five version bytes are in use.
  char version[6] = {};
  std::memcpy(version, file.data(), 5);
  // Each stamp after the version: its 40-byte name, then its data.
  auto nameOf = [](const BYTE* at, size_t) {
    // One byte more than the field, so that a name filling all 40 bytes still ends.
    char name[41] = {};
    std::memcpy(name, at, 40);
    return std::string(name);
  };
  if (RegSetValueExA(others.get(), "Stamp Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>(std::strlen(version) + 1)) != ERROR_SUCCESS ||
      !WriteRecords(key.get(), "Stamps", file, 5, record, 40, nameOf)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveFavoriteKOVA(const char* printer, const char* folder) {
  RegKey key, favorite;
  if (!KZEz_OpenRegPrnID(printer, key.Out()) || !key) return 1;
  if (!OpenSub(key.get(), "Favorite", false, &favorite)) return 1;
  DWORD size = 0;
  // Asking for the size alone tells a missing index, which is a success, from one that is there
  // but cannot be read, which the next step reports as a failure.
  if (RegQueryValueExA(favorite.get(), "UserIndex", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return 1;
  std::vector<BYTE> index;
  if (!qvez::ReadRegValue(favorite.get(), "UserIndex", &index)) return 0;
  return WriteDataFile(qvez::kFavorite, folder, index.data(), index.size());
}

int CKZEzInst::LoadFavoriteKOVA(const char* printer, const char* folder) {
  std::vector<BYTE> index;
  bool none = false;
  if (!ReadDataFile(qvez::kFavorite, folder, &index, &none)) return 0;
  if (none) return 1;
  RegKey key, favorite;
  if (!KZEz_OpenRegPrnID(printer, key.Out()) || !key || !OpenSub(key.get(), "Favorite", true, &favorite) ||
      !qvez::WriteBinary(favorite.get(), "UserIndex", index.data(), index.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- User-defined paper forms -----------------------------------------------------------------------------

int CKZEzInst::SaveDefinePaperKOVA_NT(const char* printer, const char* folder) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printer), &handle, &all)) return 0;
  std::vector<BYTE> file;
  bool every = true;
  for (int i = 1; i <= DefinePaperForms() && every; ++i) {
    char name[64];
    // GetFormName supplies the printf pattern and the number runs from 1. Loading builds the names
    // in the same way, so the position in the file alone ties a size to its form.
    std::snprintf(name, sizeof name, GetFormName(), i);
    DWORD needed = 0;
    // This first call is expected to fail; it is made to learn the buffer size. If the count stays
    // 0, the form could not be found and the loop stops.
    GetFormA(handle, name, 1, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    if (!needed || !GetFormA(handle, name, 1, info.data(), needed, &needed)) {
      every = false;
      break;
    }
    const auto* form = reinterpret_cast<const FORM_INFO_1A*>(info.data());
    // Width and height are kept as two 32-bit numbers, in the spooler's thousandths of a
    // millimetre. A form of 210 by 297 mm is stored as 210000 and 297000, 8 bytes in all.
    const uint32_t size[2] = {static_cast<uint32_t>(form->Size.cx), static_cast<uint32_t>(form->Size.cy)};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(size);
    file.insert(file.end(), bytes, bytes + sizeof size);
  }
  ClosePrinter(handle);
  if (!every) return 1;  // the driver's forms are not all there: nothing to carry
  return WriteDataFile(qvez::kDefinePaper, folder, file.data(), file.size());
}

int CKZEzInst::LoadDefinePaperKOVA_NT(const char* printer, const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kDefinePaper, folder, &file, &none)) return 0;
  if (none) return 1;
  const int forms = DefinePaperForms();
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // A file too short for the forms is refused before the printer is opened. A longer one is
  // accepted and its extra bytes are ignored.
  if (file.size() < static_cast<size_t>(forms) * 8 || !OpenPrinterA(const_cast<char*>(printer), &handle, &all)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (int i = 1; i <= forms; ++i) {
    uint32_t size[2];
    // Form numbers start at 1 but offsets at 0, so form 3 is read from byte 16.
    std::memcpy(size, file.data() + (i - 1) * 8, 8);
    char name[64];
    std::snprintf(name, sizeof name, GetFormName(), i);
    FORM_INFO_1A form{};
    form.pName = name;
    form.Size = {static_cast<LONG>(size[0]), static_cast<LONG>(size[1])};
    // The file carries no printable area, so the whole sheet is given as printable.
    form.ImageableArea = {0, 0, static_cast<LONG>(size[0]), static_cast<LONG>(size[1])};
    // A form that already exists makes AddForm fail with ERROR_FILE_EXISTS, which is accepted
    // because SetForm then gives it the new size. Forms handled before a failure keep their new
    // sizes; nothing is rolled back.
    if ((!AddFormA(handle, 1, reinterpret_cast<BYTE*>(&form)) && GetLastError() != ERROR_FILE_EXISTS) ||
        !SetFormA(handle, name, 1, reinterpret_cast<BYTE*>(&form))) {
      SilentMessageBox(-1, nullptr);
      ClosePrinter(handle);
      return 0;
    }
  }
  ClosePrinter(handle);
  return 1;
}

// ---- One favourite's files ------------------------------------------------------------------------------

namespace qvez {

// The index counts from 0 and the file names from 1, so index 0 with FAVORITE_%02d gives
// FAVORITE_01. Empty content skips the write but still succeeds.
bool WriteNamedFile(const char* folder, const char* pattern, int index, const std::vector<BYTE>& bytes) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, index + 1);
  const std::string path = KvJoin(qvez::Text(folder), name);
  HANDLE file = path.empty() ? nullptr : KZEz_OpenFile(path.c_str(), 1, 0);
  if (!file) return false;
  const bool ok = bytes.empty() || KZEz_WriteFile(file, bytes.data(), static_cast<unsigned long>(bytes.size()));
  KZEz_CloseFile(file);
  return ok;
}

// The length comes from the caller, not from the file, so the size noted when the favourite was
// saved must be at hand. The buffer is filled with zeros to that length before the read.
bool ReadNamedFile(const char* folder, const char* pattern, int index, uint32_t size, std::vector<BYTE>* bytes) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, index + 1);
  const std::string path = KvJoin(qvez::Text(folder), name);
  HANDLE file = path.empty() ? nullptr : KZEz_OpenFile(path.c_str(), 0, 0);
  if (!file) return false;
  bytes->assign(size, 0);
  const bool ok = KZEz_ReadFile(file, bytes->data(), size);
  KZEz_CloseFile(file);
  return ok;
}

}  // namespace qvez

int CKZEzInst::SaveFavoriteSettingKOVA(HKEY favorite, int index, const char* folder) {
  std::vector<BYTE> file, value;
  for (const char* name : {"Name", "Comment"}) {
    if (!qvez::ReadRegValue(favorite, name, &value)) return 0;
    // Each text with one terminator, whatever the value held.
    std::string text(value.begin(), value.end());
    // Assigning from the C string cuts the text at its first zero, so stray terminators cannot be
    // mistaken for the end of the comment when the file is loaded.
    text = text.c_str();
    file.insert(file.end(), text.begin(), text.end());
    file.push_back(0);
  }
  DWORD flag = 0;
  if (!qvez::ReadDword(favorite, "Flag", &flag)) return 0;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&flag);
  // The flag ends the file as four raw bytes. A name of A4 with an empty comment gives 3 + 1 + 4 =
  // 8 bytes.
  file.insert(file.end(), bytes, bytes + 4);
  if (!qvez::WriteNamedFile(folder, "FAVORITE_%02d", index, file)) return 0;
  // One slot serves whichever favourite was written last, so it must hold the matching length when
  // that favourite is loaded. Slots 26 and 27 work the same way for the other two files.
  fileSizes_[25] = static_cast<uint32_t>(file.size());
  return 1;
}

int CKZEzInst::LoadFavoriteSettingKOVA(HKEY favorite, int index, const char* folder) {
  // A size of 0 means no settings file was recorded, so the favourite's key stays as it is.
  if (!fileSizes_[25]) return 1;
  std::vector<BYTE> file;
  auto fail = [&] {
    SilentMessageBox(-1, nullptr);
    return 0;
  };
  if (!qvez::ReadNamedFile(folder, "FAVORITE_%02d", index, fileSizes_[25], &file)) return fail();
  const auto end = file.end();
  const auto nameEnd = std::find(file.begin(), end, 0);
  // The search for the second terminator starts only if the first was found; stepping on from the
  // end would be out of range.
  const auto commentEnd = nameEnd == end ? end : std::find(nameEnd + 1, end, 0);
  // Two texts with their terminators and the four bytes of the flag.
  if (commentEnd == end || end - commentEnd != 5) return fail();
  const std::string name(file.begin(), nameEnd), comment(nameEnd + 1, commentEnd);
  DWORD flag = 0;
  std::memcpy(&flag, &*(commentEnd + 1), 4);
  if (RegSetValueExA(favorite, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     static_cast<DWORD>(name.size() + 1)) != ERROR_SUCCESS ||
      RegSetValueExA(favorite, "Comment", 0, REG_SZ, reinterpret_cast<const BYTE*>(comment.c_str()),
                     static_cast<DWORD>(comment.size() + 1)) != ERROR_SUCCESS ||
      !qvez::WriteDword(favorite, "Flag", flag))
    return fail();
  return 1;
}

int CKZEzInst::SaveFavoriteDevModeKOVA(HKEY favorite, int index, const char* folder) {
  std::vector<BYTE> devmode;
  // A favourite without a DEVMODE, or with an empty one, is a success and gets no file.
  if (!qvez::ReadRegValue(favorite, "DEVMODE", &devmode) || devmode.empty()) return 1;
  if (!qvez::WriteNamedFile(folder, "DEVMODE_%02d", index, devmode)) return 0;
  fileSizes_[26] = static_cast<uint32_t>(devmode.size());
  return 1;
}

int CKZEzInst::LoadFavoriteDevModeKOVA(HKEY favorite, int index, const char* folder) {
  if (!fileSizes_[26]) return 1;
  std::vector<BYTE> devmode;
  if (!qvez::ReadNamedFile(folder, "DEVMODE_%02d", index, fileSizes_[26], &devmode) ||
      !qvez::WriteBinary(favorite, "DEVMODE", devmode.data(), devmode.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveFavoritePaperMarginKOVA(HKEY favorite, int index, const char* folder) {
  if (!KZEz_IsExistRegKey(favorite, "PaperMargin")) return 1;
  char name[32];
  std::snprintf(name, sizeof name, "PAPERMARGIN_%02d", index + 1);
  KZEz_RmFile(KvJoin(qvez::Text(folder), name).c_str());
  const KZEzStringList names = ValueNames(favorite, "PaperMargin");
  RegKey margins;
  if (!OpenSub(favorite, "PaperMargin", false, &margins)) return 0;
  std::vector<BYTE> file;
  for (const std::string& n : names) {
    std::vector<BYTE> value;
    DWORD type = 0;
    if (!qvez::ReadRegValue(margins.get(), n.c_str(), &value, &type) || value.empty()) return 0;
    // Loading stores the record count under Num as a DWORD in this same subkey. It is no margin,
    // so numbers are passed over.
    if (type == REG_DWORD) continue;
    // The value name is the paper number in decimal, and it goes before the margin with the low
    // byte first: the name 256 becomes bytes 00 01.
    const uint16_t paper = static_cast<uint16_t>(std::strtoul(n.c_str(), nullptr, 10));
    file.push_back(static_cast<BYTE>(paper & 0xFF));
    file.push_back(static_cast<BYTE>(paper >> 8));
    file.insert(file.end(), value.begin(), value.end());
  }
  if (!qvez::WriteNamedFile(folder, "PAPERMARGIN_%02d", index, file)) return 0;
  // If the subkey held nothing but numbers, the file is empty and the size is 0, which makes
  // loading skip it.
  fileSizes_[27] = static_cast<uint32_t>(file.size());
  return 1;
}

int CKZEzInst::LoadFavoritePaperMarginKOVA(HKEY favorite, int index, const char* folder) {
  if (!fileSizes_[27]) return 1;
  std::vector<BYTE> file;
  RegKey margins;
  // Each record is 18 bytes whatever system saved it: 2 of paper number and 16 of margin. A length
  // that is no multiple of 18 is refused before the subkey is made.
  if (!qvez::ReadNamedFile(folder, "PAPERMARGIN_%02d", index, fileSizes_[27], &file) || file.size() % 18 != 0 ||
      !OpenSub(favorite, "PaperMargin", true, &margins)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  DWORD records = 0;
  for (size_t at = 0; at < file.size(); at += 18, ++records) {
    const uint16_t paper = static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
    // The paper number becomes the value's name and is left out of its data, unlike the per-user
    // margins, which keep it inside the value.
    if (!qvez::WriteBinary(margins.get(), std::to_string(paper).c_str(), file.data() + at + 2, 16)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  // The count goes in after all the records, so a failure part of the way leaves it unwritten. A
  // file of 54 bytes gives 3.
  if (!qvez::WriteDword(margins.get(), "Num", records)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}
