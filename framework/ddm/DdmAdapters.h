// The hand-written adapters of the device-data manager, each serving one
// field or a small group of fields. Grouped as the fields are: the
// option-table adapters, the DEVMODE fields and identities, paper size and
// layout, punching and stapling, job settings and passwords, image and
// quality, paper in the trays and installed options, custom forms.
//
// Every adapter knows its own kind (option value, number or text, with its
// size) and its ids; which of them the manager builds for a model is the
// manager's choice (CDeviceModelMgrDdm::RegisterAdapters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DdmAdapter.h"

namespace Kzpf {

// Declared but not defined here: that is enough for DdmCustomForms to return a vector of it, but
// code that calls the function or touches an element needs the full definition first.
struct FormRecord;

// ---- Option-table adapters ----------------------------------------------------------------
// A feature and up to three fields (0: none); each row gives the fields'
// values for one option. Rows are searched in order and the first match wins.
struct DdmTableHeader {
  // The keyword as a plain pointer, not a copy; the text has to stay in place for as long as an
  // adapter uses the header.
  const char* feature;
  // Belongs to values[0] of each row, as id1 does to values[1] and id2 to values[2]. The position
  // is the only link between an id and its column, so swapping two ids here means swapping the
  // numbers in every row.
  WORD id0;
  WORD id1;
  WORD id2;
};
// Several options may share a value, and then row order matters. With rows A = 1 and B = 1, option
// B reads as 1, but writing that 1 back selects A. The row that a write should prefer has to come
// first.
struct DdmTableRow {
  const char* option;
  // The array has three places even when the header names fewer fields. A row initialised with {5}
  // holds 5, 0, 0, and the zeros mean nothing unless the header gives that column an id.
  int32_t values[3];
};

// Ties one feature to as many as three numeric fields through a constant table, so that a single
// option answers them all. It can be created by itself, but it declares no SetValue: a write then
// ends in CDdmAdapter's version. A subclass that accepts writes overrides SetValue and has
// SetFromTable at hand for the search from value to option.
class CDdmAdpt_MultiIDs : public CDdmAdapter {
 public:
  // Header and rows are held through plain pointers, so both have to outlive the adapter; constant
  // tables with static lifetime fit. rowCount must match the array exactly, since the pointer
  // carries no length and no end row is described.
  CDdmAdpt_MultiIDs(CDeviceModelMgrDdm* manager, const DdmTableHeader* header, const DdmTableRow* rows,
                    size_t rowCount);
  // Runs also when the manager deletes the adapter through a CDdmAdapter pointer, because the base
  // destructor is virtual.
  ~CDdmAdpt_MultiIDs() override;

  // The current option's row, in the id's column.
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  // Serves the subclasses too: none of those below overrides it, so the ids they answer are
  // settled by the header given to the constructor.
  void GetIds(std::vector<WORD>& ids) override;
  // The id's column, without repeats.
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;

 protected:
  // The first row whose value in the id's column equals the value sets the
  // feature to its option.
  HRESULT SetFromTable(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value);
  // 0, 1 or 2 for id0, id1, id2; -1 for any other id.
  int Column(WORD id) const;
  // Null when the adapter was built without a header. Test the result before making a std::string
  // of it, as the option helpers of CDdmAdapter require, because constructing one from null is
  // undefined.
  const char* Feature() const { return header_ != nullptr ? header_->feature : nullptr; }
  // Use only together with RowCount(), which is the sole bound for walking the rows.
  const DdmTableRow* Rows() const { return rows_; }
  size_t RowCount() const { return rowCount_; }

