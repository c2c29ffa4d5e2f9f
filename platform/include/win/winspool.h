// The print spooler: printers, printer drivers, ports, jobs, printer data and
// forms. The generic names map to the wide (W) forms as in a UNICODE build.
// The ANSI (A) forms that older installers call are the W forms behind a
// conversion through the system code page (see the end of this header).
//
// The spooler's state lives in the machine's registry, where the Windows
// spooler keeps it (HKLM\SYSTEM\CurrentControlSet\Control\Print\...), so every
// process of the machine sees the same printers, drivers, forms and printer
// data. A printer handle is an entry in the process's handle table; a stale or
// made-up handle fails with ERROR_INVALID_HANDLE.
//
// Calls that fill a caller's buffer follow the spooler's size protocol: with a
// buffer that is too small (or none) they fail with ERROR_INSUFFICIENT_BUFFER
// and set *pcbNeeded to the bytes needed. Records are laid out as Windows lays
// them out: the fixed-size structures first, the strings (and DEVMODE) they
// point to packed after them in the same buffer.
//
// The printer-data calls return their error number instead of setting the
// last error, and answer a buffer that is too small with ERROR_MORE_DATA, as
// the registry does.
#pragma once

#include "win/base.h"
#include "win/time.h"
#include "win/windef.h"

// ---- Shared geometry types ---------------------------------------------------------
#ifndef QV_RECTL_DEFINED
#define QV_RECTL_DEFINED
typedef struct _RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECTL, *PRECTL, *LPRECTL;
typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL, *LPSIZEL;
static_assert(sizeof(RECTL) == 16 && sizeof(SIZEL) == 8);
#endif

// The DEVMODE of a printer is laid out in win/devmode.h; here it is only carried
// by pointer (and copied by its dmSize + dmDriverExtra).
struct _devicemodeW;
typedef struct _devicemodeW* PDEVMODEW;
typedef struct _devicemodeW* LPDEVMODEW;
struct _devicemodeA;
typedef struct _devicemodeA* PDEVMODEA;
typedef struct _devicemodeA* LPDEVMODEA;
typedef void* PSECURITY_DESCRIPTOR;

// ---- Error numbers of this area not in base.h ----------------------------------------
#ifndef ERROR_PRINTER_DRIVER_ALREADY_INSTALLED
#define ERROR_PRINTER_DRIVER_ALREADY_INSTALLED 1795L
#endif
#ifndef ERROR_PRINT_MONITOR_ALREADY_INSTALLED
#define ERROR_PRINT_MONITOR_ALREADY_INSTALLED 3006L
#endif
#ifndef ERROR_PRINTER_HAS_JOBS_QUEUED
#define ERROR_PRINTER_HAS_JOBS_QUEUED 3009L
#endif
#ifndef ERROR_PRINTER_NOT_FOUND
#define ERROR_PRINTER_NOT_FOUND 3012L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#ifndef ERROR_PRINTER_DRIVER_PACKAGE_IN_USE
#define ERROR_PRINTER_DRIVER_PACKAGE_IN_USE 3015L
#endif
#ifndef ERROR_INVALID_PRINTER_DRIVER_MANIFEST
#define ERROR_INVALID_PRINTER_DRIVER_MANIFEST 3021L
#endif

// ---- Access rights -------------------------------------------------------------------

#define SERVER_ACCESS_ADMINISTER 0x00000001u
#define SERVER_ACCESS_ENUMERATE 0x00000002u
#define PRINTER_ACCESS_ADMINISTER 0x00000004u
#define PRINTER_ACCESS_USE 0x00000008u
#define JOB_ACCESS_ADMINISTER 0x00000010u
#define JOB_ACCESS_READ 0x00000020u
#define PRINTER_ACCESS_MANAGE_LIMITED 0x00000040u

#define SERVER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_READ (STANDARD_RIGHTS_READ | SERVER_ACCESS_ENUMERATE)
#define SERVER_WRITE (STANDARD_RIGHTS_WRITE | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_EXECUTE (STANDARD_RIGHTS_EXECUTE | SERVER_ACCESS_ENUMERATE)
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define PRINTER_READ (STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE)
#define JOB_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | JOB_ACCESS_ADMINISTER | JOB_ACCESS_READ)
#define JOB_READ (STANDARD_RIGHTS_READ | JOB_ACCESS_READ)

// ---- EnumPrinters flags ---------------------------------------------------------------
#define PRINTER_ENUM_DEFAULT 0x00000001u
#define PRINTER_ENUM_LOCAL 0x00000002u
#define PRINTER_ENUM_CONNECTIONS 0x00000004u
#define PRINTER_ENUM_FAVORITE 0x00000004u
#define PRINTER_ENUM_NAME 0x00000008u
#define PRINTER_ENUM_REMOTE 0x00000010u
#define PRINTER_ENUM_SHARED 0x00000020u
#define PRINTER_ENUM_NETWORK 0x00000040u
#define PRINTER_ENUM_EXPAND 0x00004000u
#define PRINTER_ENUM_CONTAINER 0x00008000u
#define PRINTER_ENUM_ICONMASK 0x00ff0000u
#define PRINTER_ENUM_ICON1 0x00010000u
#define PRINTER_ENUM_ICON8 0x00800000u

