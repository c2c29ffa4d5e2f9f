// The models whose drivers the start-up tool installs (the model table with
// its printer and fax driver rows), the driver folders "PATH.INI" names for
// the running Windows, and the supported model names per driver kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

using KZEzStringList = std::vector<std::string>;

inline constexpr int kKzEzModelCount = 30;

// Results of CKZEzModel.
enum KZEzModelResult : int {
  kKzEzModelOk = 0,
  kKzEzNoModel = -1,
  kKzEzNoDriverType = -2,
  kKzEzNoDriverOfType = -3,
  kKzEzUnknownModel = -4,
  kKzEzModelOutOfRange = -6,
  kKzEzNoModelOfKind = -13,
};

// One driver row: a driver kind and the model it installs.
struct KZEzDriverRow {
  int drvKind;
  int modelNo;
};

class CKZEzModel {
 public:
  CKZEzModel() = default;

  int GetModelNoByInfModel(const char* infModel, int* modelNo) const;
  int GetModelInfoByInfModel(const char* infModel, int* modelNo, int* fax) const;
  int GetInfModelByInfParam(const char* infParam, const char** infModel) const;
  int SetModel(int modelNo);
  int GetModel(int* modelNo) const;
  int SetDriverType(int type);  // 0 printer, 1 fax
  int GetDriverType(int* type) const;
  int GetDrvKind(int* drvKind) const;
  int GetInfModel(const char** infModel) const;
  int GetOSforIni(int* osValue) const;
  // The OS kind an OS value names (QVSETUP.INI's "OS": 1 or 2 and 3 the
  // Windows 9x kinds, 4 NT 4.0, 8 Windows 2000 and later); -1 for a value
  // that names none or both families.
  static int OsKindOfValue(int osValue);
  int GetFormName(char* formName) const;
  // The INF model names of a driver kind (printer rows, then fax rows), in a
  // list valid until the next call.
  int GetInfModelList(int drvKind, KZEzStringList** list) const;
  void GetFaxModelList(KZEzStringList** list) const;

 private:
  bool IsSelectTargetModelAndDrvType(int* reason) const;

  int driverType_ = -1;
  int modelNo_ = -1;
  const KZEzDriverRow* row_ = nullptr;
};

// The driver folders of the running Windows, from "PATH.INI" beside the program.
class CKZEzPath {
 public:
  CKZEzPath();
  // The folder "PATH.INI" is looked for in (the program's folder by default).
  explicit CKZEzPath(const char* programFolder);
  bool IsExistPathFile() const;
  // Appends the section's folders, each joined to the program folder; a
  // folder that would climb out of the program folder is left out.
  bool GetDriverPathList(KZEzStringList& list) const;
  const char* PathFile() const { return pathFile_; }

 protected:
  bool ReadIni(const char* section, const char* key, char* value) const;

 private:
  void Place(const char* folder);

  char programDir_[260] = {};
  char pathFile_[260] = {};
};

// The supported model names of one driver kind.
class CKindModelNames : public KZEzStringList {
 public:
  explicit CKindModelNames(int drvKind) : drvKind_(drvKind) {}
  int DrvKind() const { return drvKind_; }

 private:
  int drvKind_;
};

// Every driver kind's list, at most one each, in the order they were made.
class CKindModelNameSet {
 public:
  CKindModelNames* Find(int drvKind);
  void Append(int drvKind, const KZEzStringList& names);
  void Add(int drvKind, const std::string& name);
  // The caller's list emptied, then the kind's names (none for a kind without a list).
  void CopyTo(int drvKind, KZEzStringList& out);
  void RemoveAll() { lists_.clear(); }

 private:
  CKindModelNames& Make(int drvKind);
  std::vector<std::unique_ptr<CKindModelNames>> lists_;
};

// The library's one set, from load to unload.
CKindModelNameSet& KZEzSupportModels();

namespace qvez {
// The model table's columns, for the installer object and the tests.
const char* InfModelName(int modelNo);
const char* InfParam(int modelNo);
}  // namespace qvez
