// The device-data manager's connections and the colour profile of a new
// queue (20.108's steps of CreatePrinter).
#include <cstring>

#include "FieldText.h"
#include "TargetPrinter.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/DeviceDataManager.h"
#include "qvinst/SystemKind.h"

namespace qvlinst {
namespace {

// The manager's library bound for one connection: every entry or none. A
// connection that opened a handle terminates it before the library goes.
class DdmBinding {
 public:
  DdmBinding() = default;
  ~DdmBinding() { Free(); }
  DdmBinding(const DdmBinding&) = delete;
  DdmBinding& operator=(const DdmBinding&) = delete;

  // Loading again first drops the library held, so a binding has one module at most. The entry
  // pointers may be used only after true: on false no library is held and they lead nowhere.
  bool Load(const std::string& path) {
    Free();
    if (path.empty()) return false;
    module_ = LoadLibraryA(path.c_str());
    if (!module_) return false;
    // Each entry assigned as its own type (a write through a FARPROC* would
    // alias the typed members, which the optimiser may not see).
    static_assert(std::size(qvinst::kDdmEntryNames) == 10);
    const char* const* names = qvinst::kDdmEntryNames;
    // A name is tied to its type only by its position in the table, so both orders must change
    // together. The chain stops at the first entry that is not found.
    const bool all = Bind(&initialize, names[0]) && Bind(&initializeSpecial, names[1]) && Bind(&getValue, names[2]) &&
                     Bind(&setValue, names[3]) && Bind(&getString, names[4]) && Bind(&setString, names[5]) &&
                     Bind(&save, names[6]) && Bind(&saveForUser, names[7]) && Bind(&terminate, names[8]) &&
                     Bind(&updateOptions, names[9]);
    if (!all) Free();
    return all;
  }
  // A connection for the queue (the PostScript colour kind's own form).
  qvinst::DdmHandle Open(const std::string& queue, uint32_t kind) {
    if (kind == qvinst::kDriverPostScript) {
      int32_t one = 1;
      return initializeSpecial(queue.c_str(), 0, &one);
    }
    return initialize(queue.c_str(), 0);
  }

  qvinst::DdmInitializeEx initialize = nullptr;
  qvinst::DdmInitializeExSpecialOne initializeSpecial = nullptr;
  qvinst::DdmGetValue getValue = nullptr;
  qvinst::DdmSetValue setValue = nullptr;
  qvinst::DdmGetStringData getString = nullptr;
  qvinst::DdmSetStringData setString = nullptr;
  qvinst::DdmSaveData save = nullptr;
  qvinst::DdmSaveDataForUser saveForUser = nullptr;
  qvinst::DdmTermination terminate = nullptr;
  qvinst::DdmUpdateDeviceOptions updateOptions = nullptr;