// ---- Printer attributes ------------------------------------------------------------------
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001u
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002u
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004u
#define PRINTER_ATTRIBUTE_SHARED 0x00000008u
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010u
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020u
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040u
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080u
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100u
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200u
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400u
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800u
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000u
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000u

// ---- Printer status ------------------------------------------------------------------------
#define PRINTER_STATUS_PAUSED 0x00000001u
#define PRINTER_STATUS_ERROR 0x00000002u
#define PRINTER_STATUS_PENDING_DELETION 0x00000004u
#define PRINTER_STATUS_PAPER_JAM 0x00000008u
#define PRINTER_STATUS_PAPER_OUT 0x00000010u
#define PRINTER_STATUS_MANUAL_FEED 0x00000020u
#define PRINTER_STATUS_PAPER_PROBLEM 0x00000040u
#define PRINTER_STATUS_OFFLINE 0x00000080u
#define PRINTER_STATUS_IO_ACTIVE 0x00000100u
#define PRINTER_STATUS_BUSY 0x00000200u
#define PRINTER_STATUS_PRINTING 0x00000400u
#define PRINTER_STATUS_OUTPUT_BIN_FULL 0x00000800u
#define PRINTER_STATUS_NOT_AVAILABLE 0x00001000u
#define PRINTER_STATUS_WAITING 0x00002000u
#define PRINTER_STATUS_PROCESSING 0x00004000u
#define PRINTER_STATUS_INITIALIZING 0x00008000u
#define PRINTER_STATUS_WARMING_UP 0x00010000u
#define PRINTER_STATUS_TONER_LOW 0x00020000u
#define PRINTER_STATUS_NO_TONER 0x00040000u
#define PRINTER_STATUS_PAGE_PUNT 0x00080000u
#define PRINTER_STATUS_USER_INTERVENTION 0x00100000u
#define PRINTER_STATUS_OUT_OF_MEMORY 0x00200000u
#define PRINTER_STATUS_DOOR_OPEN 0x00400000u
#define PRINTER_STATUS_SERVER_UNKNOWN 0x00800000u
#define PRINTER_STATUS_POWER_SAVE 0x01000000u

// SetPrinter commands (level 0).
#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4

// ---- Job status ----------------------------------------------------------------------------
#define JOB_STATUS_PAUSED 0x00000001u
#define JOB_STATUS_ERROR 0x00000002u
#define JOB_STATUS_DELETING 0x00000004u
#define JOB_STATUS_SPOOLING 0x00000008u
#define JOB_STATUS_PRINTING 0x00000010u
#define JOB_STATUS_OFFLINE 0x00000020u
#define JOB_STATUS_PAPEROUT 0x00000040u
#define JOB_STATUS_PRINTED 0x00000080u
#define JOB_STATUS_DELETED 0x00000100u
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200u
#define JOB_STATUS_USER_INTERVENTION 0x00000400u
#define JOB_STATUS_RESTART 0x00000800u
#define JOB_STATUS_COMPLETE 0x00001000u
#define JOB_STATUS_RETAINED 0x00002000u

#define NO_PRIORITY 0
#define MAX_PRIORITY 99
#define MIN_PRIORITY 1
#define DEF_PRIORITY 1

// ---- Forms -----------------------------------------------------------------------------------
#define FORM_USER 0x00000000u
#define FORM_BUILTIN 0x00000001u
#define FORM_PRINTER 0x00000002u

// ---- Ports -----------------------------------------------------------------------------------
#define PORT_TYPE_WRITE 0x0001u
#define PORT_TYPE_READ 0x0002u
#define PORT_TYPE_REDIRECTED 0x0004u
#define PORT_TYPE_NET_ATTACHED 0x0008u

// ---- Driver installation -----------------------------------------------------------------------
#define APD_STRICT_UPGRADE 0x00000001u
#define APD_STRICT_DOWNGRADE 0x00000002u
#define APD_COPY_ALL_FILES 0x00000004u
#define APD_COPY_NEW_FILES 0x00000008u
#define APD_COPY_FROM_DIRECTORY 0x00000010u
// DeletePrinterDriverEx
#define DPD_DELETE_UNUSED_FILES 0x00000001u
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002u
#define DPD_DELETE_ALL_FILES 0x00000004u
// Driver packages
#define UPDP_SILENT_UPLOAD 0x00000001u
#define UPDP_UPLOAD_ALWAYS 0x00000002u
#define UPDP_CHECK_DRIVERSTORE 0x00000004u
#define IPDFP_COPY_ALL_FILES 0x00000001u

// ---- Structures ------------------------------------------------------------------------------
typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;
static_assert(sizeof(PRINTER_DEFAULTSW) == 24);

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;
static_assert(sizeof(PRINTER_INFO_1W) == 32);

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;
static_assert(sizeof(PRINTER_INFO_2W) == 136);

typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;
static_assert(sizeof(PRINTER_INFO_4W) == 24);

typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;
static_assert(sizeof(PRINTER_INFO_5W) == 32);

// The printer's global default DEVMODE (level 8; SetPrinterW needs the right
// to administer the printer) and the current user's own default (level 9;
// SetPrinterW with a null pDevMode removes it). GetPrinterW gives a null
// pDevMode when there is none; level 2 gives the user's own default when
// there is one, else the global one.
typedef struct _PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_8W, *PPRINTER_INFO_8W, *LPPRINTER_INFO_8W;
static_assert(sizeof(PRINTER_INFO_8W) == 8);

typedef struct _PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;
static_assert(sizeof(PRINTER_INFO_9W) == 8);

typedef struct _DRIVER_INFO_1W {
  LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;
static_assert(sizeof(DRIVER_INFO_1W) == 8);

typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;
static_assert(sizeof(DRIVER_INFO_2W) == 48);

// pDependentFiles is a MULTI_SZ: every entry NUL-terminated, one more NUL at
// the end. Paths are full Windows paths in the driver folder.
typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;
static_assert(sizeof(DRIVER_INFO_3W) == 80);

// Level 6: the level-3 record and what the driver's INF tells of it. The
// previous names are a MULTI_SZ; the date is the INF's DriverVer date, the
// version its four numbers, 16 bits each, the first in the high word.
typedef struct _DRIVER_INFO_6W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
  LPWSTR pszzPreviousNames;
  FILETIME ftDriverDate;
  DWORDLONG dwlDriverVersion;
  LPWSTR pszMfgName;
  LPWSTR pszOEMUrl;
  LPWSTR pszHardwareID;
  LPWSTR pszProvider;
} DRIVER_INFO_6W, *PDRIVER_INFO_6W, *LPDRIVER_INFO_6W;

// Level 8: level 6 and the package's print processor, vendor set-up, colour
// profiles (a MULTI_SZ of file names), INF, attribute bits, the core
// drivers it depends on (a MULTI_SZ) and the oldest inbox driver it needs.
typedef struct _DRIVER_INFO_8W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
  LPWSTR pszzPreviousNames;
  FILETIME ftDriverDate;
  DWORDLONG dwlDriverVersion;
  LPWSTR pszMfgName;
  LPWSTR pszOEMUrl;
  LPWSTR pszHardwareID;
  LPWSTR pszProvider;
  LPWSTR pszPrintProcessor;
  LPWSTR pszVendorSetup;
  LPWSTR pszzColorProfiles;
  LPWSTR pszInfPath;
  DWORD dwPrinterDriverAttributes;
  LPWSTR pszzCoreDriverDependencies;
  FILETIME ftMinInboxDriverVerDate;
  DWORDLONG dwlMinInboxDriverVerVersion;
} DRIVER_INFO_8W, *PDRIVER_INFO_8W, *LPDRIVER_INFO_8W;
static_assert(offsetof(DRIVER_INFO_6W, pszzPreviousNames) == 80 && offsetof(DRIVER_INFO_6W, ftDriverDate) == 88 &&
              offsetof(DRIVER_INFO_6W, dwlDriverVersion) == 96 && offsetof(DRIVER_INFO_6W, pszMfgName) == 104 &&
              offsetof(DRIVER_INFO_6W, pszProvider) == 128 && sizeof(DRIVER_INFO_6W) == 136);
static_assert(offsetof(DRIVER_INFO_8W, pszProvider) == 128 && offsetof(DRIVER_INFO_8W, pszPrintProcessor) == 136 &&
              offsetof(DRIVER_INFO_8W, pszInfPath) == 160 && offsetof(DRIVER_INFO_8W, dwPrinterDriverAttributes) == 168 &&
              offsetof(DRIVER_INFO_8W, pszzCoreDriverDependencies) == 176 &&
              offsetof(DRIVER_INFO_8W, ftMinInboxDriverVerDate) == 184 &&
              offsetof(DRIVER_INFO_8W, dwlMinInboxDriverVerVersion) == 192 && sizeof(DRIVER_INFO_8W) == 200);

typedef struct _DRIVER_DIRECTORY_1W {
  LPWSTR pName;
} DRIVER_DIRECTORY_1W;

