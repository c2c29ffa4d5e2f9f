// The whole SNMP framework's shared interfaces, and the factories of the
// request objects that the device-communication layer provides.
#pragma once

#include "CPmcAutoPtr"
#include "CPmcString.h"
#include "CPmcText.h"
#include "CPmsSnmpTarget.h"
#include "IPmcNetworkAddress.h"
#include "IPmcPtrList.h"
#include "IPmcString.h"
#include "IPmsPdu.h"
#include "IPmsSnmpTarget.h"
#include "IPmsValue.h"
#include "PmcLog.h"
#include "PmcResult.h"
#include "PmsBer.h"

class IPmcGetData;
class IPmcFindDeviceSnmp;

// Get/set request object and device finder (community "public").
PMC_EXPORTED IPmcGetData* pmc_create_get_data(long* result);  // exported by the library
IPmcFindDeviceSnmp* pmc_create_find_device_snmp(long* result);
