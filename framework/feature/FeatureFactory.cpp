// The build of the manager's keyword map and the factory of description
// features.
#include "FeatureFactory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "ComputedFeatures.h"
#include "DerivedFeatures.h"
#include "DerivedPaperSizeFeatures.h"
#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"
#include "Feature.h"
#include "PaperSizeFeatures.h"
#include "PerfectBindingFeatures.h"
#include "SystemFeatures.h"

namespace Kzpf {

namespace {

// Both texts must be non-null: strcmp reads them unchecked. The compare is byte for byte, so case
// matters in every keyword test of the factory.
bool Is(const char* keyword, const char* name) { return std::strcmp(keyword, name) == 0; }

// A fold over ||: it stops at the first name that matches and is false when none does.
template <typename... Names>
bool IsAny(const char* keyword, Names... names) {
  return (Is(keyword, names) || ...);
}

// The text of the description model's attribute of a feature node.
std::optional<std::string> NodeText(CDeviceModel* model, const DxdNodeKey& node, const char* key) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // Anything but S_OK with data counts as "no entry". The filter relies on that difference:
  // nullopt means the feature has no core keyword, while an empty text would be a core keyword
  // that must be listed.
  if (model->GetFeatureAttributeOfNode(&node, key, &type, &data, &size) != S_OK || !data) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(data);
  // The scan is bounded by the size, so a text without a terminator is not read past its block.
  // The binary form below takes the whole size, as it carries no terminator to stop at.
  if (type == kAttrTypeString) return std::string(text, strnlen(text, size));
  if (type == kAttrTypeBinary) return std::string(text, size);
  return std::nullopt;
}

// The entry that names a feature's core keyword depends on the core driver that runs. The
// container must not be null here.
const char* KeywordMapKey(CDeviceModelContainer* container) {
  return container->IsUnidrvCore() ? "*GPDKeywordMap:" : "*PPDKeywordMap:";
}

// Null entries of the list are skipped; a null list is fine as long as the count is 0, which
// BuildFeatures ensures.
bool ListHolds(const char* const* list, DWORD count, const std::string& text) {
  for (DWORD i = 0; i < count; ++i)
    if (list[i] && text == list[i]) return true;
  return false;
}

// Null when memory runs out: the feature is then left out.
template <typename T>
std::unique_ptr<T> Make(CDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                        const DxdNodeKey& node, BYTE needOptionUpdate) {
  return std::unique_ptr<T>(new (std::nothrow) T(manager, container, keyword, node, needOptionUpdate));
}

// For features without a description node: the model kind takes the node's place, and the
// option-update byte is fixed at 0.
template <typename T>
std::unique_ptr<T> MakeSystem(CDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                              int modelKind) {
  return std::unique_ptr<T>(new (std::nothrow) T(manager, container, keyword, modelKind, 0));
}

void Enter(CDeviceModelMgr* manager, std::unique_ptr<CFeature> feature) {
  if (feature == nullptr) return;
  // The keyword is fetched before the move. Inside one call the order of argument evaluation is
  // open, and the pointer could already have been moved from when GetKeyword ran.
  const char* keyword = feature->GetKeyword();
  manager->EnterFeature(keyword, std::move(feature));
}

}  // namespace

// All checks that can fail come before the first change to the manager, so a false result leaves
// its keyword list and map as they were. The steps after them run in order of precedence, because
// a keyword keeps the first object entered for it.
bool BuildFeatures(CDeviceModelMgr* manager) {
  if (!manager) return false;
  CDeviceModelContainer* container = manager->GetContainer();
  if (!container) return false;
  CDeviceModel* description = container->GetModel(kModelKindPlugIn);
  CDeviceModel* core = container->GetModel(kModelKindCore);
  if (!description || !core) return false;

  std::vector<DxdNodeKey> nodes;
  if (FAILED(description->EnumFeatureNodes(&nodes))) return false;
  const char* const* coreKeywords = nullptr;
  DWORD coreCount = 0;
  if (FAILED(core->GetFeatureList(&coreKeywords, &coreCount))) return false;
  // A null list is treated as an empty one. Description features that name a core keyword then
  // find no match and are dropped.
  if (!coreKeywords) coreCount = 0;

  std::vector<std::string> taken;
  // Runs before the core features are collected because it fills `taken`. If a description feature
  // maps onto "PageSize" and the core driver lists it, "PageSize" goes into `taken` and gets no
  // separate core feature.
  FilterDescriptionFeatures(manager, description, nodes, taken, coreKeywords, coreCount);
  CollectCoreFeatures(manager, taken, coreKeywords, coreCount);
  CreateDescriptionFeatures(manager, nodes);
  CreateCoreFeatures(manager);
  manager->AddPublicDevmodeFeatures();

  // Entered only where no other feature has the keyword.
  Enter(manager, MakeSystem<CFeature_OSType>(manager, container, "OSType", kModelKindPlugIn));
  Enter(manager, MakeSystem<CFeature_CPUType>(manager, container, "CPUType", kModelKindPlugIn));
  Enter(manager, MakeSystem<CFeature_PluginType>(manager, container, "PluginType", kModelKindPlugIn));
  return true;
}