typedef struct _PORT_INFO_1W {
  LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;
static_assert(sizeof(PORT_INFO_1W) == 8);

typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;
static_assert(sizeof(PORT_INFO_2W) == 32);

typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;
static_assert(sizeof(JOB_INFO_1W) == 96);

// Sizes and the imageable area are in thousandths of a millimetre.
typedef struct _FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;
static_assert(sizeof(FORM_INFO_1W) == 40);

// One value of EnumPrinterDataExW; the name and the data are packed after
// the array in the same buffer.
typedef struct _PRINTER_ENUM_VALUESW {
  LPWSTR pValueName;
  DWORD cbValueName;  // bytes, NUL included
  DWORD dwType;
  LPBYTE pData;
  DWORD cbData;
} PRINTER_ENUM_VALUESW, *PPRINTER_ENUM_VALUESW, *LPPRINTER_ENUM_VALUESW;
static_assert(sizeof(PRINTER_ENUM_VALUESW) == 32);

extern "C" {

// ---- Printers ------------------------------------------------------------------------------
// A null or empty name (or "\\<computer name>") opens the local print server,
// whose forms are those of every printer; "\\<computer name>\<printer>" is
// the local printer; "\\server\printer" a printer connection. An unknown name
// fails with ERROR_INVALID_PRINTER_NAME. Without pDefault, or with an access of
// 0, the handle gets PRINTER_ACCESS_USE (SERVER_ACCESS_ENUMERATE for the
// server); GENERIC_* rights map to PRINTER_READ/WRITE/EXECUTE/ALL_ACCESS.
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL WINAPI ClosePrinter(HANDLE hPrinter);

// ---- Document settings through the printer's driver --------------------------------------
// The modes of DocumentPropertiesW: 0 asks for the size of the driver's
// DEVMODE; DM_IN_BUFFER merges pDevModeInput over the default, DM_IN_PROMPT
// shows the document property sheet, DM_OUT_BUFFER writes the result to
// pDevModeOutput (which must hold the size mode 0 answers).
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE
// The size (mode 0), IDOK or IDCANCEL; a negative value on failure (the
// last error says why). The printer's driver answers through the core
// driver's UI module ("qvcoreui.dll").
LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode);
// The sheet over pDevModeInput, its result in pDevModeOutput: IDOK (1) or
// IDCANCEL (0); negative on failure.
LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput);
// The printer's device property sheet; FALSE on failure.
BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter);
// Levels 1, 2, 4, 5.
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2 (rename, port, driver, comment, location, share name, attributes,
// DEVMODE, ...), level 4 and 5 (attributes), level 0 with a PRINTER_CONTROL_
// command. Needs PRINTER_ACCESS_ADMINISTER.
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// PRINTER_ENUM_LOCAL and PRINTER_ENUM_CONNECTIONS (either or both; a name of
// null or empty means this machine); levels 1, 2, 4, 5.
BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2: pPrinterName, pPortName, pDriverName and pPrintProcessor are
// required; the driver and port must exist. Returns a handle with
// PRINTER_ALL_ACCESS, or null (ERROR_PRINTER_ALREADY_EXISTS,
// ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_UNKNOWN_PORT, ERROR_INVALID_PRINTER_NAME).
HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
// Needs DELETE (part of PRINTER_ALL_ACCESS). Removes the queue with its
// printer data and jobs at once; the handle stays open until closed, and any
// other use of it fails with ERROR_INVALID_PRINTER_NAME.
BOOL WINAPI DeletePrinter(HANDLE hPrinter);
// Adds a connection to a printer of another server ("\\server\printer"), kept
// per user; it is listed by PRINTER_ENUM_CONNECTIONS with
// PRINTER_ATTRIBUTE_NETWORK. There is no remote server to ask, so the
// connection knows no driver (see qvplat::AddPrinterConnectionForDriver).
BOOL WINAPI AddPrinterConnectionW(LPWSTR pName);
BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName);

// ---- Printer drivers -----------------------------------------------------------------------
// The environment defaults to "Windows x64". Levels 1, 2, 3.
BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded);
// Level 1: the environment's driver folder as a wide string, without the
// version folder ("C:\Windows\System32\spool\drivers\x64"); installers copy
// files there and AddPrinterDriver moves them into "...\x64\3".
BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);
// Levels 2 and 3; cVersion 3. Files given by a full path must exist; a bare
// file name is taken from the driver directory where installers stage files,
// else from the version folder (...\x64\3) as installed; one found in neither
// is recorded as named, so that a driver can be registered before all of its
// files are built. A file replaces the installed one as the copy flags say:
// APD_COPY_ALL_FILES always, APD_COPY_NEW_FILES (and no flag) when it is
// newer; APD_STRICT_UPGRADE / APD_STRICT_DOWNGRADE refuse the driver
// (ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) unless every file is newer / older.
// Staged copies are removed once the driver is added. Only the last component
// of a name counts ("." and ".." are refused), so no file lands outside the
// version folder. An existing driver of that name is replaced whole, in one
// registry transaction.
BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
// Fails with ERROR_PRINTER_DRIVER_IN_USE while a printer uses the driver.
BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
// DPD_DELETE_SPECIFIC_VERSION deletes only a driver of version dwVersionFlag
// (ERROR_UNKNOWN_PRINTER_DRIVER otherwise). DPD_DELETE_UNUSED_FILES also
// removes the driver's files no other driver names; DPD_DELETE_ALL_FILES
// removes all of them and refuses (ERROR_PRINTER_DRIVER_IN_USE, nothing
// deleted) when another driver shares one.
BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag);