 private:
  // May be null, which Feature() allows for; other code that follows this pointer needs the same
  // test.
  const DdmTableHeader* header_;
  const DdmTableRow* rows_;
  // Number of rows, not of bytes or of values: a table of 4 rows holds 12 values in its three
  // columns.
  size_t rowCount_;
};

// The first of seven subclasses built alike: the table base answers reads, ids and possible
// values, and the subclass adds only its table and its own write. A new option is therefore a
// matter of the table, while a side effect or a refusal belongs in SetValue.
class CDdmAdpt_OffsetCatch : public CDdmAdpt_MultiIDs {
 public:
  // Takes the manager alone, so the constructor itself has to name the header, rows and row count
  // that the base needs.
  explicit CDdmAdpt_OffsetCatch(CDeviceModelMgrDdm* manager);
  // Overridden because the table base leaves writing out. What goes through SetFromTable follows
  // the first-match rule of the rows.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_WatermarkOptions : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_WatermarkOptions(CDeviceModelMgrDdm* manager);
  // The id tells which column the value belongs to. The same number can stand for different
  // options in two columns, so a value must never be looked up without its id.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_ProfileInputImage : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_ProfileInputImage(CDeviceModelMgrDdm* manager);
  // The devmode and its size belong together and have to be handed on as a pair; null with 0
  // addresses the manager's current settings instead of the caller's.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_EnableJBA : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_EnableJBA(CDeviceModelMgrDdm* manager);
  // The result is S_OK, E_FAIL or a code from the manager, so callers should test the code and not
  // assume that every failure is E_FAIL.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_FoldingType : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_FoldingType(CDeviceModelMgrDdm* manager);
  // All fields of a table describe one feature, so writing one of them also changes what the
  // others read. With a row of values 2 and 7, writing 2 to the first field makes the second one
  // read 7.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_SeparatorOptions : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_SeparatorOptions(CDeviceModelMgrDdm* manager);
  // Only one value arrives per call. When two fields of the table are set one after the other, the
  // later call decides the option, even if its row gives the first field another value.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_CenterMargin : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_CenterMargin(CDeviceModelMgrDdm* manager);
  // A value that no row holds in the id's column has no option to select; SetFromTable can only
  // choose among the rows.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};

// ---- DEVMODE fields, identities and versions ---------------------------------------------
// The public-field adapters read and write the call's DEVMODE, else the
// manager's public DEVMODE; without either they fail.
class CDdmAdpt_DeviceName : public CDdmAdapter {
 public:
  // For text kinds the size given to CDdmAdapter counts bytes of wide text, while the interface
  // counts characters: a 32-character array is 64 bytes and presents as 32.
  explicit CDdmAdpt_DeviceName(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  // Only the wide pair is overridden in the text adapters. The ANSI calls and GetStringRef remain
  // those of CDdmAdapter, so a change of code page handling belongs there.
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  // The device name in a public DEVMODEW is a fixed array of 32 characters with its NUL, which
  // leaves 31 for the text. Anything longer cannot be held whole.
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
// Numbers pass through this interface as int32_t, but the version members of a public DEVMODE are
// 16-bit words, so only 0 to 65535 survives a write and a read unchanged.
class CDdmAdpt_SpecVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_SpecVersion(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// Separate from CDdmAdpt_DriverVersion further down: the two classes share no code beyond
// CDdmAdapter, and a change to one does not reach the other.
class CDdmAdpt_DMDriverVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DMDriverVersion(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// A DEVMODE's dmFields is an unsigned 32-bit mask, while the interface value is signed. Compare it
// bit by bit and not by size, because a mask with its top bit set would arrive as a negative
// number.
class CDdmAdpt_DMFields : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DMFields(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// A DEVMODE's print quality is a signed 16-bit member: negative numbers are the predefined levels,
// such as -4 for high, and positive ones are dots per inch. The sign has to survive the widening
// to int32_t, or -4 would turn into 65532.
class CDdmAdpt_PrintQuality : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PrintQuality(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_FormName : public CDdmAdapter {
 public:
  explicit CDdmAdpt_FormName(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  // The form name in a DEVMODEW is likewise an array of 32 characters. When reading such an array,
  // use BoundedWide, as a name that fills it may have no NUL to stop at.
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
// None of the adapters in this group overrides GetPossibleValues, so a question about the values
// on offer is answered by CDdmAdapter.
class CDdmAdpt_ResolutionPQYR : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ResolutionPQYR(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// DEVMODE paper dimensions are signed 16-bit counts of tenths of a millimetre: A4 is 2100 by 2970,
// and 32767 is the most that fits. A larger int32_t would be cut.
class CDdmAdpt_PaperWidthLength : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PaperWidthLength(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_DriverVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DriverVersion(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_DMStructVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DMStructVersion(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_ModelName : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ModelName(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
// The model's id also defines its group, by clearing the low four bits: 0x1234 and 0x123F both
// belong to group 0x1230. ModelIdFromDescription gives 0 for an id it cannot read, so 0 must not
// be taken for a model.
class CDdmAdpt_ModelID : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ModelID(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// Answers 0x1406 with 516 and 0x1421 with whether the PDL kind is neither
// "PCL" nor "RHDL"; read-only.
class CDdmAdpt_FewColorPrint : public CDdmAdapter {
 public:
  explicit CDdmAdpt_FewColorPrint(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  // The answer for 0x1406 is fixed. For 0x1421 a PDL kind of "PCL" or "RHDL" gives false and
  // another kind, such as "PS", gives true.
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  // Present although the fields are read-only, so that a write is answered by this class and not
  // by CDdmAdapter's general version.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};

// The driver version "6.7.2.2" packed into 16 bits as field 258 gives it
// (4 bits, 6 bits, 6 bits of the first three parts).
WORD PackDriverVersion(const char* version);

// ---- Output paper size, N-up order, binding edge -----------------------------------------
class CDdmAdpt_OutputPaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_OutputPaperSize(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  // Values are added to the vector and what it already holds stays. A caller that uses one vector
  // for several ids has to clear it in between.
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// A sibling of CDdmAdpt_OutputPaperSize, not derived from it. The two declare the same operations,
// so a rule that should hold for both has to be changed in both.
class CDdmAdpt_OutputPaperSize_PS : public CDdmAdapter {
 public:
  explicit CDdmAdpt_OutputPaperSize_PS(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// Stands beside the two output-size classes with the same set of operations, again without sharing
// code with them.
class CDdmAdpt_PaperSize_PerfectBinding : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PaperSize_PerfectBinding(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// Reading, writing and listing should stay in step: a value that GetPossibleValues offers is one a
// caller will expect SetValue to take and GetValue to return.
class CDdmAdpt_NupType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NupType(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_MarginEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MarginEdge(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};

// ---- Punching and stapling ----------------------------------------------------------------
class CDdmAdpt_PunchHoleSetting : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PunchHoleSetting(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  // Where one value needs two features written, BothDdmWrites at the end of this header joins the
  // results. Both writes are arguments and so run before it is entered: the second happens even if
  // the first failed, and the first one's code is returned. Anything but S_OK counts as a failure
  // there, S_FALSE included.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_UseTabCoatPaper : public CDdmAdapter {
 public:
  explicit CDdmAdpt_UseTabCoatPaper(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_MixPunch : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixPunch(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  // An adapter that depends on another field can reach it through Field and SetField of
  // CDdmAdapter. These go by way of the manager, so two adapters that set each other's fields
  // would call each other without end.
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_MixStaple : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixStaple(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_PunchEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PunchEdge(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_StapleEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StapleEdge(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};

// ---- Job type, delayed print, mailbox, passwords, network address -------------------------
class CDdmAdpt_PrintType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PrintType(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// Offers no list of possible values of its own, unlike CDdmAdpt_PrintType above.
class CDdmAdpt_DelayedPrintTime : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DelayedPrintTime(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// Served as text although it is called a number, so leading zeros are kept: "0012" stays four
// characters, where an integer would become 12.
class CDdmAdpt_KnowledgeBoxNo : public CDdmAdapter {
 public:
  explicit CDdmAdpt_KnowledgeBoxNo(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
class CDdmAdpt_NetworkAddress : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NetworkAddress(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
// The password features, one per id; the two families serve the same eight
// features in the same order.
class CDdmAdpt_PasswordBase : public CDdmAdapter {
 public:
  // Ids come from the family's own table, which is why the two families can share this code and
  // still answer different fields.
  void GetIds(std::vector<WORD>& ids) override;
  // Overridden because the size is not a constant of the class: it depends on the "*MaxLength:" of
  // the feature behind the id, passed through Characters().
  int GetFieldSize(WORD id, int* type) override;
  // Here the size is in bytes of wide text, while GetFieldSize counts characters: a field of 9
  // characters with its NUL is 18 bytes.
  bool GetFieldInfo(WORD id, std::string* feature, int* kind, unsigned* byteSize) override;

 protected:
  // Protected, so only the two families can build it. `ids` must hold one id for each of the eight
  // features, in the features' order, and must outlive the adapter; a missing or misplaced id
  // would shift passwords to the wrong feature.
  CDdmAdpt_PasswordBase(CDeviceModelMgrDdm* manager, const WORD* ids);
  // The feature of the id; null for an id outside the table.
  const char* FeatureOf(WORD id) const;
  // The field's size in characters, its NUL included; 0 without "*MaxLength:".
  virtual unsigned Characters(unsigned maxLength) const = 0;

 private:
  // Position n belongs to feature n. The pointer carries no length, so the number of features is
  // the bound.
  const WORD* ids_;
};
// The text is the protected form of the password (scrambled, Base64); a
// password set through the write-only family reads as the empty text.
class CDdmAdpt_Password : public CDdmAdpt_PasswordBase {
 public:
  explicit CDdmAdpt_Password(CDeviceModelMgrDdm* manager);
  // An empty result does not prove that no password is set, because one written through the other
  // family also reads as empty.
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  // Expects the text already in its protected form, as GetString returns it. A plain password
  // belongs to CDdmAdpt_PasswordWithEncrypting.
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;

 protected:
  // Larger than the password itself, since Base64 writes 4 characters for each started group of 3
  // bytes: 8 bytes become 12 characters, and 13 with the NUL.
  unsigned Characters(unsigned maxLength) const override;
};
// The text is the plain password, written only: reads give the empty text.
class CDdmAdpt_PasswordWithEncrypting : public CDdmAdpt_PasswordBase {
 public:
  explicit CDdmAdpt_PasswordWithEncrypting(CDeviceModelMgrDdm* manager);
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  // Takes the plain text, so a protected text read from CDdmAdpt_Password must not be written
  // here: it would be treated as the password itself.
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;

 protected:
  // Plain text grows by nothing but its NUL, so a password of 8 characters needs 9 places here
  // against 13 in Base64. This difference is why the base leaves the calculation to each family.
  unsigned Characters(unsigned maxLength) const override;
};

// ---- Image adjustment, toner, colour temperature, fonts, stamp, bidi ----------------------
class CDdmAdpt_AdjustObject : public CDdmAdapter {
 public:
  explicit CDdmAdpt_AdjustObject(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_TonerSave : public CDdmAdapter {
 public:
  explicit CDdmAdpt_TonerSave(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_ColorTemperature : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ColorTemperature(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_DefaultFontSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DefaultFontSize(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// The height in a LOGFONT is signed: negative asks for a character height, positive for a cell
// height. Code that handles such a value has to keep the sign.
class CDdmAdpt_HeaderLFHeight : public CDdmAdapter {
 public:
  explicit CDdmAdpt_HeaderLFHeight(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_StampNameList : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampNameList(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};
class CDdmAdpt_StampColor : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampColor(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_ConfigEnableBidi : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ConfigEnableBidi(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};

// ---- Image, colour and quality -------------------------------------------------------------
class CDdmAdpt_NegativeImage : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NegativeImage(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_GammaCorrection : public CDdmAdapter {
 public:
  explicit CDdmAdpt_GammaCorrection(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_ICMMode : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ICMMode(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_FixedQuality : public CDdmAdapter {
 public:
  explicit CDdmAdpt_FixedQuality(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_GradationEnhance : public CDdmAdapter {
 public:
  explicit CDdmAdpt_GradationEnhance(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};

// ---- Paper in the trays, installed options -----------------------------------------------
class CDdmAdpt_PaperInDevice : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PaperInDevice(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  // The exchange depends on the call's devmode, so the same id can give another slot's paper after
  // "HCFTray" has changed.
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  // Success, with no values, for every id.
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;

 private:
  // The id after the feeder exchange that "HCFTray" selects.
  WORD PrepareId(DEVMODEW* devmode, DWORD devmodeSize, WORD id);
  // `fourTrayHc` is passed in and not looked up, so the caller has to settle it first and give
  // GetDimension the same answer for the same slot; otherwise size and dimensions could describe
  // different trays.
  HRESULT GetPaperSize(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature, bool fourTrayHc,
                       int32_t* value);
  // Has no `fourTrayHc`, unlike the reading helpers, and there is no matching helper that writes a
  // width or length.
  HRESULT SetPaperSize(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature, int32_t value);
  // Width or length of the slot in device-data units, as the fields read.
  HRESULT GetDimension(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature, bool fourTrayHc,
                       int32_t* value);
};
class CDdmAdpt_TrayModuleSelect : public CDdmAdapter {
 public:
  explicit CDdmAdpt_TrayModuleSelect(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// Independent of CDdmAdpt_TrayModuleSelect despite the shared name: both derive directly from
// CDdmAdapter and carry their own ids, reads, writes and lists.
class CDdmAdpt_TrayModuleSelect_Kisyu : public CDdmAdapter {
 public:
  explicit CDdmAdpt_TrayModuleSelect_Kisyu(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_MemorySelect : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MemorySelect(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};

// ---- Page composition, mixed orientation, stamp scale, paper navigator, custom forms -----
class CDdmAdpt_PageComposeType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PageComposeType(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// The values offered are asked for by id only, without a devmode, so the list cannot depend on the
// settings that a caller passes to GetValue.
class CDdmAdpt_MixPageOrientation : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixPageOrientation(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
class CDdmAdpt_StampScale : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampScale(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
class CDdmAdpt_MFNaviPaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MFNaviPaperSize(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
};
// Custom forms are known by their place in the list of DdmCustomForms, common forms first. With 3
// common and 2 local forms, the first local one is the fourth entry; adding a common form moves it
// to fifth. A stored number is therefore good only while the list stays the same, and without a
// printer the list is empty.
class CDdmAdpt_CustomPaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_CustomPaperSize(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
};
// The name belongs to the same list as the size, so both adapters must count the forms in the same
// order, or a number would show one form's name with another's dimensions.
class CDdmAdpt_CustomPaperName : public CDdmAdapter {
 public:
  explicit CDdmAdpt_CustomPaperName(CDeviceModelMgrDdm* manager);
  void GetIds(std::vector<WORD>& ids) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
};

// The printer's custom forms as the device-data fields number them: the
// common forms first, then the user's local forms; none without a printer.
std::vector<FormRecord> DdmCustomForms(CDeviceModelMgrDdm* manager);

// The device-data field holding the model's id (its group: the id without
// the low four bits).
inline constexpr WORD kDdmModelIdField = 0x1411;

// Two writes that both must succeed: the first one's failure, else the second's result.
inline HRESULT BothDdmWrites(HRESULT first, HRESULT second) { return first != S_OK ? first : second; }

}  // namespace Kzpf
