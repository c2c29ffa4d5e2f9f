/*
 * Answers which direct-capability features the job can offer and carries the requests held in an
 * EscapeStatus over to the device parameters. ApplyEscapeRequests drives the rest: it walks the
 * six requests, asks IsCustomizable about the layout ones, then lets QueryDirectCapability and
 * DualColourCode decide on and supply the value of 0x010E. The helpers read the level and the gate
 * from context->escapeStatus, while the requests and saved values live in the status passed in, so
 * both have to describe the same job.
 */
#include "EscapeRequests.h"

#include <cstring>

#include "DeviceModelMgr.h"
#include "DeviceParams.h"
#include "PdevJob.h"

namespace kzr {
namespace {

constexpr uint32_t kLevel20 = 0x02000000u, kLevel21 = 0x02010000u;

// The first row that fits wins, so a feature with two rows needs the higher level first: 0x1102
// gives 0x10 at level 0x02010000 and falls to the zero row at 0x02000000. Swapped, the second row
// would not be reached.
constexpr DirectCapability kCapabilities[] = {
    {0x1101, 0x1071, kLevel20, {0x7F8F, 0xFF00, 0xFF00}},
    {0x1102, 0x1072, kLevel21, {0x10, 0, 0}},
    {0x1102, 0x1072, kLevel20, {0, 0, 0}},
    {0x1103, 0x1073, kLevel21, {0x1F, 0, 0}},
    {0x1104, 0x1074, kLevel20, {0x31F, 0x8B, 0}},
    {0x1108, 0x1078, kLevel20, {1, 0, 0}},
    {0x1105, 0x1075, kLevel20, {0, 0, 0}},
    {0x1106, 0x1077, kLevel20, {0, 0, 0}},
    {0x1107, 0x1077, kLevel20, {0, 0, 0}},
    {0x1110, 0x1080, kLevel20, {1, 0, 0}},
    {0x1111, 0x1081, kLevel20, {1, 0, 0}},
    {0x1112, 0x1082, kLevel20, {1, 0, 0}},
    {0x1113, 0x1083, kLevel20, {1, 0, 0}},
    {0x1114, 0x1084, kLevel20, {1, 0, 0}},
    {0x1115, 0x1085, kLevel20, {1, 0, 0}},
    {0x1116, 0x1086, kLevel20, {1, 0, 0}},
};

bool FeatureKeywordIs(RendererContext* context, const char* feature, const char* keyword, const char* expected) {
  char value[64] = {};
  return context->pdev != nullptr &&
         Kzpf::PdevGetFeatureKeywordValue(context->pdev, feature, keyword, sizeof(value), value) &&
         std::strcmp(value, expected) == 0;
}

// The requests in the escape status's order, and the order they are applied in.
constexpr uint16_t kRequested[6] = {0x0127, 0x0108, 0x0126, 0x0141, 0x0128, 0x0010};
constexpr int kApplyOrder[6] = {5, 0, 1, 2, 3, 4};

// A fixed value of the model: the description keeps the family and the
// page language as single-option features, which the settings answer; a
// description keyword of the name stands in where there is no such feature.
bool ModelValue(RendererContext* context, const char* name, char* buffer, WORD size) {
  // Both calls take context->pdev as it is; callers check it for null first.
  return Kzpf::PdevGetFeatureValue(context->pdev, name, size, buffer) ||
         Kzpf::PdevGetDeviceValue(context->pdev, name, size, buffer);
}

}  // namespace

int QueryDirectCapability(RendererContext* context, uint16_t feature, DirectCapability* row) {
  if (context == nullptr) return -1;
  const EscapeStatus& s = context->escapeStatus;
  if (feature == 0x1102 && GetParamChecked(context, 0x0535, kParamFlag, 4) != 0) return -1;
  if (s.level < kLevel20 || s.level > kLevel21) return -1;
  for (const DirectCapability& entry : kCapabilities) {
    if (entry.feature != feature || s.level < entry.lowestLevel) continue;
    DirectCapability found = entry;
    // Clearing 0xC turns 0x31F into 0x313. The change is made on a copy, because the table is
    // constant.
    if (feature == 0x1104 && !s.layoutAllowed) found.values[0] &= ~0xCu;
    if (feature == 0x1103 && (!s.colourSwitchAllowed || GetParamChecked(context, 0x1452, kParamLong4, 4) == 1 ||
                              FeatureKeywordIs(context, "OutputColor", "*CustomizeFlag:", "NotChange") ||
                              context->colourModeLock))
      return -1;
    if (feature >= 0x1110 && feature <= 0x1116) {
      char set[16] = {}, kind[16] = {};
      // A missing PDLKind does not rule the feature out, but a missing pfsst_FeatureSet does.
      const bool own = context->pdev != nullptr && ModelValue(context, "pfsst_FeatureSet", set, sizeof(set)) &&
                       std::strcmp(set, "KZ") == 0 &&
                       !(ModelValue(context, "PDLKind", kind, sizeof(kind)) && std::strcmp(kind, "PS") == 0);
      if (!own) return -1;
    }
    if (row != nullptr) *row = found;
    return 0;
  }
  return -1;
}

bool IsCustomizable(RendererContext* context, uint16_t parameter) {
  // Unless the gate value is 1, the features are not consulted and the parameter counts as
  // customizable.
  if (context->escapeStatus.gateOpen != 1) return true;
  const char* feature = parameter == 0x0127 ? "MultipleUp" : parameter == 0x0108 ? "ImageOrder"
                        : parameter == 0x0126 ? "NupOrientation" : nullptr;
  // A keyword that cannot be read counts as different from "NotChange", so the request is let
  // through.
  return feature == nullptr || !FeatureKeywordIs(context, feature, "*CustomizeFlag:", "NotChange");
}

int DualColourCode(RendererContext* context) {
  // Red, blue, green, cyan, magenta, yellow.
  static constexpr int kCodes[] = {0, 4, 6, 5, 7, 8, 9};
  // Selection 2, blue, gives 6; 7 or more lies outside the table and gives 0, like no selection.
  const uint32_t selection = context->jobSettings.evaluated.dualColour;
  return selection < 7 ? kCodes[selection] : 0;
}

int ApplyEscapeRequests(RendererContext* context, EscapeStatus* status) {
  if (context == nullptr || status == nullptr) return -1;
  status->applied = 0;
  for (const int i : kApplyOrder) {
    const uint16_t number = kRequested[i];
    // The old value is kept before the skips below, so saved[i] is filled for absent and refused
    // requests too. The index is the request's own, not its place in the apply order.
    status->saved[i] = GetParamShort(context, number);
    if (status->requests[i] == -1) continue;
    if ((number == 0x0127 || number == 0x0108 || number == 0x0126) && !IsCustomizable(context, number)) continue;
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(status->requests[i]));
    SetDeviceParam(number, context, &value);
  }
  // Read before the manager can change 0x010E below, so that the earlier value is the one kept.
  status->saved[6] = GetParamShort(context, 0x010E);
  if (status->colourSwitching && status->gateOpen == 1 && QueryDirectCapability(context, 0x1103, nullptr) == 0) {
    auto* manager = context->pdev != nullptr ? dynamic_cast<Kzpf::CDeviceModelMgr*>(context->pdev->GetDeviceModelMgr())
                                             : nullptr;
    if (manager != nullptr) manager->SetDdmValue(nullptr, 0, 0x010E, DualColourCode(context));
  }
  status->applied = 1;
  return 0;
}

}  // namespace kzr