// ---- Driver packages -----------------------------------------------------------------------------
// A package is an INF with the files of its folder. The upload copies it into
// the driver store (C:\Windows\System32\DriverStore\FileRepository) unless
// the same package is there (UPDP_UPLOAD_ALWAYS copies it again) and gives the
// store's INF path; a buffer too small gives
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) with the characters needed.
HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                           DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath, PULONG pcchDestInfPath);
// Installs the model named pszDriverName of a store INF (null: of the first
// store package that has it), with its language monitor, as
// AddPrinterDriverEx does. An INF outside the store gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); no such model,
// ERROR_UNKNOWN_PRINTER_DRIVER.
HRESULT WINAPI InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                LPCWSTR pszEnvironment, DWORD dwFlags);
// Removes a package from the store; ERROR_PRINTER_DRIVER_PACKAGE_IN_USE while
// an installed driver came from it.
HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment);

// ---- The default printer ---------------------------------------------------------------------------
// The name, in characters with its terminator; ERROR_FILE_NOT_FOUND when there
// is no default printer.
BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
// A printer or connection of this machine (ERROR_INVALID_PRINTER_NAME
// otherwise); null or "" keeps the default, or makes the first printer it.
BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter);

// ---- Ports ---------------------------------------------------------------------------------------
// Levels 1 and 2: the local ports ("LPT1:", "COM1:", "FILE:", ...) and those
// that installers added to the port monitors' tables.
BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
// Hands the request to the monitor's own AddPort (its dialog); a monitor
// without one gives ERROR_NOT_SUPPORTED.
BOOL WINAPI AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
// Removes a port no queue uses (ERROR_BUSY otherwise): through its monitor's
// DeletePort when it has one, else from the monitor's port table.
BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);

// ---- Jobs -------------------------------------------------------------------------------------------
// Level 1; an unknown job id fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);

// ---- Printer data ---------------------------------------------------------------------------------
// Types REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY (any type
// is stored as given). The non-Ex calls address the key "PrinterDriverData".
// Reads need PRINTER_ACCESS_USE; writes and deletes PRINTER_ACCESS_ADMINISTER
// (ERROR_ACCESS_DENIED otherwise). A missing value or key gives
// ERROR_FILE_NOT_FOUND; a buffer too small ERROR_MORE_DATA with *pcbNeeded set.
// A key name must hold a name ("", "\" are ERROR_INVALID_PARAMETER, except
// for EnumPrinterKeyW, where "" lists the top keys). The server handle holds
// no printer data (ERROR_NOT_SUPPORTED).
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded);
DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded);
DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData);
DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);
// An array of PRINTER_ENUM_VALUESW with the names and data packed after it.
DWORD WINAPI EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                                LPDWORD pcbEnumValues, LPDWORD pnEnumValues);
// The subkey names of pKeyName as a MULTI_SZ; cbSubkey and *pcbSubkey in bytes.
DWORD WINAPI EnumPrinterKeyW(HANDLE hPrinter, LPCWSTR pKeyName, LPWSTR pSubkey, DWORD cbSubkey, LPDWORD pcbSubkey);
// The key with its values and all its subkeys.
DWORD WINAPI DeletePrinterKeyW(HANDLE hPrinter, LPCWSTR pKeyName);

// ---- Forms -------------------------------------------------------------------------------------------
// The forms of the printer's server (the same for every printer of it and for
// the server handle; a connection "\\server\printer" reaches the forms of
// that server, kept apart from this machine's): the built-in forms in the
// order of their DMPAPER codes (form n = DMPAPER code n + 1 for the first
// 118), then the added forms in the order they were added. Names compare
// without regard to case. Any handle may read the forms; adding, changing and
// deleting need PRINTER_ACCESS_ADMINISTER on a printer or connection handle,
// SERVER_ACCESS_ADMINISTER on the server handle (ERROR_ACCESS_DENIED
// otherwise). Built-in forms cannot be changed or deleted
// (ERROR_ACCESS_DENIED); adding a name that exists fails with
// ERROR_FILE_EXISTS; an unknown name gives ERROR_INVALID_FORM_NAME; a size or
// imageable area that is empty or negative ERROR_INVALID_FORM_SIZE; flags
// other than FORM_USER or FORM_PRINTER ERROR_INVALID_PARAMETER. Level 1.
BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName);
BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm);
BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);

