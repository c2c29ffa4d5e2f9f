/*
 * Builds the set of layout items and the links between them at start-up, then answers questions
 * about items by name. Initialize creates the access object and the three interpreters, collects
 * the items into allItems_ with a name index in items_, and turns the two sheet hierarchies into
 * links_. A question about one item goes through GetInterpreter, which finds the item and the
 * interpreter that accepts its type, and the interpreter reads the description again for the
 * answer. Questions about nesting between top-level items use links_ alone.
 */
#include "LayoutHandler.h"
#include "LayoutLookup.h"

#include <algorithm>
#include <stdexcept>

namespace Kzpf {

CLayoutHandler::CLayoutHandler() = default;

CLayoutHandler::~CLayoutHandler() {
  // The interpreters hold the access object: they go first.
  controls_.reset();
  dialogs_.reset();
  root_.reset();
  access_.reset();
  // The map holds plain pointers into allItems_, so it is emptied before the objects they point to
  // are destroyed.
  items_.clear();
  allItems_.clear();
  links_.clear();
}

bool CLayoutHandler::Initialize(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) {
  access_ = std::make_unique<CDXDLayoutAccess>(description);
  root_ = std::make_unique<CRootInterpreter>(access_.get(), manager);
  dialogs_ = std::make_unique<CDlgInterpreter>(access_.get(), manager);
  controls_ = std::make_unique<CCtrlInterpreter>(access_.get(), manager);
  BuildLayoutMap();
  // AddHierarchyLevel only appends, so the guard keeps links already read from being added a
  // second time.
  if (links_.empty()) BuildHierarchy();
  return true;
}

void CLayoutHandler::CreateLayoutInfos(std::vector<std::unique_ptr<CLayoutInfo>>* work) {
  auto addEntries = [this](const DxdNodeKey* node, CLayoutInfo* parent, DWORD level,
                           std::vector<std::unique_ptr<CLayoutInfo>>* list) {
    for (size_t row = 1; row < kLayoutTypeCount; ++row) {
      const LayoutTypeRow& type = LayoutTypeTable[row];
      if (type.level != level) continue;
      std::list<DxdNodeKey> entries;
      access_->GetEntriesList(node, type.keyword, &entries);
      for (const DxdNodeKey& entry : entries) {
        if (entry.index == 0) continue;
        std::string name;
        access_->GetNodeText(&entry, &name);
        list->push_back(std::make_unique<CLayoutInfo>(entry, parent, &type, std::move(name)));
      }
    }
  };
  // Top-level items, then containers at any depth, then the controls of
  // every item found so far (controls included), breadth first.
  addEntries(nullptr, nullptr, 1, work);
  // The loop goes by index and reads size() afresh because addEntries appends to the same vector,
  // which is how containers inside containers are reached. A reallocation moves only the
  // unique_ptrs, so item and the parent pointers stay valid.
  for (size_t i = 0; i < work->size(); ++i) {
    CLayoutInfo* item = (*work)[i].get();
    addEntries(&item->GetNode(), item, 2, work);
  }
  for (size_t i = 0; i < work->size(); ++i) {
    CLayoutInfo* item = (*work)[i].get();
    addEntries(&item->GetNode(), item, 3, work);
  }
}

void CLayoutHandler::BuildLayoutMap() {
  std::vector<std::unique_ptr<CLayoutInfo>> work;
  CreateLayoutInfos(&work);
  for (auto& item : work) {
    // The first item found for a name wins: top-level definitions before
    // nested references. The others stay alive as parents of what was
    // found below them.
    items_.emplace(item->GetName(), item.get());
    // The move comes after the emplace because it leaves item null. The object itself stays where
    // it is, so the pointer just stored in items_ remains good.
    allItems_.push_back(std::move(item));
  }
}

void CLayoutHandler::BuildHierarchy() {
  // Both sheets hang their outermost items under the same "Root", so a walk from there covers the
  // document and the printer properties together.
  for (const char* kind : {"DOCPROP", "DEVPROP"}) {
    DxdNodeKey hierarchy;
    if (access_->FindEntry(nullptr, "*LayoutHierarchy:", kind, &hierarchy)) AddHierarchyLevel(hierarchy, "Root");
  }
}

void CLayoutHandler::AddHierarchyLevel(const DxdNodeKey& node, const std::string& parent) {
  std::list<DxdNodeKey> entries;
  access_->GetLevelEntries(&node, 1, entries, false);
  for (const DxdNodeKey& entry : entries) {
    std::string name;
    access_->GetNodeText(&entry, &name);
    // The link is stored before the entry's own children are visited. A tab T holding a dialog D
    // gives T under "Root", then D under T.
    links_.push_back(HierarchyLink{name, parent});
    AddHierarchyLevel(entry, name);
  }
}

// Null for a name that is no item: every lookup through it answers a miss
// (LayoutLookup.h).
CDXDInterpreter* CLayoutHandler::GetInterpreter(const std::string& name, const CLayoutInfo** item) {
  auto found = items_.find(name);
  if (found == items_.end() || root_ == nullptr) return nullptr;
  *item = found->second;
  const LayoutTypeRow& type = *found->second->GetType();
  // The order of the three does not decide anything: for the rows of the table their Accepts tests
  // do not overlap.
  for (CDXDInterpreter* interpreter :
       {static_cast<CDXDInterpreter*>(root_.get()), static_cast<CDXDInterpreter*>(dialogs_.get()),
        static_cast<CDXDInterpreter*>(controls_.get())}) {
    if (interpreter->Accepts(type)) return interpreter;
  }
  // Every item is a dialog's or a control's; nothing else reaches here.
  return nullptr;
}

bool CLayoutHandler::EnumResourceDlls(std::list<std::string>& out) {
  return root_ != nullptr && root_->EnumResourceDlls(out);
}

bool CLayoutHandler::GetResourceDllName(const std::string& kind, std::u16string& out) {
  return root_ != nullptr && root_->GetResourceDllName(kind, out);
}

bool CLayoutHandler::EnumTopLevels(const std::string& kind, std::list<std::string>& out) {
  // Unlike the two resource library calls above, which answer false before Initialize, this one
  // throws, with the same text the interpreter uses for an unknown kind.
  if (root_ == nullptr) throw std::invalid_argument("CRootInterpreter::EnumTopLevels");
  return root_->EnumTopLevels(kind, out);
}

bool CLayoutHandler::EnumTabs(const std::string& kind, std::list<std::string>& out) {
  if (root_ == nullptr) throw std::invalid_argument("CRootInterpreter::EnumTabs");
  return root_->EnumTabs(kind, out);
}

bool CLayoutHandler::GetLayoutEntries(const std::string& name, std::list<std::string>& out, bool sort) {
  std::list<std::string> names;
  CollectDescendants(name, names);
  // unique() drops only neighbouring equals, so it relies on the sort. Both work on the local
  // list, so names already in out are neither reordered nor removed.
  if (sort) {
    names.sort();
    names.unique();
  }
  out.splice(out.end(), names);
  return true;
}

bool CLayoutHandler::EnumLayout(const std::string& name, std::list<std::string>& out, bool fileOrder) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  // The null test must stay first: for an unknown name item is still null, and the call would
  // dereference it. The same pattern guards the other lookups by name below.
  return interpreter != nullptr && interpreter->EnumChildren(*item, out, fileOrder);
}

