/*
 * Reads and changes driver settings through the two manager interfaces and puts a few questions to
 * Windows. Functions given an IDeviceModelMgr mostly read through ReadFeatureValue, those given an
 * IDataMgr mostly through ReadData; both turn a failed read into an empty text, but ReadData also
 * reports the failure, for callers that must tell unreadable from empty. Larger answers are built
 * from smaller ones: the document name helper takes its prefixes from GetExePrefixDescriptions,
 * and IsCurrentOptionConstrained hands the current value to IsOptionInConstrainedList. Writes go
 * out one SetValue at a time, so a call that stops midway keeps what it has already written.
 */
#include "FeatureState.h"

#include <cstring>
#include <memory>
#include <set>

#include "CstRecords.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "DriverCustomizeInfo.h"
#include "KzText.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

// The value is cleared again after a failure because the manager may have filled it partly;
// callers can then use the text without looking at the result.
bool ReadData(IDataMgr* dataMgr, const std::string& feature, std::string* value) {
  value->clear();
  if (dataMgr == nullptr || FAILED(dataMgr->GetValue(feature, *value))) {
    value->clear();
    return false;
  }
  return true;
}

// Layout items nest only a few levels; deeper nesting means the layout data
// loop back into themselves.
constexpr int kMaxLayoutDepth = 64;

// Resets the features of the children of `entry`, then descends into each child; the features of
// `entry` itself are not touched. `path` holds the items from the start of the walk down to
// `entry`, not everything visited, so an item that sits in two separate branches is reset in both.
void ResetChildren(IDataMgr* dataMgr, const std::string& entry, std::set<std::string>* path, int depth) {
  if (depth > kMaxLayoutDepth) return;
  StringList children;
  if (!dataMgr->EnumLayout(entry, children, false)) return;
  for (const std::string& child : children) {
    if (path->count(child) != 0) continue;  // an item below itself
    StringVector features;
    if (dataMgr->GetLayoutFeatures(child, features)) {
      for (const std::string& feature : features) {
        StringVector defaults;
        // A feature without a readable "DefaultOption" keeps its current value, and the result of
        // SetValue is not looked at, so one refused feature does not stop the rest of the group.
        if (SUCCEEDED(dataMgr->GetFeatureAttribute(feature, std::string("DefaultOption"), defaults)) &&
            !defaults.empty()) {
          dataMgr->SetValue(feature, defaults.front());
        }
      }
    }
    // The child is on the path only while its own subtree is walked. Without the erase, a later
    // branch holding the same item would skip it as if it were a loop.
    path->insert(child);
    ResetChildren(dataMgr, child, path, depth + 1);
    path->erase(child);
  }
}

}  // namespace

std::string ReadFeatureValue(IDeviceModelMgr* manager, const std::string& feature) {
  std::string value;
  if (manager == nullptr || FAILED(manager->GetValue(feature, value))) value.clear();
  return value;
}

// Worked example: the five bytes "A", NUL, "B", NUL, NUL give keyword "A" (pos becomes 2) and
// value "B" (pos becomes 4), which are written; the next keyword is empty and ends the walk.
void ApplyDeviceSettingsList(IDeviceModelMgr* manager, DWORD size, const void* buffer) {
  if (manager == nullptr || buffer == nullptr) return;
  const char* data = static_cast<const char*>(buffer);
  // One NUL-terminated text from `pos`; false when its terminator is not
  // inside the buffer.
  auto next = [&](DWORD* pos, std::string* text) {
    // The search covers only the bytes left in the buffer. Callers make sure that pos is below
    // size first, since the subtraction is unsigned.
    const void* end = std::memchr(data + *pos, '\0', size - *pos);
    if (end == nullptr) return false;
    const DWORD length = static_cast<DWORD>(static_cast<const char*>(end) - (data + *pos));
    text->assign(data + *pos, length);
    *pos += length + 1;
    return true;
  };
  DWORD pos = 0;
  while (pos < size) {
    std::string keyword;
    if (!next(&pos, &keyword) || keyword.empty()) return;
    std::string value;
    // A keyword whose value is missing or cut off at the end of the buffer
    // is not written: a partial value would be stored as if it were whole.
    if (pos >= size || !next(&pos, &value)) return;
    // An empty value is written like any other; only an empty keyword ends the list. Pairs are
    // written as they are met, so those before a cut pair stay in force.
    manager->SetValue(keyword, value);
  }
}

