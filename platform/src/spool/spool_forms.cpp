// The forms of a print server: the built-in forms in the order of their paper
// codes, then the forms that users and drivers added. Added forms are values
// of the server's forms key, one REG_BINARY of 32 bytes per form: width,
// length, left, top, right, bottom (thousandths of a millimetre), its place in
// the list and its flags, each 32 bits little-endian. The local server keeps
// them where the spooler does; the server of a printer connection, which has
// no machine of its own here, under Print\Servers\<server>\Forms.
#include <algorithm>

#include "internal/spool.h"
#include "qvplat/text.h"

using namespace qvplat;
using namespace qvplat::spool;

namespace {

// A row carries no margins: AllForms and GetFormW both turn it into a form whose printable area
// runs from 0,0 to cx,cy, the whole sheet.
struct BuiltinForm {
  const char16_t* name;
  LONG cx, cy;
};

// Form n is paper code n + 1; sizes in thousandths of a millimetre.
constexpr BuiltinForm kBuiltinForms[] = {
    {u"Letter", 215900, 279400},
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"C size sheet", 431800, 558800},
    {u"D size sheet", 558800, 863600},
    {u"E size sheet", 863600, 1117600},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
    {u"US Std Fanfold", 377825, 279400},
    {u"German Std Fanfold", 215900, 304800},
    {u"German Legal Fanfold", 215900, 330200},
    {u"B4 (ISO)", 250000, 353000},
    {u"Japanese Postcard", 100000, 148000},
    {u"9x11", 228600, 279400},
    {u"10x11", 254000, 279400},
    {u"15x11", 381000, 279400},
    {u"Envelope Invite", 220000, 220000},
    {u"Reserved48", 1, 1},
    {u"Reserved49", 1, 1},
    {u"Letter Extra", 241300, 304800},
    {u"Legal Extra", 241300, 381000},
    {u"Tabloid Extra", 296926, 457200},
    {u"A4 Extra", 235458, 322326},
    {u"Letter Transverse", 215900, 279400},
    {u"A4 Transverse", 210000, 297000},
    {u"Letter Extra Transverse", 241300, 304800},
    {u"Super A", 227000, 356000},
    {u"Super B", 305000, 487000},
    {u"Letter Plus", 215900, 322326},
    {u"A4 Plus", 210000, 330000},
    {u"A5 Transverse", 148000, 210000},
    {u"B5 (JIS) Transverse", 182000, 257000},
    {u"A3 Extra", 322000, 445000},
    {u"A5 Extra", 174000, 235000},
    {u"B5 (ISO) Extra", 201000, 276000},
    {u"A2", 420000, 594000},
    {u"A3 Transverse", 297000, 420000},
    {u"A3 Extra Transverse", 322000, 445000},
    {u"Japanese Double Postcard", 200000, 148000},
    {u"A6", 105000, 148000},
    {u"Japanese Envelope Kaku #2", 240000, 332000},
    {u"Japanese Envelope Kaku #3", 216000, 277000},
    {u"Japanese Envelope Chou #3", 120000, 235000},
    {u"Japanese Envelope Chou #4", 90000, 205000},
    {u"Letter Rotated", 279400, 215900},
    {u"A3 Rotated", 420000, 297000},
    {u"A4 Rotated", 297000, 210000},
    {u"A5 Rotated", 210000, 148000},
    {u"B4 (JIS) Rotated", 364000, 257000},
    {u"B5 (JIS) Rotated", 257000, 182000},
    {u"Japanese Postcard Rotated", 148000, 100000},
    {u"Double Japan Postcard Rotated", 148000, 200000},
    {u"A6 Rotated", 148000, 105000},
    {u"Japan Envelope Kaku #2 Rotated", 332000, 240000},
    {u"Japan Envelope Kaku #3 Rotated", 277000, 216000},
    {u"Japan Envelope Chou #3 Rotated", 235000, 120000},
    {u"Japan Envelope Chou #4 Rotated", 205000, 90000},
    {u"B6 (JIS)", 128000, 182000},
    {u"B6 (JIS) Rotated", 182000, 128000},
    {u"12x11", 304800, 279400},
    {u"Japan Envelope You #4", 105000, 235000},
    {u"Japan Envelope You #4 Rotated", 235000, 105000},
    {u"PRC 16K", 146000, 215000},
    {u"PRC 32K", 97000, 151000},
    {u"PRC 32K(Big)", 97000, 151000},
    {u"PRC Envelope #1", 102000, 165000},
    {u"PRC Envelope #2", 102000, 176000},
    {u"PRC Envelope #3", 125000, 176000},
    {u"PRC Envelope #4", 110000, 208000},
    {u"PRC Envelope #5", 110000, 220000},
    {u"PRC Envelope #6", 120000, 230000},
    {u"PRC Envelope #7", 160000, 230000},
    {u"PRC Envelope #8", 120000, 309000},
    {u"PRC Envelope #9", 229000, 324000},
    {u"PRC Envelope #10", 324000, 458000},
    {u"PRC 16K Rotated", 215000, 146000},
    {u"PRC 32K Rotated", 151000, 97000},
    {u"PRC 32K(Big) Rotated", 151000, 97000},
    {u"PRC Envelope #1 Rotated", 165000, 102000},
    {u"PRC Envelope #2 Rotated", 176000, 102000},
    {u"PRC Envelope #3 Rotated", 176000, 125000},
    {u"PRC Envelope #4 Rotated", 208000, 110000},
    {u"PRC Envelope #5 Rotated", 220000, 110000},
    {u"PRC Envelope #6 Rotated", 230000, 120000},
    {u"PRC Envelope #7 Rotated", 230000, 160000},
    {u"PRC Envelope #8 Rotated", 309000, 120000},
    {u"PRC Envelope #9 Rotated", 324000, 229000},
    {u"PRC Envelope #10 Rotated", 458000, 324000},
};
// A row's position is its paper code, so inserting or dropping one would shift the code of each
// row after it: "A4" sits at index 8 and is paper code 9. The assertion catches a changed count,
// but not two rows swapped.
static_assert(std::size(kBuiltinForms) == 118);