// ---- Change notifications ----------------------------------------------------------------------------
// A waitable object signalled when a printer of the server (a server
// handle) or the handle's own printer is added, changed (its settings, its
// printer data) or deleted, or a job of it is added, changed or deleted, in
// any process of the machine, a few tens of milliseconds after the change.
// FindNextPrinterChangeNotification resets it and says which of the
// filter's changes came since (a job written to counts as PRINTER_CHANGE_
// SET_JOB). No notify-info records are given (*ppPrinterNotifyInfo is null);
// a filter without a printer or job change is refused with
// ERROR_INVALID_PARAMETER.
#define PRINTER_CHANGE_ADD_PRINTER 0x00000001
#define PRINTER_CHANGE_SET_PRINTER 0x00000002
#define PRINTER_CHANGE_DELETE_PRINTER 0x00000004
#define PRINTER_CHANGE_FAILED_CONNECTION_PRINTER 0x00000008
#define PRINTER_CHANGE_PRINTER 0x000000FF
#define PRINTER_CHANGE_ADD_JOB 0x00000100
#define PRINTER_CHANGE_SET_JOB 0x00000200
#define PRINTER_CHANGE_DELETE_JOB 0x00000400
#define PRINTER_CHANGE_WRITE_JOB 0x00000800
#define PRINTER_CHANGE_JOB 0x0000FF00
#define PRINTER_CHANGE_ALL 0x7777FFFF
#define PRINTER_CHANGE_TIMEOUT 0x80000000
#define PRINTER_NOTIFY_OPTIONS_REFRESH 0x01
HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                 LPVOID pPrinterNotifyOptions);
BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                              LPVOID* ppPrinterNotifyInfo);
BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange);
BOOL WINAPI FreePrinterNotifyInfo(LPVOID pPrinterNotifyInfo);

}  // extern "C"

// ---- The ANSI forms ------------------------------------------------------------------------------
// Each A call converts its texts through the system code page and calls the W
// form, which holds the rules (levels, rights, errors). The A records have
// the W records' layout with LPSTR in place of LPWSTR; a record handed back
// is packed as the W call packs it, its strings, MULTI_SZ lists and DEVMODE
// converted, and *pcbNeeded is the size of the ANSI answer. A DEVMODEA goes
// to and from DEVMODEW field for field: the device and form names through
// the code page (cut to 32 bytes on a character's boundary), dmSize 64 bytes
// apart (32 for a record that ends before the form name), the driver's
// private bytes unchanged; one whose dmSize ends inside a name is refused
// with ERROR_INVALID_PARAMETER. The printer-data calls convert the data of
// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ values and pass other types as they
// are, sizes in bytes of the code page.
typedef struct _PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  LPDEVMODEA pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

typedef struct _PRINTER_INFO_1A {
  DWORD Flags;
  LPSTR pDescription;
  LPSTR pName;
  LPSTR pComment;
} PRINTER_INFO_1A, *PPRINTER_INFO_1A, *LPPRINTER_INFO_1A;

typedef struct _PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  LPDEVMODEA pDevMode;
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;

typedef struct _PRINTER_INFO_4A {
  LPSTR pPrinterName;
  LPSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4A, *PPRINTER_INFO_4A, *LPPRINTER_INFO_4A;

typedef struct _PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5A, *PPRINTER_INFO_5A, *LPPRINTER_INFO_5A;

typedef struct _PRINTER_INFO_8A {
  LPDEVMODEA pDevMode;
} PRINTER_INFO_8A, *PPRINTER_INFO_8A, *LPPRINTER_INFO_8A;

typedef struct _PRINTER_INFO_9A {
  LPDEVMODEA pDevMode;
} PRINTER_INFO_9A, *PPRINTER_INFO_9A, *LPPRINTER_INFO_9A;

typedef struct _DRIVER_INFO_1A {
  LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;

typedef struct _DRIVER_INFO_2A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;

typedef struct _DRIVER_INFO_3A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  LPSTR pDependentFiles;  // a MULTI_SZ of the code page
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;

typedef struct _DRIVER_INFO_6A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  LPSTR pDependentFiles;
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
  LPSTR pszzPreviousNames;
  FILETIME ftDriverDate;
  DWORDLONG dwlDriverVersion;
  LPSTR pszMfgName;
  LPSTR pszOEMUrl;
  LPSTR pszHardwareID;
  LPSTR pszProvider;
} DRIVER_INFO_6A, *PDRIVER_INFO_6A, *LPDRIVER_INFO_6A;

typedef struct _DRIVER_INFO_8A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  LPSTR pDependentFiles;
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
  LPSTR pszzPreviousNames;
  FILETIME ftDriverDate;
  DWORDLONG dwlDriverVersion;
  LPSTR pszMfgName;
  LPSTR pszOEMUrl;
  LPSTR pszHardwareID;
  LPSTR pszProvider;
  LPSTR pszPrintProcessor;
  LPSTR pszVendorSetup;
  LPSTR pszzColorProfiles;
  LPSTR pszInfPath;
  DWORD dwPrinterDriverAttributes;
  LPSTR pszzCoreDriverDependencies;
  FILETIME ftMinInboxDriverVerDate;
  DWORDLONG dwlMinInboxDriverVerVersion;
} DRIVER_INFO_8A, *PDRIVER_INFO_8A, *LPDRIVER_INFO_8A;

typedef struct _PORT_INFO_1A {
  LPSTR pName;
} PORT_INFO_1A, *PPORT_INFO_1A, *LPPORT_INFO_1A;

