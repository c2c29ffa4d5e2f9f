// The model table, the driver folder list of "PATH.INI" and the supported
// model names per driver kind.
#include <cstdio>
#include <cstring>
#include <string>

#include "qvez/helpers.h"
#include "qvez/model.h"
#include "qvinst/InfFiles.h"
#include "windows.h"

namespace {

// One row of the model table; its index in kModels is the model number used everywhere else. The
// lookups turn an infModel or infParam text into that number, SetModel takes it, and SetDriverType
// then picks printer or fax. Until both have succeeded, the getters for kind, name and OS value
// return an error code. Both texts are literals, so pointers to them stay valid for the whole run.
struct ModelEntry {
  const char* infModel;
  const char* infParam;
};

// The P7410 is the family's first iDPF model (kind 36); the other names are
// placeholders of our own for the family's models whose driver data we do
// not ship, so that the table keeps its shape and numbering.
constexpr ModelEntry kModels[kKzEzModelCount] = {
    {"Quorvel Model 00 PCL6", "QVM00"}, {"Quorvel Model 01 PCL6", "QVM01"},
    {"Quorvel Model 02 PCL6", "QVM02"}, {"Quorvel Model 03 PCL6", "QVM03"},
    {"Quorvel Model 04 PCL6", "QVM04"}, {"Quorvel Model 05 PCL6", "QVM05"},
    {"Quorvel Model 06 PCL6", "QVM06"}, {"Quorvel Model 07 Fax", "QVM07"},
    {"Quorvel Model 08 PCL6", "QVM08"}, {"Quorvel Model 09 PCL6", "QVM09"},
    {"Quorvel Model 10 Fax", "QVM10"},  {"Quorvel Model 11 PCL6", "QVM11"},
    {"Quorvel Model 12 PCL6", "QVM12"}, {"Quorvel Model 13 PCL6", "QVM13"},
    {"Quorvel Model 14 PCL6", "QVM14"}, {"Quorvel Model 15 PCL6", "QVM15"},
    {"Quorvel Model 16 PCL6", "QVM16"}, {"Quorvel Model 17 PCL6", "QVM17"},
    {"Quorvel Model 18 PCL6", "QVM18"}, {"Quorvel Model 19 PCL6", "QVM19"},
    {"Quorvel Model 20 PCL6", "QVM20"}, {"Quorvel Printer P7410 PCL6", "P7410"},
    {"Quorvel Model 22 PCL6", "QVM22"}, {"Quorvel Model 23 PCL6", "QVM23"},
    {"Quorvel Model 24 PCL6", "QVM24"}, {"Quorvel Model 25 PCL6", "QVM25"},
    {"Quorvel Model 26 PCL6", "QVM26"}, {"Quorvel Model 27 PCL6", "QVM27"},
    {"Quorvel Model 28 PCL6", "QVM28"}, {"Quorvel Model 29 PCL6", "QVM29"},
};

// Each row is {driver kind, model number}. A kind can cover several models, as 31 does for 14 and
// 15, while a model has one row. The model numbers index kModels directly, so they must stay below
// kKzEzModelCount.
constexpr KZEzDriverRow kPrinterRows[] = {
    {18, 0},  {19, 1},  {20, 2},  {21, 3},  {22, 4},  {23, 5},  {24, 6},  {25, 8},  {26, 9},  {28, 11},
    {29, 12}, {30, 13}, {31, 14}, {31, 15}, {32, 16}, {33, 17}, {34, 18}, {35, 19}, {35, 20}, {36, 21},
    {36, 22}, {37, 23}, {37, 24}, {38, 25}, {39, 26}, {40, 27}, {40, 28}, {41, 29}};
// The table a model is found in decides its driver type, so models 7 and 10 must stay out of
// kPrinterRows. Kind 24 belongs to printer model 6 and fax model 7, so a kind alone does not tell
// the type.
constexpr KZEzDriverRow kFaxRows[] = {{24, 7}, {27, 10}};
// Raising kKzEzModelCount without adding a driver row stops the build: 28 printer rows and 2 fax
// rows must give 30. Only the sum is compared, not the numbers in the rows.
static_assert(std::size(kPrinterRows) + std::size(kFaxRows) == kKzEzModelCount);

// Bit k for OS kind k; models 0 to 2 name both 9x kinds.
int OsValue(int modelNo, int osKind) {
  switch (osKind) {
    // Model 2 on Windows 95 gives 3, bits 1 and 2 together, while model 3 gives 1.
    case kKzEzOs95: return modelNo <= 2 ? 3 : 1;
    case kKzEzOs98: return modelNo <= 2 ? 3 : 2;
    case kKzEzOsNt4: return 4;
    default: return 8;
  }
}

// Refilled by each GetInfModelList call and handed out by pointer, so a list a caller still holds
// changes with the next call on any CKZEzModel.
KZEzStringList g_kindModels;
KZEzStringList g_faxModels;

}  // namespace

