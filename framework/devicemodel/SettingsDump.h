// The debug log's dump of the private settings (mask bit kLogPrivateDevmode,
// DebugLog.h): "OutputBin", "OutputMethod", "OutputColor" and
// "BypassPaperType" (the last left out when the "DefaultOption" of "PDLKind"
// is "PS"), read through a device model or through the device-model manager.
// A setting that cannot be read is reported as such; the value of a protected
// feature (its description says "*Security:" "Encrypt") is written as a mask.
#pragma once

#include "DebugLog.h"

namespace Kzpf {

class CDeviceModel;
class IDeviceModelMgr;

void DumpPrivateDevmode(CLog& log, CDeviceModel* model);
void DumpPrivateDevmode(CLog& log, IDeviceModelMgr* manager);

}  // namespace Kzpf