 private:
  template <typename Entry>
  bool Bind(Entry* slot, const char* name) {
    *slot = reinterpret_cast<Entry>(GetProcAddress(module_, name));
    return *slot != nullptr;
  }
  void Free() {
    // The handles are not closed here. Terminate lives in the library, so whoever opened a handle
    // must call it before the binding goes out of scope.
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  HMODULE module_ = nullptr;
};

}  // namespace

std::string CTargetPrinter::DdmLibraryPath() {
  // Only a path that is not empty counts as kept; after an empty result the next call looks
  // DLLPATH up again.
  if (ddmPath_.empty()) ddmPath_ = MediaPath(Ini("DDMIF", "DLLPATH"));
  return ddmPath_;
}

bool CTargetPrinter::WriteInitialDeviceData(const LogicalPrinterInfo& printer) {
  DdmBinding ddm;
  if (!ddm.Load(DdmLibraryPath())) return false;
  // The plain form is used here whatever the driver kind, unlike the duplex and options steps,
  // which go through Open.
  const qvinst::DdmHandle handle = ddm.initialize(Field(printer.queueName, qvinst::kNameChars).c_str(), 0);
  if (!handle) return false;
  bool ok = ddm.setValue(handle, qvinst::kDdmInitialFlag, 1) == 1;
  if (ok && printer.colourMode == 3) {
    const std::string text = Field(printer.colourPassword, qvinst::kNameChars);
    // The length passed counts the terminating zero: a text of 4 characters is sent as 5.
    ok = ddm.setValue(handle, qvinst::kDdmTextFlag, 1) == 1 &&
         ddm.setString(handle, qvinst::kDdmInitialText, text.c_str(), static_cast<DWORD>(text.size() + 1)) == 1;
  }
  // Once a value was refused nothing is saved, yet the handle is still terminated below, and a
  // failed close makes the result false too.
  ok = ok && ddm.save(handle) == 1;
  const bool closed = ddm.terminate(handle) == 1;
  return ok && closed;
}

bool CTargetPrinter::ApplyDefaultDuplex(const LogicalPrinterInfo& printer) {
  // Zero asks for no default, so this succeeds without loading the library.
  if (defaultDuplex_ == 0) return true;
  DdmBinding ddm;
  if (!ddm.Load(DdmLibraryPath())) return false;
  const qvinst::DdmHandle handle = ddm.Open(Field(printer.queueName, qvinst::kNameChars), printer.driverKind);
  if (!handle) return false;
  int32_t current = -1;
  // A value that cannot be read becomes -1, which equals no target, so the setting is then
  // written.
  if (ddm.getValue(handle, qvinst::kDdmDuplex, &current) != 1) current = -1;
  // 1 and 3 stand for themselves and any other value becomes 2: a stored 2 or 7 both give 2.
  const int32_t target = defaultDuplex_ == 1 ? 1 : defaultDuplex_ == 3 ? 3 : 2;
  bool ok = true;
  // A queue already at the target is neither set nor saved, only closed.
  if (current != target)
    ok = ddm.setValue(handle, qvinst::kDdmDuplex, target) == 1 && ddm.save(handle) == 1;
  const bool closed = ddm.terminate(handle) == 1;
  return ok && closed;
}

bool CTargetPrinter::UpdateDeviceOptions(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer) {
  if (model.source == qvinst::kSourceNetworkPath) return true;
  DdmBinding ddm;
  if (!ddm.Load(DdmLibraryPath())) return false;
  const qvinst::DdmHandle handle = ddm.Open(Field(printer.queueName, qvinst::kNameChars), printer.driverKind);
  if (!handle) return false;
  const bool updated = ddm.updateOptions(handle, "", "") == 1;
  // The result of the close is not looked at here; the update alone decides.
  ddm.terminate(handle);
  return updated;
}

bool CTargetPrinter::InstallColorProfileForQueue(const std::string& profile, const std::string& queue) {
  // With no profile named, or in any other environment, there is nothing to do, and that counts as
  // success.
  if (profile.empty() ||
      (environmentKind_ != qvinst::kEnv9x && environmentKind_ != qvinst::kEnvX86 && environmentKind_ != qvinst::kEnvX64))
    return true;
  // The colour library from the system folder, bound by name.
  HMODULE cms = LoadLibraryA(qvinst::SystemProgram("mscms.dll").c_str());
  if (!cms) return false;
  using FolderFn = BOOL(WINAPI*)(LPCSTR, LPSTR, PDWORD);
  using InstallFn = BOOL(WINAPI*)(LPCSTR, LPCSTR);
  using AssociateFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR);
  auto folderOf = reinterpret_cast<FolderFn>(GetProcAddress(cms, "GetColorDirectoryA"));
  auto install = reinterpret_cast<InstallFn>(GetProcAddress(cms, "InstallColorProfileA"));
  auto associate = reinterpret_cast<AssociateFn>(GetProcAddress(cms, "AssociateColorProfileWithDeviceA"));
  bool ok = folderOf && install && associate;
  if (ok) {
    char folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    // The order matters: the profile is installed by its full path in the colour folder, then tied
    // to the queue by its bare file name. Nothing here copies the file, so it must already be in
    // that folder.
    ok = folderOf(nullptr, folder, &size) && install(nullptr, (std::string(folder) + "\\" + profile).c_str()) &&
         associate(nullptr, profile.c_str(), queue.c_str());
  }
  FreeLibrary(cms);
  return ok;
}

}  // namespace qvlinst