bool FilterDescriptionFeatures(CDeviceModelMgr* manager, CDeviceModel* descriptionModel,
                               std::vector<DxdNodeKey>& nodes, std::vector<std::string>& taken,
                               const char* const* coreKeywords, DWORD coreCount) {
  // Cleared before the early return, so the caller gets an empty list even without a manager or
  // model.
  taken.clear();
  if (!manager || !descriptionModel) return true;
  CDeviceModelContainer* container = manager->GetContainer();
  const char* key = KeywordMapKey(container);
  std::vector<const char*>& keywords = manager->FeatureKeywords();
  std::vector<DxdNodeKey> kept;
  kept.reserve(nodes.size());
  CDeviceDescription_PlugIn_bin* description = manager->GetDeviceDescription();
  for (const DxdNodeKey& node : nodes) {
    std::optional<std::string> mapped = NodeText(descriptionModel, node, key);
    if (mapped && !ListHolds(coreKeywords, coreCount, *mapped)) continue;  // maps onto nothing: no object
    // The keyword is the node's own text, which lives in the description.
    const char* keyword = description ? description->GetText(&node) : nullptr;
    // A node without a text has no keyword to be found under, so it is dropped like an unmatched
    // mapping.
    if (!keyword) continue;
    // Keyword, mapped name and node are recorded together, after both checks, so the keyword list
    // and the kept nodes stay in the same order.
    keywords.push_back(keyword);
    if (mapped) taken.push_back(*mapped);
    kept.push_back(node);
  }
  // The caller's vector now holds just the kept nodes; CreateDescriptionFeatures later makes
  // objects from it and therefore does not repeat the filter.
  nodes.swap(kept);
  return true;
}

bool CollectCoreFeatures(CDeviceModelMgr* manager, const std::vector<std::string>& taken,
                         const char* const* coreKeywords, DWORD coreCount) {
  if (!manager) return true;
  std::vector<const char*>& keywords = manager->FeatureKeywords();
  std::vector<std::string>& strings = manager->CoreKeywordStrings();
  // Taken before anything is appended: the index marks where the description keywords end and is
  // what CreateCoreFeatures starts from.
  manager->SetFirstCoreIndex(static_cast<DWORD>(keywords.size()));
  // Clearing the strings invalidates pointers an earlier run put into the keyword list, which is
  // one reason the build runs once on an empty list.
  strings.clear();
  for (DWORD i = 0; coreKeywords && i < coreCount; ++i) {
    const char* keyword = coreKeywords[i];
    if (!keyword || keyword[0] == '%' || Is(keyword, "RESDLL")) continue;
    // A core feature that a description feature already maps onto is reached through that feature,
    // so a second object for it is not made.
    if (std::find(taken.begin(), taken.end(), keyword) != taken.end()) continue;
    strings.emplace_back(keyword);
  }
  // Pointers into the strings only once the vector has stopped growing.
  for (const std::string& s : strings) keywords.push_back(s.c_str());
  return true;
}