// The shape in which built-in and added forms alike reach FillForm. For an added form, Decode
// fills everything but the name, which is the registry value's own name and is set by AddedForms.
struct Form {
  std::u16string name;
  DWORD flags = FORM_USER;
  SIZEL size{};
  RECTL area{};
  // Sorts the added forms among themselves. AddFormW hands out places from 1; built-in forms carry
  // 0 and are not sorted by it.
  DWORD order = 0;
};

// Eight fields of four bytes each. Encode writes exactly this many; Decode also takes a longer
// value and ignores its tail.
constexpr size_t kStoredSize = 32;

// Writes each field low byte first by shifting, so the stored bytes don't depend on the machine's
// byte order. A width of 210000 is 0x00033450 and is stored as 50 34 03 00.
std::vector<BYTE> Encode(const Form& f) {
  // The order here is the storage format: Decode reads the same positions back, and forms already
  // in the registry rely on it, so a field can't be moved in one of the two alone.
  const uint32_t fields[8] = {static_cast<uint32_t>(f.size.cx),   static_cast<uint32_t>(f.size.cy),
                              static_cast<uint32_t>(f.area.left),  static_cast<uint32_t>(f.area.top),
                              static_cast<uint32_t>(f.area.right), static_cast<uint32_t>(f.area.bottom),
                              f.order,                             f.flags};
  std::vector<BYTE> bytes(kStoredSize);
  for (size_t i = 0; i < 8; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<BYTE>(fields[i] >> (8 * b));
  return bytes;
}

// Reverses Encode. A value that is too short returns false before anything is written to the form,
// and AddedForms then leaves that value out of the list.
bool Decode(const std::vector<BYTE>& bytes, Form* f) {
  if (bytes.size() < kStoredSize) return false;
  uint32_t v[8];
  // The top byte is widened to unsigned before its shift because a BYTE promotes to int, where
  // 0x80 or more shifted by 24 would run into the sign bit. The lower three bytes fit in an int as
  // they are.
  for (size_t i = 0; i < 8; ++i)
    v[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) | (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
  f->size = {static_cast<LONG>(v[0]), static_cast<LONG>(v[1])};
  f->area = {static_cast<LONG>(v[2]), static_cast<LONG>(v[3]), static_cast<LONG>(v[4]), static_cast<LONG>(v[5])};
  f->order = v[6];
  // Whatever isn't exactly FORM_PRINTER is read as FORM_USER, so no stored value can make an added
  // form pass for a built-in one.
  f->flags = v[7] == FORM_PRINTER ? FORM_PRINTER : FORM_USER;
  return true;
}

// The forms key of the server a handle reaches.
std::u16string FormsKeyOf(const PrinterHandle& h) {
  // Local printers and the print server itself share one list, so a form added through one local
  // printer's handle shows up through the others too.
  if (h.kind != PrinterHandle::Kind::Connection) return kFormsKey;
  std::u16string name = h.Name();  // "\\server\printer"
  // The search starts behind the two leading backslashes. For "\\srv\hp" it finds the separator at
  // 5, and the three characters from index 2 give "srv". With no further backslash, the rest of
  // the name is the server.
  size_t end = name.find(u'\\', 2);
  std::u16string server = name.substr(2, end == std::u16string::npos ? std::u16string::npos : end - 2);
  return Join(Join(Join(kPrintKey, u"Servers"), server), u"Forms");
}

// Changing a server's forms needs the right to administer the handle's object.
bool MayChangeForms(const PrinterHandle& h) {
  // The two kinds of handle carry different administer bits, so the bit to test depends on the
  // kind. What counts is the access recorded in the handle; AddFormW, SetFormW and DeleteFormW ask
  // here before they look at their other arguments.
  ACCESS_MASK needed = h.kind == PrinterHandle::Kind::Server ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER;
  return (h.access & needed) != 0;
}

// Reads the key afresh on each call and keeps no copy between calls, so a change made by Store or
// DeleteFormW is seen by the next lookup with nothing to refresh.
std::vector<Form> AddedForms(const std::u16string& keyPath) {
  std::vector<Form> forms;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, keyPath);
  for (auto& name : key.ValueNames()) {
    Form f;
    auto bytes = key.Binary(name.c_str());
    // An empty name is the key's default value, which is no form. The test for bytes has to come
    // before Decode, which is given the dereferenced result.
    if (name.empty() || !bytes || !Decode(*bytes, &f)) continue;
    f.name = name;
    forms.push_back(std::move(f));
  }
  // The registry's order of values says nothing about when forms were added, so the stored place
  // decides. Forms with the same place stay in the order the key listed them.
  std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) { return a.order < b.order; });
  return forms;
}

