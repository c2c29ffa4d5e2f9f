#include "internal/spool_shapes.h"

#include <cstddef>

namespace qvplat::spool {

#define QV_AT(record, field, kind) Pointer{offsetof(record, field), Kind::kind}

Shape PrinterShape(DWORD level) {
  switch (level) {
    case 1:
      return {sizeof(PRINTER_INFO_1W),
              {QV_AT(PRINTER_INFO_1W, pDescription, Text), QV_AT(PRINTER_INFO_1W, pName, Text),
               QV_AT(PRINTER_INFO_1W, pComment, Text)}};
    case 2:
      return {sizeof(PRINTER_INFO_2W),
              {QV_AT(PRINTER_INFO_2W, pServerName, Text), QV_AT(PRINTER_INFO_2W, pPrinterName, Text),
               QV_AT(PRINTER_INFO_2W, pShareName, Text), QV_AT(PRINTER_INFO_2W, pPortName, Text),
               QV_AT(PRINTER_INFO_2W, pDriverName, Text), QV_AT(PRINTER_INFO_2W, pComment, Text),
               QV_AT(PRINTER_INFO_2W, pLocation, Text), QV_AT(PRINTER_INFO_2W, pDevMode, DevMode),
               QV_AT(PRINTER_INFO_2W, pSepFile, Text), QV_AT(PRINTER_INFO_2W, pPrintProcessor, Text),
               QV_AT(PRINTER_INFO_2W, pDatatype, Text), QV_AT(PRINTER_INFO_2W, pParameters, Text)},
              {offsetof(PRINTER_INFO_2W, pSecurityDescriptor)}};
    case 4:
      return {sizeof(PRINTER_INFO_4W),
              {QV_AT(PRINTER_INFO_4W, pPrinterName, Text), QV_AT(PRINTER_INFO_4W, pServerName, Text)}};
    case 5:
      return {sizeof(PRINTER_INFO_5W),
              {QV_AT(PRINTER_INFO_5W, pPrinterName, Text), QV_AT(PRINTER_INFO_5W, pPortName, Text)}};
    case 8:
    case 9: return {sizeof(PRINTER_INFO_9W), {QV_AT(PRINTER_INFO_9W, pDevMode, DevMode)}};
    default: return {};
  }
}

Shape DriverShape(DWORD level) {
  switch (level) {
    case 1: return {sizeof(DRIVER_INFO_1W), {QV_AT(DRIVER_INFO_1W, pName, Text)}};
    case 2:
      return {sizeof(DRIVER_INFO_2W),
              {QV_AT(DRIVER_INFO_2W, pName, Text), QV_AT(DRIVER_INFO_2W, pEnvironment, Text),
               QV_AT(DRIVER_INFO_2W, pDriverPath, Text), QV_AT(DRIVER_INFO_2W, pDataFile, Text),
               QV_AT(DRIVER_INFO_2W, pConfigFile, Text)}};
    case 3:
      return {sizeof(DRIVER_INFO_3W),
              {QV_AT(DRIVER_INFO_3W, pName, Text), QV_AT(DRIVER_INFO_3W, pEnvironment, Text),
               QV_AT(DRIVER_INFO_3W, pDriverPath, Text), QV_AT(DRIVER_INFO_3W, pDataFile, Text),
               QV_AT(DRIVER_INFO_3W, pConfigFile, Text), QV_AT(DRIVER_INFO_3W, pHelpFile, Text),
               QV_AT(DRIVER_INFO_3W, pDependentFiles, MultiText), QV_AT(DRIVER_INFO_3W, pMonitorName, Text),
               QV_AT(DRIVER_INFO_3W, pDefaultDataType, Text)}};
    case 6:
      return {sizeof(DRIVER_INFO_6W),
              {QV_AT(DRIVER_INFO_6W, pName, Text), QV_AT(DRIVER_INFO_6W, pEnvironment, Text),
               QV_AT(DRIVER_INFO_6W, pDriverPath, Text), QV_AT(DRIVER_INFO_6W, pDataFile, Text),
               QV_AT(DRIVER_INFO_6W, pConfigFile, Text), QV_AT(DRIVER_INFO_6W, pHelpFile, Text),
               QV_AT(DRIVER_INFO_6W, pDependentFiles, MultiText), QV_AT(DRIVER_INFO_6W, pMonitorName, Text),
               QV_AT(DRIVER_INFO_6W, pDefaultDataType, Text), QV_AT(DRIVER_INFO_6W, pszzPreviousNames, MultiText),
               QV_AT(DRIVER_INFO_6W, pszMfgName, Text), QV_AT(DRIVER_INFO_6W, pszOEMUrl, Text),
               QV_AT(DRIVER_INFO_6W, pszHardwareID, Text), QV_AT(DRIVER_INFO_6W, pszProvider, Text)}};
    case 8:
      return {sizeof(DRIVER_INFO_8W),
              {QV_AT(DRIVER_INFO_8W, pName, Text), QV_AT(DRIVER_INFO_8W, pEnvironment, Text),
               QV_AT(DRIVER_INFO_8W, pDriverPath, Text), QV_AT(DRIVER_INFO_8W, pDataFile, Text),
               QV_AT(DRIVER_INFO_8W, pConfigFile, Text), QV_AT(DRIVER_INFO_8W, pHelpFile, Text),
               QV_AT(DRIVER_INFO_8W, pDependentFiles, MultiText), QV_AT(DRIVER_INFO_8W, pMonitorName, Text),
               QV_AT(DRIVER_INFO_8W, pDefaultDataType, Text), QV_AT(DRIVER_INFO_8W, pszzPreviousNames, MultiText),
               QV_AT(DRIVER_INFO_8W, pszMfgName, Text), QV_AT(DRIVER_INFO_8W, pszOEMUrl, Text),
               QV_AT(DRIVER_INFO_8W, pszHardwareID, Text), QV_AT(DRIVER_INFO_8W, pszProvider, Text),
               QV_AT(DRIVER_INFO_8W, pszPrintProcessor, Text), QV_AT(DRIVER_INFO_8W, pszVendorSetup, Text),
               QV_AT(DRIVER_INFO_8W, pszzColorProfiles, MultiText), QV_AT(DRIVER_INFO_8W, pszInfPath, Text),
               QV_AT(DRIVER_INFO_8W, pszzCoreDriverDependencies, MultiText)}};
    default: return {};
  }
}

Shape PortShape(DWORD level) {
  switch (level) {
    case 1: return {sizeof(PORT_INFO_1W), {QV_AT(PORT_INFO_1W, pName, Text)}};
    case 2:
      return {sizeof(PORT_INFO_2W),
              {QV_AT(PORT_INFO_2W, pPortName, Text), QV_AT(PORT_INFO_2W, pMonitorName, Text),
               QV_AT(PORT_INFO_2W, pDescription, Text)}};
    default: return {};
  }
}

Shape MonitorShape(DWORD level) {
  switch (level) {
    case 1: return {sizeof(MONITOR_INFO_1W), {QV_AT(MONITOR_INFO_1W, pName, Text)}};
    case 2:
      return {sizeof(MONITOR_INFO_2W),
              {QV_AT(MONITOR_INFO_2W, pName, Text), QV_AT(MONITOR_INFO_2W, pEnvironment, Text),
               QV_AT(MONITOR_INFO_2W, pDLLName, Text)}};
    default: return {};
  }
}

Shape FormShape(DWORD level) {
  if (level != 1) return {};
  return {sizeof(FORM_INFO_1W), {QV_AT(FORM_INFO_1W, pName, Text)}};
}
#undef QV_AT

}  // namespace qvplat::spool