// Chooses the class by comparing the keyword with one name after another; a keyword that matches
// nothing becomes a plain CFeature_PlugIn. The last Make argument is the option-update byte, which
// the paper-size choices below set to 1.
std::unique_ptr<CFeature> CreateDescriptionFeature(CDeviceModelMgr* manager, const char* keyword,
                                                   const DxdNodeKey& node) {
  if (!manager || !keyword) return nullptr;
  CDeviceModelContainer* c = manager->GetContainer();
  // Without a container the core driver counts as not Unidrv, which selects the Pscript variants.
  bool unidrv = c && c->IsUnidrvCore();
  const char* k = keyword;

  if (Is(k, "PaperSize")) {
    if (unidrv) return Make<CFeature_PaperSize_Uni>(manager, c, k, node, 1);
    return Make<CFeature_PaperSize_PS>(manager, c, k, node, 1);
  }
  if (Is(k, "OutputPaperSize")) return Make<CFeature_OutputPaperSize>(manager, c, k, node, 1);
  if (IsAny(k, "CustomPageWidth", "CustomPageLength")) return Make<CFeature_CustomSize>(manager, c, k, node, 0);
  if (IsAny(k, "BookletOutputPaperSize", "SPPaperSize", "SPPaperSize2nd"))
    return Make<CFeature_PaperSize_Common>(manager, c, k, node, 1);
  if (Is(k, "AccountingSystem")) {
    auto f = Make<CFeature_AccountingSystem>(manager, c, k, node, 0);
    // Set after construction, since the common constructor signature has no place for it; the null
    // check covers a failed allocation.
    if (f) f->SetFallbackDefault("Standard");
    return f;
  }
  if (Is(k, "wmPreviewPaperSize")) return Make<CFeature_wmPreviewPaperSize>(manager, c, k, node, 1);
  if (Is(k, "wmLogfont")) return Make<CFeature_LogFont>(manager, c, k, node, 0);
  if (Is(k, "FormFolder")) return Make<CFeature_FormFolder>(manager, c, k, node, 0);
  if (Is(k, "SpecialPagesSummary")) return Make<CFeature_SpecialPageSummary>(manager, c, k, node, 0);
  if (Is(k, "InputBin")) {
    auto f = Make<CFeature_InputBin>(manager, c, k, node, 0);
    // Built once more so that the options translate even without a core
    // keyword.
    if (f) f->BuildOptionMap(c);
    return f;
  }
  if (Is(k, "WarningDisplaying")) return Make<CFeature_WarningDisplaying>(manager, c, k, node, 0);
  if (IsAny(k, "MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize", "MarginsEntry3_PaperSize",
            "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize"))
    return Make<CFeature_MarginsPaperSize>(manager, c, k, node, 1);
  if (Is(k, "DefaultSource")) {
    auto f = Make<CFeature_DefaultSource>(manager, c, k, node, 0);
    if (f) f->SetFormSource("FormSource");
    return f;
  }
  if (Is(k, "FunctionSettings")) return Make<CFeature_FunctionSettings>(manager, c, k, node, 0);
  // "TrueTypeFont" gets the special class under Unidrv only and otherwise falls through to the
  // plain class at the end; "TTOption" gets it under both core drivers.
  if ((unidrv && Is(k, "TrueTypeFont")) || Is(k, "TTOption"))
    return Make<CFeature_TrueTypeFont>(manager, c, k, node, 0);
  if (Is(k, "SpecifyZoomValue")) return Make<CFeature_SpecifyZoomValue>(manager, c, k, node, 0);
  if (Is(k, "IndependentScaling")) return Make<CFeature_IndependentScaling>(manager, c, k, node, 0);
  if (Is(k, "wmPreviewInColor")) return Make<CFeature_PreviewInColor>(manager, c, k, node, 0);
  if (IsAny(k, "Units", "PerfectBindingUnits")) return Make<CFeature_Units>(manager, c, k, node, 0);
  if (Is(k, "RegionalPaperSetting")) return Make<CFeature_RegionalPaperSetting>(manager, c, k, node, 0);
  if (Is(k, "SwitchPaperSize")) return Make<CFeature_SwitchPaperSize>(manager, c, k, node, 0);
  if (Is(k, "MarginShiftPosition")) return Make<CFeature_MarginShiftPosition>(manager, c, k, node, 0);
  if (Is(k, "FinishingSize")) return Make<CFeature_PaperSize_PerfectBinding_FinishingSize>(manager, c, k, node, 1);
  if (Is(k, "BodyPaperSize")) return Make<CFeature_PaperSize_PerfectBinding>(manager, c, k, node, 1);
  if (Is(k, "CoverPaperSize")) return Make<CFeature_PaperSize_PerfectBinding_CoverPaperSize>(manager, c, k, node, 1);
  if (Is(k, "MFNaviPaperSize")) return Make<CFeature_MFNaviPaperSize>(manager, c, k, node, 1);
  return Make<CFeature_PlugIn>(manager, c, k, node, 0);
}

bool CreateDescriptionFeatures(CDeviceModelMgr* manager, const std::vector<DxdNodeKey>& nodes) {
  if (!manager) return true;
  CDeviceDescription_PlugIn_bin* description = manager->GetDeviceDescription();
  if (!description) return true;
  for (const DxdNodeKey& node : nodes) {
    // The object borrows this pointer, so the description has to outlive the features made from
    // it.
    const char* keyword = description->GetText(&node);
    if (!keyword) continue;
    Enter(manager, CreateDescriptionFeature(manager, keyword, node));
  }
  return true;
}

bool CreateCoreFeatures(CDeviceModelMgr* manager) {
  if (!manager) return true;
  CDeviceModelContainer* container = manager->GetContainer();
  std::vector<const char*>& keywords = manager->FeatureKeywords();
  size_t first = manager->GetFirstCoreIndex();
  size_t count = manager->CoreKeywordStrings().size();
  // The second condition keeps the index inside the keyword list should it be shorter than the
  // first core index plus the string count. The features borrow the keyword pointers, so the core
  // strings must stay unchanged afterwards.
  for (size_t i = 0; i < count && first + i < keywords.size(); ++i) {
    Enter(manager, MakeSystem<CFeature_GpdPpd>(manager, container, keywords[first + i], kModelKindCore));
  }
  return true;
}

CFeature* FindFeatureObject(CDeviceModelMgr* manager, const char* keyword) {
  if (!manager || !keyword) return nullptr;
  return manager->FindFeature(keyword);
}

}  // namespace Kzpf