// Built-in forms must come first and unsorted: callers then find paper code n at index n - 1, and
// the first added form follows at index 118.
std::vector<Form> AllForms(const std::u16string& keyPath) {
  std::vector<Form> forms;
  for (auto& b : kBuiltinForms) forms.push_back({b.name, FORM_BUILTIN, {b.cx, b.cy}, {0, 0, b.cx, b.cy}, 0});
  for (auto& f : AddedForms(keyPath)) forms.push_back(std::move(f));
  return forms;
}

// Ignores case, so "a4" finds "A4". The pointer leads into the constant table and stays valid;
// null means that no built-in form has the name.
const BuiltinForm* FindBuiltin(std::u16string_view name) {
  for (auto& b : kBuiltinForms)
    if (EqualNoCase(b.name, name)) return &b;
  return nullptr;
}

// Returns a copy whose name has the stored spelling, not the caller's. SetFormW and DeleteFormW go
// on with that spelling to address the registry value.
std::optional<Form> FindAdded(const std::u16string& keyPath, std::u16string_view name) {
  for (auto& f : AddedForms(keyPath))
    if (EqualNoCase(f.name, name)) return f;
  return std::nullopt;
}

// Runs inside a PackRecords callback. The size passed to PackRecords has to cover the slot at this
// index, which is why EnumFormsW multiplies by the number of forms and GetFormW passes one record.
void FillForm(Packer& p, size_t index, const Form& f) {
  auto* info = p.Slot<FORM_INFO_1W>(index);
  info->Flags = f.flags;
  info->pName = p.String(f.name);
  info->Size = f.size;
  info->ImageableArea = f.area;
}

// The comparisons are strict, so an empty printable area is refused: left 5000 with right 5000
// fails, and so does a sheet of zero width.
bool ValidSize(const FORM_INFO_1W& f) {
  const RECTL& a = f.ImageableArea;
  return f.Size.cx > 0 && f.Size.cy > 0 && a.left >= 0 && a.top >= 0 && a.right > a.left && a.bottom > a.top;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The checks that AddForm and SetForm share; ERROR_SUCCESS when the form may be stored.
DWORD CheckForm(DWORD level, LPBYTE pForm) {
  // The level and the pointer are checked before the cast, since only a level 1 buffer has the
  // layout of FORM_INFO_1W.
  if (level != 1) return ERROR_INVALID_LEVEL;
  if (!pForm) return ERROR_INVALID_PARAMETER;
  const auto& form = *reinterpret_cast<const FORM_INFO_1W*>(pForm);
  // Callers can't claim FORM_BUILTIN, and as the whole value is compared, a combination of flags
  // is refused as well.
  if (form.Flags != FORM_USER && form.Flags != FORM_PRINTER) return ERROR_INVALID_PARAMETER;
  if (!ValidSize(form)) return ERROR_INVALID_FORM_SIZE;
  return ERROR_SUCCESS;
}

// The form's name is the value's name, so storing under an existing name overwrites that form;
// SetFormW updates by this, and AddFormW has to rule out duplicates beforehand. A failed write
// returns the registry's own code, which the callers pass on as the last error.
DWORD Store(const std::u16string& keyPath, const Form& f) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, keyPath);
  if (!key) return ERROR_CANTWRITE;
  auto bytes = Encode(f);
  return static_cast<DWORD>(key.SetBinary(f.name.c_str(), bytes.data(), bytes.size()));
}

}  // namespace