typedef struct _PORT_INFO_2A {
  LPSTR pPortName;
  LPSTR pMonitorName;
  LPSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2A, *PPORT_INFO_2A, *LPPORT_INFO_2A;

typedef struct _FORM_INFO_1A {
  DWORD Flags;
  LPSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
} FORM_INFO_1A, *PFORM_INFO_1A, *LPFORM_INFO_1A;

static_assert(sizeof(PRINTER_DEFAULTSA) == sizeof(PRINTER_DEFAULTSW) &&
              sizeof(PRINTER_INFO_1A) == sizeof(PRINTER_INFO_1W) && sizeof(PRINTER_INFO_2A) == sizeof(PRINTER_INFO_2W) &&
              sizeof(PRINTER_INFO_4A) == sizeof(PRINTER_INFO_4W) && sizeof(PRINTER_INFO_5A) == sizeof(PRINTER_INFO_5W) &&
              sizeof(PRINTER_INFO_8A) == sizeof(PRINTER_INFO_8W) && sizeof(PRINTER_INFO_9A) == sizeof(PRINTER_INFO_9W));
static_assert(sizeof(DRIVER_INFO_1A) == sizeof(DRIVER_INFO_1W) && sizeof(DRIVER_INFO_2A) == sizeof(DRIVER_INFO_2W) &&
              sizeof(DRIVER_INFO_3A) == sizeof(DRIVER_INFO_3W) && sizeof(DRIVER_INFO_6A) == sizeof(DRIVER_INFO_6W) &&
              sizeof(DRIVER_INFO_8A) == sizeof(DRIVER_INFO_8W) &&
              offsetof(DRIVER_INFO_8A, dwPrinterDriverAttributes) == offsetof(DRIVER_INFO_8W, dwPrinterDriverAttributes) &&
              sizeof(PORT_INFO_1A) == sizeof(PORT_INFO_1W) &&
              sizeof(PORT_INFO_2A) == sizeof(PORT_INFO_2W) && sizeof(FORM_INFO_1A) == sizeof(FORM_INFO_1W));

extern "C" {

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);
HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
BOOL WINAPI DeletePrinterConnectionA(LPSTR pName);
// Mode 0 answers the size of the driver's DEVMODEA.
LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName, PDEVMODEA pDevModeOutput,
                                PDEVMODEA pDevModeInput, DWORD fMode);
BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded);
// The folder as an ANSI string.
BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);
BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName);
BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag);
BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName);
BOOL WINAPI DeletePortA(LPSTR pName, HWND hWnd, LPSTR pPortName);
BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer);
BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter);
// The store's INF path in the code page; its size in bytes with the terminator.
HRESULT WINAPI UploadPrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment, DWORD dwFlags,
                                           HWND hwnd, LPSTR pszDestInfPath, PULONG pcchDestInfPath);
HRESULT WINAPI InstallPrinterDriverFromPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszDriverName,
                                                LPCSTR pszEnvironment, DWORD dwFlags);