bool GetTempFolderForUser(std::u16string* folder) {
  if (folder == nullptr) return false;
  for (const char16_t* pattern : {u"%TMP%\\", u"%TEMP%\\", u"%windir%\\"}) {
    WCHAR expanded[kMaxSystemPath] = {};
    // A folder that does not fit is refused by the expansion, never cut.
    if (!ExpandEnvironmentStringsForUserW(nullptr, pattern, expanded, kMaxSystemPath)) continue;
    // Expansion leaves an undefined variable as it stands, so an unchanged text means that the
    // variable does not exist and the next pattern is tried.
    if (std::u16string_view(expanded) == pattern) continue;
    folder->assign(expanded);
    return true;
  }
  return false;
}

bool IsWatermarkSelected(IDeviceModelMgr* manager) { return !ReadFeatureValue(manager, "wmName").empty(); }

// The first item that is "On" settles the answer; the remaining ones are then not read.
bool GetHeaderFooterItems(IDeviceModelMgr* manager) {
  for (const char* item : {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                           "HFDateToPrint", "HFTimeToPrint"}) {
    if (ReadFeatureValue(manager, item) == "On") return true;
  }
  return false;
}

bool IsFeatureValueTrue(IDeviceModelMgr* manager, const std::string& key) {
  std::string value;
  return manager != nullptr && SUCCEEDED(manager->GetGlobalAttribute(key, value)) && value == "True";
}

// The result of ReadData is dropped on purpose of the comparison: an unreadable feature counts as
// empty, so it matches an empty option and no other.
bool IsFeatureValue(IDataMgr* dataMgr, const std::string& feature, const std::string& option) {
  std::string value;
  ReadData(dataMgr, feature, &value);
  return value == option;
}

HRESULT GetBidiFeatureKeyword(IDataMgr* dataMgr, std::string* feature) {
  if (feature == nullptr) return E_FAIL;
  std::string set;
  if (!ReadData(dataMgr, "pfsst_FeatureSet", &set)) return E_FAIL;
  if (set == "KZ" || set == "WJQ") {
    *feature = "GetTrayInfomation";
    return S_OK;
  }
  if (set == "RV") {
    *feature = "BiDirectionalCommunication";
    return S_OK;
  }
  return E_FAIL;
}

bool IsWarningDisplayShown(IDeviceModelMgr* manager) { return ReadFeatureValue(manager, "WarningDisplaying") == "Show"; }

bool GetProcessExeName(std::u16string* name) {
  if (name == nullptr) return false;
  LPWSTR line = GetCommandLineW();
  if (line == nullptr) return false;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(line, &count);
  if (args == nullptr) return false;
  // The program text is copied before LocalFree, because the argument strings live in the same
  // block as the array that is released.
  std::u16string program = count > 0 && args[0] != nullptr ? std::u16string(args[0]) : std::u16string();
  LocalFree(args);
  if (count < 1) return false;
  // "C:\Windows\splwow64.exe" gives "splwow64.exe"; a text without a backslash is taken whole.
  const size_t slash = program.rfind(u'\\');
  *name = slash == std::u16string::npos ? program : program.substr(slash + 1);
  return true;
}

bool IsSplwow64Process() {
  std::u16string name;
  if (!GetProcessExeName(&name)) return false;
  return qvplat::EqualNoCase(name, u"splwow64") || qvplat::EqualNoCase(name, u"splwow64.exe");
}