// A number outside the table gives null instead of a read past its end, so the result must be
// checked before use.
const char* qvez::InfModelName(int modelNo) {
  return modelNo >= 0 && modelNo < kKzEzModelCount ? kModels[modelNo].infModel : nullptr;
}
const char* qvez::InfParam(int modelNo) {
  return modelNo >= 0 && modelNo < kKzEzModelCount ? kModels[modelNo].infParam : nullptr;
}

int CKZEzModel::GetModelNoByInfModel(const char* infModel, int* modelNo) const {
  int fax = 0;
  return GetModelInfoByInfModel(infModel, modelNo, &fax);
}

// Walks the driver rows rather than kModels, because the row table holding the match also tells
// printer from fax. The match is exact, including case; on failure *modelNo and *fax keep what the
// caller put there.
int CKZEzModel::GetModelInfoByInfModel(const char* infModel, int* modelNo, int* fax) const {
  if (!infModel) return kKzEzUnknownModel;
  for (const auto& row : kPrinterRows)
    if (std::strcmp(kModels[row.modelNo].infModel, infModel) == 0) {
      *modelNo = row.modelNo;
      *fax = 0;
      return kKzEzModelOk;
    }
  for (const auto& row : kFaxRows)
    if (std::strcmp(kModels[row.modelNo].infModel, infModel) == 0) {
      *modelNo = row.modelNo;
      *fax = 1;
      return kKzEzModelOk;
    }
  return kKzEzUnknownModel;
}

int CKZEzModel::GetInfModelByInfParam(const char* infParam, const char** infModel) const {
  if (!infParam) return kKzEzUnknownModel;
  for (const auto& m : kModels)
    if (std::strcmp(m.infParam, infParam) == 0) {
      *infModel = m.infModel;
      return kKzEzModelOk;
    }
  return kKzEzUnknownModel;
}

int CKZEzModel::SetModel(int modelNo) {
  if (modelNo < 0 || modelNo >= kKzEzModelCount) return kKzEzModelOutOfRange;
  modelNo_ = modelNo;
  // The driver type and row belong to the old model: going from 6 to 7 would otherwise leave row_
  // on a printer row. SetDriverType must therefore be called again after each successful SetModel.
  driverType_ = -1;
  row_ = nullptr;
  return kKzEzModelOk;
}

int CKZEzModel::GetModel(int* modelNo) const {
  if (modelNo_ < 0) return kKzEzNoModel;
  *modelNo = modelNo_;
  return kKzEzModelOk;
}

int CKZEzModel::SetDriverType(int type) {
  if (modelNo_ < 0) return kKzEzNoModel;
  if (type != 0 && type != 1) return kKzEzNoDriverOfType;
  // Generic because the two tables are arrays of different lengths. The pointer it returns refers
  // to a constant table row, so row_ can keep it without owning anything.
  auto find = [&](const auto& rows) -> const KZEzDriverRow* {
    for (const auto& row : rows)
      if (row.modelNo == modelNo_) return &row;
    return nullptr;
  };
  const KZEzDriverRow* row = type == 0 ? find(kPrinterRows) : find(kFaxRows);
  if (!row) return kKzEzNoDriverOfType;
  // Stored only once a row is found, so a refused type leaves the earlier choice in force. For
  // model 7, type 1 finds {24, 7} and type 0 finds nothing.
  row_ = row;
  driverType_ = type;
  return kKzEzModelOk;
}

