/*
 * Answers questions about a single layout item, or about the sheets and resource libraries as a
 * whole, by reading the description on each call. The base class does the work for items: plain
 * reads for children and resources, and two recursive walks through "*Switch:" blocks for features
 * and attributes. One walk follows just the branches chosen by the current settings, which it gets
 * from the device model manager; the other visits all branches and needs no settings. The derived
 * classes state which item types they serve, and the root one adds the questions that concern no
 * single item.
 */
#include <algorithm>
#include <stdexcept>

#include "DeviceModelMgr.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "ResourceHandler.h"

namespace Kzpf {

namespace {

// Nested switches deeper than this are not followed: a description of real
// layouts nests a handful at most.
constexpr int kMaxSwitchDepth = 64;

const char* ResourceKey(const std::string& attribute) {
  if (attribute == "Resource") return "*Resource:";
  if (attribute == "Title") return "*Title:";
  if (attribute == "Name") return "*rcNameID:";
  if (attribute == "SubResource") return "*SubResource:";
  if (attribute == "FavoriteName") return "*FavoriteName:";
  return nullptr;
}

// The n-th child of a key, for every n, in file order.
template <typename Visit>
void ForEachChild(CDXDAccess& access, const DxdNodeKey& node, const char* key, Visit visit) {
  // One key object is reused for all children, so a visitor that wants to keep a child must copy
  // it. The visitor returns false to end the walk early.
  DxdNodeKey child;
  for (DWORD n = 0; access.FindChild(&node, key, n, &child); ++n) {
    if (!visit(child)) return;
  }
}

}  // namespace

// ---- CDXDInterpreter -----------------------------------------------------------

bool CDXDInterpreter::EnumChildren(const CLayoutInfo& item, std::list<std::string>& out, bool fileOrder) {
  // Level 2 with deeper levels included takes in containers and controls but leaves out nested
  // top-level items.
  return access_->GetLevelNames(&item.GetNode(), 2, out, true, fileOrder);
}

bool CDXDInterpreter::GetResource(const CLayoutInfo& item, const std::string& attribute, std::u16string& library,
                                  DWORD& id) {
  const char* key = ResourceKey(attribute);
  if (key == nullptr) throw std::invalid_argument("CDXDInterpreter::GetResource");
  id = 0;
  std::string value;
  if (!access_->GetValue(&item.GetNode(), key, 0, &value)) return false;

  // "...RESDLL.<option>.<id>": the option's library keeps the caller's text
  // when the option names no file, and an id that is not decimal digits is
  // a failed resolution rather than resource 0.
  static constexpr char kPrefix[] = "RESDLL.";
  const size_t at = value.find(kPrefix);
  if (at == std::string::npos) return false;
  // sizeof counts the closing null, hence the minus one. For "x.RESDLL.Main.120" the prefix is at
  // 2, the option starts at 9 and the next dot is at 13, giving option "Main" and id text "120".
  // An option name therefore cannot contain a dot.
  const size_t optionStart = at + sizeof(kPrefix) - 1;
  const size_t dot = value.find('.', optionStart);
  if (dot == std::string::npos) return false;
  const std::string option = value.substr(optionStart, dot - optionStart);
  const std::string idText = value.substr(dot + 1);

  DxdNodeKey feature, entry;
  if (!access_->FindEntry(nullptr, "*Feature:", "RESDLL", &feature)) return false;
  if (!access_->FindEntry(&feature, "*Option:", option.c_str(), &entry)) return false;
  std::string fileName;
  if (access_->GetValue(&entry, "*Name:", 0, &fileName)) library = Utf8ToWide(fileName);
  DWORD parsed = 0;
  // Parsing goes into a local so that id stays 0 on failure. The library may already have been
  // replaced by then, so a false result does not mean it is unchanged.
  if (!ParseDecimalDword(idText.c_str(), &parsed)) return false;
  id = parsed;
  return true;
}

bool CDXDInterpreter::GetFeature(const CLayoutInfo& item, std::string& feature) {
  return GetValueWithSwitch(item.GetNode(), "*Feature:", feature);
}

bool CDXDInterpreter::GetFeatures(const CLayoutInfo& item, std::vector<std::string>& features) {
  CollectValuesAllCases(item.GetNode(), "*Feature:", features, 0);
  // The whole vector is sorted and thinned out, including anything the caller had in it before the
  // call. An item without features still gives true.
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  return true;
}

bool CDXDInterpreter::GetAttribute(const CLayoutInfo& item, const std::string& key, std::string& value) {
  return GetValueWithSwitch(item.GetNode(), key, value);
}

bool CDXDInterpreter::Accepts(const LayoutTypeRow&) const { return false; }

int CDXDInterpreter::GetLevel(const CLayoutInfo& item) {
  int level = 0;
  // This counts real nesting, not the level of the type row: a "*CheckBox:" directly inside a
  // "*Tab:" is at 2 here, though its row says 3.
  for (const CLayoutInfo* at = &item; at != nullptr; at = at->GetParent()) ++level;
  return level;
}

bool CDXDInterpreter::GetValueWithSwitch(const DxdNodeKey& node, const std::string& key, std::string& value) {
  struct Walk {
    CDXDInterpreter* self;
    const std::string& key;
    std::string& value;
    bool Run(const DxdNodeKey& at, int depth) {
      // A value standing directly under the node wins over any in a switch. The test comes before
      // the depth limit, so the branch reached through the 64th nested switch is still read, but
      // its own switches are not.
      if (self->access_->GetValue(&at, key.c_str(), 0, &value)) return true;
      if (depth >= kMaxSwitchDepth) return false;
      bool found = false;
      ForEachChild(*self->access_, at, "*Switch:", [&](const DxdNodeKey& switchNode) {
        DxdNodeKey branch;
        // A selected branch that lacks the key does not end the search: found stays false and the
        // next switch of the same node is tried.
        if (self->EvaluateSwitch(switchNode, branch) && Run(branch, depth + 1)) found = true;
        return !found;
      });
      return found;
    }
  };
  return Walk{this, key, value}.Run(node, 0);
}

bool CDXDInterpreter::EvaluateSwitch(const DxdNodeKey& switchNode, DxdNodeKey& branch) {
  std::string feature;
  if (manager_ == nullptr || !access_->GetNodeText(&switchNode, &feature)) return false;
  std::string current;
  // A value that cannot be read selects no branch, not the default.
  if (FAILED(manager_->GetValue(feature, current))) return false;
  // The current value must have a case of its own to be preferred. With the feature at "B" and
  // only "*Case: A" and "*Default:" present, the default branch is taken.
  if (access_->FindEntry(&switchNode, "*Case:", current.c_str(), &branch)) return true;
  return access_->FindChild(&switchNode, "*Default:", 0, &branch);
}

void CDXDInterpreter::CollectValuesAllCases(const DxdNodeKey& node, const std::string& key,
                                            std::vector<std::string>& out, int depth) {
  // The output is shared by all branches of the recursion, so growth is measured against the size
  // on entry. Testing for an empty list would stop the walk once an earlier branch had added
  // something.
  const size_t before = out.size();
  access_->GetValuesVector(&node, key.c_str(), &out, false);
  if (out.size() != before || depth >= kMaxSwitchDepth) return;
  ForEachChild(*access_, node, "*Switch:", [&](const DxdNodeKey& switchNode) {
    for (const char* branchKey : {"*Case:", "*Default:"}) {
      ForEachChild(*access_, switchNode, branchKey, [&](const DxdNodeKey& branch) {
        // Branches are gathered without asking for the current value, and repeats are kept. Cases
        // holding F1 and F2 and a default holding F1 give F1, F2, F1, which GetFeatures reduces to
        // F1, F2.
        CollectValuesAllCases(branch, key, out, depth + 1);
        return true;
      });
    }
    return true;
  });
}

// ---- The interpreters of the handler ----------------------------------------------

bool CRootInterpreter::Accepts(const LayoutTypeRow& type) const { return type.typeId == kLayoutRoot; }

bool CDlgInterpreter::Accepts(const LayoutTypeRow& type) const {
  return type.typeId == kLayoutTab || type.typeId == kLayoutDialog || type.typeId == kLayoutPropSheet ||
         type.typeId == kLayoutPropPage;
}

bool CCtrlInterpreter::Accepts(const LayoutTypeRow& type) const {
  // Menus and trees need naming because they also occur at level 1; the level test covers the
  // rest. Together with CDlgInterpreter this takes in each table row except the root, so a new
  // level 1 type must be added to one of the two.
  return type.typeId == kLayoutMenu || type.typeId == kLayoutTree || type.level > 1;
}

bool CRootInterpreter::EnumResourceDlls(std::list<std::string>& out) {
  DxdNodeKey feature;
  // False means that the description has no RESDLL feature. If it has one whose options name no
  // files, the result is true with nothing added.
  if (!Access()->FindEntry(nullptr, "*Feature:", "RESDLL", &feature)) return false;
  std::list<std::string> options;
  Access()->GetValuesList(&feature, "*Option:", &options, false);
  std::list<std::string> names;
  for (const std::string& option : options) {
    DxdNodeKey entry;
    std::string name;
    // An option that names no file contributes nothing.
    if (Access()->FindEntry(&feature, "*Option:", option.c_str(), &entry) &&
        Access()->GetValue(&entry, "*Name:", 0, &name)) {
      names.push_back(name);
    }
  }
  names.sort();
  names.unique();
  out.splice(out.end(), names);
  return true;
}

bool CRootInterpreter::GetResourceDllName(const std::string& kind, std::u16string& out) {
  return GetDefaultResourceDll(*Access(), kind.c_str(), &out);
}

bool CRootInterpreter::FindHierarchy(const std::string& kind, const char* routine, DxdNodeKey* out) {
  // An unknown kind is a caller's error and throws with the routine's name, while a valid kind
  // whose hierarchy is absent just gives false.
  if (kind != "DOCPROP" && kind != "DEVPROP") throw std::invalid_argument(routine);
  return Access()->FindEntry(nullptr, "*LayoutHierarchy:", kind.c_str(), out);
}

bool CRootInterpreter::EnumTopLevels(const std::string& kind, std::list<std::string>& out) {
  DxdNodeKey hierarchy;
  if (!FindHierarchy(kind, "CRootInterpreter::EnumTopLevels", &hierarchy)) return false;
  std::list<DxdNodeKey> work;
  Access()->GetLevelEntries(&hierarchy, 1, work, false);
  std::list<std::string> names;
  // This works because work is a std::list: appending keeps the iterator, the entry reference and
  // the end position valid, so new entries are reached in turn. A vector could reallocate under
  // the loop.
  for (const DxdNodeKey& entry : work) {  // grows while it is walked
    Access()->GetLevelEntries(&entry, 1, work, false);
    std::string name;
    if (Access()->GetNodeText(&entry, &name)) names.push_back(name);
  }
  names.sort();
  names.unique();
  out.splice(out.end(), names);
  return true;
}

bool CRootInterpreter::EnumTabs(const std::string& kind, std::list<std::string>& out) {
  DxdNodeKey hierarchy;
  if (!FindHierarchy(kind, "CRootInterpreter::EnumTabs", &hierarchy)) return false;
  // Tabs nested inside other items are not looked for, and a hierarchy without tabs still answers
  // true.
  Access()->GetValuesList(&hierarchy, "*Tab:", &out, false);
  return true;
}

}  // namespace Kzpf