// Asks for the type and size first and reads the text only when both fit. `name` is written only
// on success, and once the key is open every path runs through RegCloseKey.
bool GetWinlogonDefaultUserName(std::u16string* name) {
  if (name == nullptr) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool ok = false;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, kDefaultUserNameValue, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      type == REG_SZ && bytes >= 1 && bytes <= kMaxDefaultUserNameBytes) {
    // One character more than the value, zeroed: a stored text without its
    // terminator still ends inside the buffer.
    WCHAR buffer[kMaxDefaultUserNameBytes / sizeof(WCHAR) + 1] = {};
    // The size goes in as the room offered, 256 of the buffer's 258 bytes, and comes back as the
    // bytes stored. The last character is thus never overwritten. Type and size are checked again
    // because the value can change between the two queries.
    DWORD read = kMaxDefaultUserNameBytes;
    if (RegQueryValueExW(key, kDefaultUserNameValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &read) ==
            ERROR_SUCCESS &&
        type == REG_SZ && read <= kMaxDefaultUserNameBytes) {
      // The registry counts bytes, the loop counts characters; an odd last byte is dropped by the
      // division. The scan stops at the first NUL, so the terminator does not become part of the
      // name.
      const size_t units = read / sizeof(WCHAR);
      size_t length = 0;
      while (length < units && buffer[length] != u'\0') ++length;
      if (length > 0) {
        name->assign(buffer, length);
        ok = true;
      }
    }
  }
  RegCloseKey(key);
  return ok;
}

// The checks run from cheap to costly: no customisation, option already set, the feature's own
// lock, then the constraint engine. Both engine calls only ask about the change; nothing is set
// here through SetValue.
bool CanChangeToOption(IDataMgr* dataMgr, const std::string& feature, const std::string& option) {
  if (dataMgr == nullptr) return false;
  IDeviceModelMgr* manager = dataMgr->GetDeviceModelMgr();
  CDriverCustomizeInfo driver(manager, dataMgr->GetPrinterHandle());
  if (!driver.IsCustomized(nullptr)) return true;

  std::string current;
  ReadData(dataMgr, feature, &current);
  if (current == option) return true;

  CCustomizeInfo customize(manager);
  // A locked feature may still take the very option it is locked to, which matters when its
  // current value is a different one.
  if (customize.IsNotChange(feature.c_str()) && !customize.IsLockedTo(feature.c_str(), option.c_str())) return false;

  // Without a constraint handler (none could be made for the description)
  // no rule ties other features to the change.
  if (dataMgr->GetCstHandler() == nullptr) return true;
  CWhyCstInfo why;
  dataMgr->CheckChange(nullptr, 0, feature, option, why);
  const int32_t kind = why.GetKind();
  if (kind == kCstNotAllow || kind == kCstDimout || kind == kCstHide) {
    // A conflict alone does not forbid the change, since the resolution may move the other setting
    // out of the way. It does so only when that setting sits on the option it is locked to.
    for (const CstFeatureOption& reason : why.GetReasons()) {
      if (customize.IsLockedTo(reason.feature.c_str(), reason.option.c_str())) return false;
    }
  }

  // The resolution must not move a locked feature off the option it is
  // locked to (setting it to that very option is harmless).
  CFinalSolutionsInfo solutions;
  dataMgr->ResolveChange(nullptr, 0, feature, option, solutions);
  for (const CstFeatureOption& pair : solutions.GetSolutions()) {
    if (customize.IsNotChange(pair.feature.c_str()) &&
        !customize.IsLockedTo(pair.feature.c_str(), pair.option.c_str())) {
      return false;
    }
  }
  return true;
}

