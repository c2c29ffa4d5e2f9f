// The build of a device-model manager's keyword map: one feature object for
// every feature the driver can show or store. Four sources are merged, in
// this order of precedence: the description's features (each made by the
// factory, which picks the class by keyword), the core driver's features that
// no description feature maps onto, the fields of the public DEVMODE (the
// manager's AddPublicDevmodeFeatures) and three system pseudo-features
// ("OSType", "CPUType", "PluginType"). A keyword keeps the first object
// entered for it.
//
// The build fills the manager's keyword map (EnterFeature), its keyword list
// (the description keywords kept, in description order, then the remaining
// core keywords in the core driver's order), the strings the core keywords of
// the list point into, and the index of the first core keyword.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

class CDeviceModel;
class CDeviceModelMgr;
class CFeature;

// The whole build, run once while the manager's keyword list is empty. False,
// creating nothing, when the container lacks the description or the core
// model, or when either fails to list its features.
bool BuildFeatures(CDeviceModelMgr* manager);

// Keeps the description features that have no core-keyword entry
// ("*GPDKeywordMap:" under Unidrv, "*PPDKeywordMap:" under Pscript) or whose
// entry names a keyword the core driver lists, appending their keywords to
// the manager's keyword list and the mapped core keywords to `taken`;
// removes the other nodes from `nodes`. True.
bool FilterDescriptionFeatures(CDeviceModelMgr* manager, CDeviceModel* descriptionModel,
                               std::vector<DxdNodeKey>& nodes, std::vector<std::string>& taken,
                               const char* const* coreKeywords, DWORD coreCount);

// Sets the first core index to the length of the keyword list, then keeps a
// copy of every core keyword that is not taken, not "RESDLL" and does not
// begin with '%', and appends those copies to the keyword list. True.
bool CollectCoreFeatures(CDeviceModelMgr* manager, const std::vector<std::string>& taken,
                         const char* const* coreKeywords, DWORD coreCount);

// The factory: one object per description node, of the class its keyword
// picks, entered into the keyword map. True.
bool CreateDescriptionFeatures(CDeviceModelMgr* manager, const std::vector<DxdNodeKey>& nodes);

// The object of one description feature, its class chosen by keyword; null
// when it cannot be made.
std::unique_ptr<CFeature> CreateDescriptionFeature(CDeviceModelMgr* manager, const char* keyword,
                                                   const DxdNodeKey& node);

// One CFeature_GpdPpd per core keyword string. True.
bool CreateCoreFeatures(CDeviceModelMgr* manager);

// The keyword map's object of the keyword, or null.
CFeature* FindFeatureObject(CDeviceModelMgr* manager, const char* keyword);

}  // namespace Kzpf