extern "C" {

BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned) {
  auto h = ResolvePrinter(hPrinter, true);
  if (!h) return FALSE;
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  // The count is already zero here, so a call that fails from this point on reports no forms.
  if (!CheckBufferArgs(pForm, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  auto forms = AllForms(FormsKeyOf(*h));
  BOOL ok = PackRecords(sizeof(FORM_INFO_1W) * forms.size(), pForm, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < forms.size(); ++i) FillForm(p, i, forms[i]);
  });
  // Set only once the records are in the buffer; a call that fails for lack of room keeps the
  // zero.
  if (ok) *pcReturned = static_cast<DWORD>(forms.size());
  return ok;
}

BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto h = ResolvePrinter(hPrinter, true);
  if (!h) return FALSE;
  if (!CheckBufferArgs(pForm, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pFormName || !*pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  std::optional<Form> form;
  // The built-in table is asked first, which spares a built-in name the registry read and gives it
  // precedence over an added form of the same name.
  if (auto* b = FindBuiltin(pFormName))
    form = Form{b->name, FORM_BUILTIN, {b->cx, b->cy}, {0, 0, b->cx, b->cy}, 0};
  else
    form = FindAdded(FormsKeyOf(*h), pFormName);
  if (!form) return Fail(ERROR_INVALID_FORM_NAME);
  return PackRecords(sizeof(FORM_INFO_1W), pForm, cbBuf, pcbNeeded, [&](Packer& p) { FillForm(p, 0, *form); });
}

BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  auto h = ResolvePrinter(hPrinter, true);
  if (!h) return FALSE;
  if (!MayChangeForms(*h)) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string keyPath = FormsKeyOf(*h);
  if (DWORD err = CheckForm(Level, pForm)) return Fail(err);
  const auto& info = *reinterpret_cast<const FORM_INFO_1W*>(pForm);
  if (!info.pName || !*info.pName) return Fail(ERROR_INVALID_FORM_NAME);
  // Names are unique across both lists regardless of case: adding "letter" fails because "Letter"
  // is built in.
  if (FindBuiltin(info.pName) || FindAdded(keyPath, info.pName)) return Fail(ERROR_FILE_EXISTS);
  // The new form goes to the end, one past the highest place in use: 1 for an empty list, 6 when
  // the places are 1, 2 and 5. Gaps left by deleted forms aren't filled.
  DWORD order = 1;
  for (auto& f : AddedForms(keyPath)) order = std::max(order, f.order + 1);
  Form form{info.pName, info.Flags, info.Size, info.ImageableArea, order};
  if (DWORD err = Store(keyPath, form)) return Fail(err);
  return TRUE;
}

BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm) {
  auto h = ResolvePrinter(hPrinter, true);
  if (!h) return FALSE;
  if (!MayChangeForms(*h)) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string keyPath = FormsKeyOf(*h);
  if (!pFormName || !*pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  // A built-in form exists but can't be changed, hence access denied, while an unknown name below
  // gives ERROR_INVALID_FORM_NAME.
  if (FindBuiltin(pFormName)) return Fail(ERROR_ACCESS_DENIED);
  auto existing = FindAdded(keyPath, pFormName);
  if (!existing) return Fail(ERROR_INVALID_FORM_NAME);
  if (DWORD err = CheckForm(Level, pForm)) return Fail(err);
  // The pName in this record is not read: pFormName alone selects the form, so this call can't
  // rename one.
  const auto& info = *reinterpret_cast<const FORM_INFO_1W*>(pForm);
  // The form keeps its name and its place in the list.
  Form form{existing->name, info.Flags, info.Size, info.ImageableArea, existing->order};
  if (DWORD err = Store(keyPath, form)) return Fail(err);
  return TRUE;
}

BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName) {
  auto h = ResolvePrinter(hPrinter, true);
  if (!h) return FALSE;
  if (!MayChangeForms(*h)) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string keyPath = FormsKeyOf(*h);
  if (!pFormName || !*pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  if (FindBuiltin(pFormName)) return Fail(ERROR_ACCESS_DENIED);
  auto existing = FindAdded(keyPath, pFormName);
  if (!existing) return Fail(ERROR_INVALID_FORM_NAME);
  // Deleting a value needs the right to set values, which KEY_ALL_ACCESS includes. The other forms
  // keep their stored places, as only their relative order matters.
  Key key = Key::Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS);
  // The key is tested first so that an unopened one never reaches RegDeleteValueW. Both failures
  // are reported as ERROR_INVALID_FORM_NAME, whatever code the registry gave.
  if (!key || RegDeleteValueW(key.get(), existing->name.c_str()) != ERROR_SUCCESS)
    return Fail(ERROR_INVALID_FORM_NAME);
  return TRUE;
}

}  // extern "C"