// `bin` is taken by value because its text is altered between the two writes. With "OutputMethod"
// at "MailBin1" and bin "MailBin2", the settings become "MailBin2" and "MainBin2".
bool ApplyMailboxOutputBin(IDeviceModelMgr* manager, std::string bin) {
  if (manager == nullptr) return false;
  std::string specify;
  if (FAILED(manager->GetValue(std::string("SpecifyMailboxBin"), specify)) || specify != "System") return false;
  const std::string method = ReadFeatureValue(manager, "OutputMethod");
  const std::string outputBin = ReadFeatureValue(manager, "OutputBin");

  const bool isMailbox = bin.find("MailBin") != std::string::npos;
  const bool fromMailboxOrTray =
      method.find("MailBin") != std::string::npos || outputBin == "TopTray" || outputBin == "CenterTray";
  if (bin == method || !isMailbox || !fromMailboxOrTray) return false;

  // "OutputMethod" must be written before the name is altered, and "OutputBin" follows only when
  // that write was accepted.
  if (FAILED(manager->SetValue(std::string("OutputMethod"), bin))) return false;
  bin[3] = 'n';  // "MailBin<n>" -> "MainBin<n>"; a mailbox name is at least 7 characters
  return SUCCEEDED(manager->SetValue(std::string("OutputBin"), bin));
}

void GetExePrefixDescriptions(IDeviceModelMgr* manager, std::vector<std::u16string>* descriptions) {
  if (manager == nullptr || descriptions == nullptr) return;
  const std::string feature = "ExePrefixInfo";
  std::vector<std::string> options;
  if (FAILED(manager->GetOptionList(feature, options, 0))) return;
  for (const std::string& option : options) {
    std::vector<std::string> values;
    // Options without a description are passed over, so the list can be shorter than the option
    // list and its indexes do not match the options.
    if (SUCCEEDED(manager->GetOptionAttribute(feature, option, std::string("*Description:"), values)) &&
        !values.empty()) {
      descriptions->push_back(Utf8ToWide(values.front()));
    }
  }
}

void GetDocNameWithoutAppName(IDeviceModelMgr* manager, std::u16string* docName) {
  if (manager == nullptr || docName == nullptr) return;
  if (ReadFeatureValue(manager, "RemoveAppNamefromDocName") != "On") return;
  std::vector<std::u16string> prefixes;
  GetExePrefixDescriptions(manager, &prefixes);
  // The order of the options decides: only the first matching prefix is removed. With "App" listed
  // before "App - ", the name "App - Plan" becomes " - Plan", so the longer prefix has to come
  // first to take effect.
  for (const std::u16string& prefix : prefixes) {
    // An empty description names no program.
    if (prefix.empty() || docName->compare(0, prefix.size(), prefix) != 0) continue;
    docName->erase(0, prefix.size());
    return;
  }
}

bool IsOptionInConstrainedList(IDataMgr* dataMgr, const std::string& feature, const std::string& option) {
  if (dataMgr == nullptr || dataMgr->GetCstHandler() == nullptr) return false;
  CCstOptionsInfo options;
  if (!dataMgr->GetConstrainedOptions(nullptr, 0, feature, options)) return false;
  for (const CstOptionLevel& entry : options.GetList()) {
    // Entries at other levels do not count, even when they name the same option.
    if (entry.option == option && entry.level == kCstMarked) return true;
  }
  return false;
}

bool IsCurrentOptionConstrained(IDataMgr* dataMgr, const std::string& feature) {
  std::string current;
  // An unreadable value must end here; passed on as an empty text it would be looked up as if it
  // were an option.
  if (!ReadData(dataMgr, feature, &current)) return false;
  return IsOptionInConstrainedList(dataMgr, feature, current);
}

bool IsCurrentOptionListed(IDataMgr* dataMgr, const std::string& feature) {
  std::string current;
  if (!ReadData(dataMgr, feature, &current)) return false;
  StringVector options;
  if (FAILED(dataMgr->GetOptionList(feature, options, 0))) return false;
  for (const std::string& option : options) {
    if (option == current) return true;
  }
  return false;
}

bool ResetGroupToDefaults(IDataMgr* dataMgr, const std::string& layoutEntry) {
  if (dataMgr == nullptr) return true;
  // The starting entry is put on the path first, so that a layout leading back to it does not walk
  // it a second time.
  std::set<std::string> path{layoutEntry};
  ResetChildren(dataMgr, layoutEntry, &path, 0);
  return true;
}

}  // namespace Kzpf