// Gate for the getters below, which pass its reason on as their own result. The reason is written
// only when the answer is false.
bool CKZEzModel::IsSelectTargetModelAndDrvType(int* reason) const {
  if (modelNo_ < 0) {
    *reason = kKzEzNoModel;
    return false;
  }
  if (driverType_ < 0 || !row_) {
    *reason = kKzEzNoDriverType;
    return false;
  }
  return true;
}

int CKZEzModel::GetDriverType(int* type) const {
  int reason = 0;
  if (!IsSelectTargetModelAndDrvType(&reason)) return reason;
  *type = driverType_;
  return kKzEzModelOk;
}

int CKZEzModel::GetDrvKind(int* drvKind) const {
  int reason = 0;
  if (!IsSelectTargetModelAndDrvType(&reason)) return reason;
  *drvKind = row_->drvKind;
  return kKzEzModelOk;
}

int CKZEzModel::GetInfModel(const char** infModel) const {
  int reason = 0;
  if (!IsSelectTargetModelAndDrvType(&reason)) return reason;
  *infModel = kModels[modelNo_].infModel;
  return kKzEzModelOk;
}

int CKZEzModel::GetOSforIni(int* osValue) const {
  int reason = 0;
  if (!IsSelectTargetModelAndDrvType(&reason)) return reason;
  *osValue = OsValue(row_->modelNo, KZEz_GetOS());
  return kKzEzModelOk;
}

// Reverses OsValue except for 3: model 1 on Windows 95 gives 3, which comes back as the Windows 98
// kind.
int CKZEzModel::OsKindOfValue(int osValue) {
  switch (osValue) {
    case 1: return kKzEzOs95;
    case 2:
    case 3: return kKzEzOs98;  // both Windows 9x kinds keep their records alike
    case 4: return kKzEzOsNt4;
    case 8: return kKzEzOsNt5;
    default: return kKzEzOsOther;
  }
}

int CKZEzModel::GetFormName(char* formName) const {
  int reason = 0;
  if (!IsSelectTargetModelAndDrvType(&reason)) return reason;
  // The %d is copied as it stands; no number is filled in here. The buffer needs at least 10
  // bytes.
  std::strcpy(formName, "Custom %d");
  return kKzEzModelOk;
}

// Printer names come before fax names: kind 24 gives model 06, then model 07. A kind without
// models returns an error code, yet *list still points to a valid, empty list.
int CKZEzModel::GetInfModelList(int drvKind, KZEzStringList** list) const {
  g_kindModels.clear();
  for (const auto& row : kPrinterRows)
    if (row.drvKind == drvKind) g_kindModels.emplace_back(kModels[row.modelNo].infModel);
  for (const auto& row : kFaxRows)
    if (row.drvKind == drvKind) g_kindModels.emplace_back(kModels[row.modelNo].infModel);
  *list = &g_kindModels;
  return g_kindModels.empty() ? kKzEzNoModelOfKind : kKzEzModelOk;
}

void CKZEzModel::GetFaxModelList(KZEzStringList** list) const {
  g_faxModels.clear();
  for (const auto& row : kFaxRows) g_faxModels.emplace_back(kModels[row.modelNo].infModel);
  *list = &g_faxModels;
}

// ---- PATH.INI ---------------------------------------------------------------------------------

CKZEzPath::CKZEzPath() {
  char folder[MAX_PATH];
  if (KZEz_GetProgramDir(folder)) Place(folder);
}

CKZEzPath::CKZEzPath(const char* programFolder) { Place(programFolder); }