bool CLayoutHandler::GetResource(const std::string& name, const std::string& attribute, std::u16string& library,
                                 DWORD& id) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  return interpreter != nullptr && interpreter->GetResource(*item, attribute, library, id);
}

bool CLayoutHandler::GetFeature(const std::string& name, std::string& feature) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  return interpreter != nullptr && interpreter->GetFeature(*item, feature);
}

bool CLayoutHandler::GetFeatures(const std::string& name, std::vector<std::string>& features) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  return interpreter != nullptr && interpreter->GetFeatures(*item, features);
}

DWORD CLayoutHandler::GetLayoutTypeID(const std::string& name) {
  auto found = items_.find(name);
  if (found == items_.end()) return kLayoutTypeUnknown;
  // The id alone does not tell the level: a menu answers 26 both at the top and inside another
  // item.
  return found->second->GetType()->typeId;
}

std::string& CLayoutHandler::GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  // Never hand back what the text held before: no value (or no such item)
  // is the empty text.
  std::string value;
  if (interpreter == nullptr || !interpreter->GetAttribute(*item, key, value)) value.clear();
  // The text is written last, after key and name have been used, so a caller may pass the same
  // string for text and for one of them.
  text = std::move(value);
  return text;
}

int CLayoutHandler::GetLayoutLevel(const std::string& name) {
  const CLayoutInfo* item = nullptr;
  CDXDInterpreter* interpreter = GetInterpreter(name, &item);
  return interpreter != nullptr ? interpreter->GetLevel(*item) : kLayoutLevelUnknown;
}

bool CLayoutHandler::CollectDescendants(const std::string& name, std::list<std::string>& out) {
  // The path starts with the name itself, so a link leading back to the starting item is
  // recognised too.
  std::vector<std::string> path{name};
  CollectDescendants(name, out, path);
  return true;
}

void CLayoutHandler::CollectDescendants(const std::string& name, std::list<std::string>& out,
                                        std::vector<std::string>& path) {
  // Links are matched by name alone, so an item placed in both sheets shows the children of both
  // places each time it is expanded.
  for (const HierarchyLink& link : links_) {
    if (link.parent != name) continue;
    out.push_back(link.child);
    // An item nested below an item of its own name would be expanded
    // without end: it is listed but not followed again.
    if (std::find(path.begin(), path.end(), link.child) != path.end()) continue;
    // The path holds only the items being expanded now, not all those seen, so an item under two
    // parents is expanded under each. With links A under Root, B under A and A under B, a walk
    // from Root lists A, B, A and stops there.
    path.push_back(link.child);
    CollectDescendants(link.child, out, path);
    path.pop_back();
  }
}

}  // namespace Kzpf