HRESULT WINAPI DeletePrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment);
DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded);
DWORD WINAPI SetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData);
BOOL WINAPI AddFormA(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
BOOL WINAPI DeleteFormA(HANDLE hPrinter, LPSTR pFormName);
BOOL WINAPI GetFormA(HANDLE hPrinter, LPSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI SetFormA(HANDLE hPrinter, LPSTR pFormName, DWORD Level, LPBYTE pForm);
BOOL WINAPI EnumFormsA(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);

}  // extern "C"

// ---- Stand-in extensions (not Windows calls) ------------------------------------------------------
namespace qvplat {

// Enters a job into a printer's queue and returns its id (0 on failure, last
// error set): what StartDocPrinter would leave behind, so that code reading
// the job (GetJobW) can be driven. The job belongs to the current user and
// machine and is in the state JOB_STATUS_SPOOLING.
DWORD SubmitJob(HANDLE hPrinter, const char16_t* document, const char16_t* datatype = u"RAW");
// Removes a job; false when there is none of that id.
bool RemoveJob(HANDLE hPrinter, DWORD jobId);
// Adds a port to the local port monitor's table (a device name such as
// "LPT2:" or a file path); true when it exists afterwards. Commas are refused.
bool AddLocalPort(const char16_t* portName);
// A printer connection whose remote printer uses `driverName`, a driver
// installed on this machine (as Windows installs it when it connects).
bool AddPrinterConnectionForDriver(const char16_t* name, const char16_t* driverName);

}  // namespace qvplat

// Printing, jobs, port status, Xcv and monitors.
#include "win/winspool_print.h"

// ---- Generic names -----------------------------------------------------------------------------------
typedef PRINTER_DEFAULTSW PRINTER_DEFAULTS;
typedef PPRINTER_DEFAULTSW PPRINTER_DEFAULTS;
typedef LPPRINTER_DEFAULTSW LPPRINTER_DEFAULTS;
typedef PRINTER_INFO_1W PRINTER_INFO_1;
typedef PPRINTER_INFO_1W PPRINTER_INFO_1;
typedef LPPRINTER_INFO_1W LPPRINTER_INFO_1;
typedef PRINTER_INFO_2W PRINTER_INFO_2;
typedef PPRINTER_INFO_2W PPRINTER_INFO_2;
typedef LPPRINTER_INFO_2W LPPRINTER_INFO_2;
typedef PRINTER_INFO_4W PRINTER_INFO_4;
typedef PPRINTER_INFO_4W PPRINTER_INFO_4;
typedef LPPRINTER_INFO_4W LPPRINTER_INFO_4;
typedef PRINTER_INFO_5W PRINTER_INFO_5;
typedef PPRINTER_INFO_5W PPRINTER_INFO_5;
typedef LPPRINTER_INFO_5W LPPRINTER_INFO_5;
typedef DRIVER_INFO_1W DRIVER_INFO_1;
typedef PDRIVER_INFO_1W PDRIVER_INFO_1;
typedef LPDRIVER_INFO_1W LPDRIVER_INFO_1;
typedef DRIVER_INFO_2W DRIVER_INFO_2;
typedef PDRIVER_INFO_2W PDRIVER_INFO_2;
typedef LPDRIVER_INFO_2W LPDRIVER_INFO_2;
typedef DRIVER_INFO_3W DRIVER_INFO_3;
typedef PDRIVER_INFO_3W PDRIVER_INFO_3;
typedef LPDRIVER_INFO_3W LPDRIVER_INFO_3;
typedef DRIVER_INFO_6W DRIVER_INFO_6;
typedef PDRIVER_INFO_6W PDRIVER_INFO_6;
typedef LPDRIVER_INFO_6W LPDRIVER_INFO_6;
typedef DRIVER_INFO_8W DRIVER_INFO_8;
typedef PDRIVER_INFO_8W PDRIVER_INFO_8;
typedef LPDRIVER_INFO_8W LPDRIVER_INFO_8;
typedef PORT_INFO_1W PORT_INFO_1;
typedef PPORT_INFO_1W PPORT_INFO_1;
typedef LPPORT_INFO_1W LPPORT_INFO_1;
typedef PORT_INFO_2W PORT_INFO_2;
typedef PPORT_INFO_2W PPORT_INFO_2;
typedef LPPORT_INFO_2W LPPORT_INFO_2;
typedef JOB_INFO_1W JOB_INFO_1;
typedef PJOB_INFO_1W PJOB_INFO_1;
typedef LPJOB_INFO_1W LPJOB_INFO_1;
typedef FORM_INFO_1W FORM_INFO_1;
typedef PFORM_INFO_1W PFORM_INFO_1;
typedef LPFORM_INFO_1W LPFORM_INFO_1;
typedef PRINTER_ENUM_VALUESW PRINTER_ENUM_VALUES;
typedef PPRINTER_ENUM_VALUESW PPRINTER_ENUM_VALUES;
typedef LPPRINTER_ENUM_VALUESW LPPRINTER_ENUM_VALUES;

#define OpenPrinter OpenPrinterW
#define DocumentProperties DocumentPropertiesW
#define AdvancedDocumentProperties AdvancedDocumentPropertiesW
#define GetPrinter GetPrinterW
#define SetPrinter SetPrinterW
#define EnumPrinters EnumPrintersW
#define AddPrinter AddPrinterW
#define AddPrinterConnection AddPrinterConnectionW
#define DeletePrinterConnection DeletePrinterConnectionW
#define GetPrinterDriver GetPrinterDriverW
#define GetPrinterDriverDirectory GetPrinterDriverDirectoryW
#define EnumPrinterDrivers EnumPrinterDriversW
#define AddPrinterDriver AddPrinterDriverW
#define AddPrinterDriverEx AddPrinterDriverExW
#define DeletePrinterDriver DeletePrinterDriverW
#define DeletePrinterDriverEx DeletePrinterDriverExW
#define EnumPorts EnumPortsW
#define AddPort AddPortW
#define DeletePort DeletePortW
#define GetDefaultPrinter GetDefaultPrinterW
#define SetDefaultPrinter SetDefaultPrinterW
#define UploadPrinterDriverPackage UploadPrinterDriverPackageW
#define InstallPrinterDriverFromPackage InstallPrinterDriverFromPackageW
#define DeletePrinterDriverPackage DeletePrinterDriverPackageW
#define GetJob GetJobW
#define GetPrinterData GetPrinterDataW
#define GetPrinterDataEx GetPrinterDataExW
#define SetPrinterData SetPrinterDataW
#define SetPrinterDataEx SetPrinterDataExW
#define DeletePrinterData DeletePrinterDataW
#define DeletePrinterDataEx DeletePrinterDataExW
#define EnumPrinterDataEx EnumPrinterDataExW
#define EnumPrinterKey EnumPrinterKeyW
#define DeletePrinterKey DeletePrinterKeyW
#define AddForm AddFormW
#define DeleteForm DeleteFormW
#define GetForm GetFormW
#define SetForm SetFormW
#define EnumForms EnumFormsW