void CKZEzPath::Place(const char* folder) {
  pathFile_[0] = '\0';
  // The 8 is the length of "PATH.INI" and the 2 covers a separator and the ending zero, so with a
  // MAX_PATH of 260 the longest folder taken has 249 characters. An empty pathFile_ then marks the
  // object as having no file.
  if (!folder || std::strlen(folder) + 8 + 2 >= MAX_PATH) return;
  std::snprintf(programDir_, sizeof programDir_, "%s", folder);
  KZEz_PathCat(programDir_, "PATH.INI", pathFile_);
}

bool CKZEzPath::IsExistPathFile() const { return pathFile_[0] && KZEz_IsExistFile(pathFile_); }

bool CKZEzPath::ReadIni(const char* section, const char* key, char* value) const {
  value[0] = '\0';
  char read[1024] = {};
  // The odd default text comes back when the key is absent. The buffer is larger than MAX_PATH so
  // that an overlong value is noticed and refused rather than cut short.
  GetPrivateProfileStringA(section, key, "-+-+-+-", read, sizeof read, pathFile_);
  const size_t length = std::strlen(read);
  if (length == 0 || length >= MAX_PATH || std::strcmp(read, "-+-+-+-") == 0) return false;
  std::memcpy(value, read, length + 1);
  return true;
}

bool CKZEzPath::GetDriverPathList(KZEzStringList& list) const {
  if (!pathFile_[0]) return false;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return false;
  const char* section = nullptr;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    // Windows 9x keeps its major and minor version in the high word of the build number: 0x040A is
    // 4.10, Windows 98, and 0x0400 is Windows 95.
    section = HIWORD(info.dwBuildNumber) >= 0x040A ? "WIN98" : "WIN95";
  } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) section = "NT40";
    else if (info.dwMajorVersion == 5 && info.dwMinorVersion <= 2) section = "WIN2000";
    else if (info.dwMajorVersion == 6) section = "WINVista";
  }
  if (!section) return false;
  char lines[1024] = {};
  if (GetPrivateProfileSectionA(section, lines, sizeof lines, pathFile_) == 0) return false;
  // The section arrives as zero-terminated lines closed by an empty one. For "A" and "BC" the
  // lines start at offsets 0 and 2, and the loop stops at 5.
  for (const char* line = lines; *line; line += std::strlen(line) + 1) {
    if (*line == ';') continue;
    // A folder the file names stays inside the program's folder: the file
    // lies on the media beside the program, and a line climbing out of it
    // would take a driver from wherever it points.
    char joined[MAX_PATH];
    if (std::strpbrk(line, ":/") || !KZEz_PathCat(programDir_, line, joined)) continue;
    // A line with backslashes or ".." gets past the character test, so the joined path is checked
    // as a whole; an empty result drops the line.
    const std::string folder = qvinst::PathInsideMedia(programDir_, joined);
    if (!folder.empty()) list.push_back(folder);
  }
  return true;
}

// ---- Supported model lists ---------------------------------------------------------------------

CKindModelNames* CKindModelNameSet::Find(int drvKind) {
  for (auto& list : lists_)
    if (list->DrvKind() == drvKind) return list.get();
  return nullptr;
}

CKindModelNames& CKindModelNameSet::Make(int drvKind) {
  if (CKindModelNames* found = Find(drvKind)) return *found;
  // The lists are held by pointer, so a reference returned by Make stays valid when lists_ grows.
  lists_.push_back(std::make_unique<CKindModelNames>(drvKind));
  return *lists_.back();
}

void CKindModelNameSet::Append(int drvKind, const KZEzStringList& names) {
  CKindModelNames& list = Make(drvKind);
  list.insert(list.end(), names.begin(), names.end());
}

void CKindModelNameSet::Add(int drvKind, const std::string& name) { Make(drvKind).push_back(name); }

// Looks up with Find, not Make, so asking for an unknown kind empties out and adds no list to the
// set.
void CKindModelNameSet::CopyTo(int drvKind, KZEzStringList& out) {
  out.clear();
  if (CKindModelNames* list = Find(drvKind)) out.assign(list->begin(), list->end());
}

CKindModelNameSet& KZEzSupportModels() {
  static CKindModelNameSet set;
  return set;
}
