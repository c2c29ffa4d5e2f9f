// The spooler's printing side: documents printed through a queue, jobs and
// their control, port status, the port monitors' configuration channel
// (XcvData) and the monitors installed on the machine. Included by
// win/winspool.h.
//
// A printed job runs through the port's monitors in this process: when a
// document ends (EndDocPrinter) the spooler's despooler thread of the port
// opens the port through the language monitor that the queue's driver names
// (or straight through the port monitor) and hands the job to it with
// StartDocPort, WritePort and EndDocPort. A monitor that reports the last
// page ejected (SetJob JOB_CONTROL_LAST_PAGE_EJECTED) ends the job; until then
// a job that went out stays "sent to printer" (JOB_STATUS_COMPLETE).
#pragma once

#include "win/base.h"

// ---- Documents -------------------------------------------------------------------
typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;
static_assert(sizeof(DOC_INFO_1W) == 24);

typedef struct _DOC_INFO_2W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwMode;
  DWORD JobId;
} DOC_INFO_2W, *PDOC_INFO_2W, *LPDOC_INFO_2W;
static_assert(sizeof(DOC_INFO_2W) == 32);

typedef struct _DOC_INFO_3W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwFlags;
} DOC_INFO_3W, *PDOC_INFO_3W, *LPDOC_INFO_3W;
static_assert(sizeof(DOC_INFO_3W) == 32);

// ---- Job control (SetJob level 0) ------------------------------------------------------
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

// ---- Port status (SetPort level 3) -------------------------------------------------------
#define PORT_STATUS_TYPE_ERROR 1
#define PORT_STATUS_TYPE_WARNING 2
#define PORT_STATUS_TYPE_INFO 3

#define PORT_STATUS_OFFLINE 1
#define PORT_STATUS_PAPER_JAM 2
#define PORT_STATUS_PAPER_OUT 3
#define PORT_STATUS_OUTPUT_BIN_FULL 4
#define PORT_STATUS_PAPER_PROBLEM 5
#define PORT_STATUS_NO_TONER 6
#define PORT_STATUS_DOOR_OPEN 7
#define PORT_STATUS_USER_INTERVENTION 8
#define PORT_STATUS_OUT_OF_MEMORY 9
#define PORT_STATUS_TONER_LOW 10
#define PORT_STATUS_WARMING_UP 11
#define PORT_STATUS_POWER_SAVE 12

typedef struct _PORT_INFO_3W {
  DWORD dwStatus;
  LPWSTR pszStatus;
  DWORD dwSeverity;
} PORT_INFO_3W, *PPORT_INFO_3W, *LPPORT_INFO_3W;
static_assert(sizeof(PORT_INFO_3W) == 24);

// ---- Monitors -------------------------------------------------------------------------------
typedef struct _MONITOR_INFO_1W {
  LPWSTR pName;
} MONITOR_INFO_1W, *PMONITOR_INFO_1W, *LPMONITOR_INFO_1W;
static_assert(sizeof(MONITOR_INFO_1W) == 8);

typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;
static_assert(sizeof(MONITOR_INFO_2W) == 24);

typedef struct _MONITOR_INFO_1A {
  LPSTR pName;
} MONITOR_INFO_1A, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;

typedef struct _MONITOR_INFO_2A {
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDLLName;
} MONITOR_INFO_2A, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;
static_assert(sizeof(MONITOR_INFO_1A) == 8 && sizeof(MONITOR_INFO_2A) == 24);

// ---- Xcv (OpenPrinter ",XcvPort <port>" or ",XcvMonitor <monitor>") -----------------------------
#define SERVER_XCV_ACCESS 0x00000001u  // the access the port monitor is handed for an Xcv object

extern "C" {

// ---- Printing a document --------------------------------------------------------------------
// Level 1 (DOC_INFO_1W; a data type of null or "" is the printer's). Returns
// the job id, or 0 (ERROR_INVALID_PRINTER_STATE when a document is already
// open on the handle, ERROR_INVALID_LEVEL, ERROR_INVALID_DATATYPE).
DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
// Appends to the job's spool file. ERROR_SPL_NO_STARTDOC without a document.
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
// The document is complete: the job is scheduled on the printer's port.
BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
// The open document is dropped and its job deleted.
BOOL WINAPI AbortPrinter(HANDLE hPrinter);

// ---- Jobs ---------------------------------------------------------------------------------------
// Level 1, jobs in id order from FirstJob (a position), at most NoJobs.
BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 0 with a JOB_CONTROL_ command; level 1 changes the priority, the
// document name and the status text (pStatus; a monitor uses it to tell what
// went wrong), and, of Status, only JOB_STATUS_ERROR. An unknown job gives
// ERROR_INVALID_PARAMETER.
BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

// ---- Ports -----------------------------------------------------------------------------------------
// Level 3: the status a monitor reports for a port (0 clears it). Every
// printer on the port shows it in PRINTER_INFO_2.Status.
BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo);

// ---- Port monitors' configuration channel --------------------------------------------------------
// hXcv comes from OpenPrinterW(",XcvPort <port name>") or
// OpenPrinterW(",XcvMonitor <monitor name>") and is closed by ClosePrinter.
// Returns TRUE when the call reached the monitor; its own result is
// *pdwStatus.
BOOL WINAPI XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                     DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

// ---- Monitors --------------------------------------------------------------------------------------
// Level 2: the monitor's name and its module ("qvlangmon.dll"); the module is
// loaded when a port first needs it. ERROR_PRINT_MONITOR_ALREADY_INSTALLED
// when the name is taken.
BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
// Levels 1 and 2.
BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);
// The ANSI forms (see the end of win/winspool.h).
BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors);
BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName);
BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);

}  // extern "C"

#ifndef ERROR_SPL_NO_STARTDOC
#define ERROR_SPL_NO_STARTDOC 3003L
#endif
#ifndef ERROR_INVALID_PRINTER_STATE
#define ERROR_INVALID_PRINTER_STATE 1906L
#endif
#ifndef ERROR_UNKNOWN_PRINT_MONITOR
#define ERROR_UNKNOWN_PRINT_MONITOR 3000L
#endif
#ifndef ERROR_INVALID_PRINT_MONITOR
#define ERROR_INVALID_PRINT_MONITOR 3007L
#endif
#ifndef ERROR_PRINT_MONITOR_IN_USE
#define ERROR_PRINT_MONITOR_IN_USE 3008L
#endif
#ifndef ERROR_PRINT_CANCELLED
#define ERROR_PRINT_CANCELLED 63L
#endif

// ---- Stand-in extensions (not Windows calls) ------------------------------------------------------
namespace qvplat {

// The status that monitors last set for a port (SetPortW level 3): false
// when none is set.
bool GetPortStatus(const char16_t* portName, DWORD* status, DWORD* severity);
// Ends the monitors' side of this process's spooler: the despooler threads
// stop (a job on its way is left to be printed again), every open port is
// closed through its monitors (ClosePort), each monitor's pfnShutdown runs
// and its module is unloaded. The next job or command opens them again. A
// process that printed calls it before it ends; the test machines call it
// before their folder goes.
void ShutdownSpoolerMonitors();
// The spooler's despoolers run in the printing process and end with it: a
// program that prints and then ends waits until each job it spooled went
// to its port, or is held (paused, in error, its printer paused), or
// `timeoutMs` passes; false on time-out. A job not sent stays queued.
bool WaitForSpooledJobsSent(DWORD timeoutMs);
// Waits until the printer's queue holds no job, or `timeoutMs` passes;
// false on time-out.
bool WaitForEmptyQueue(const char16_t* printerName, DWORD timeoutMs);

}  // namespace qvplat

// ---- Generic names -----------------------------------------------------------------------------------
typedef DOC_INFO_1W DOC_INFO_1;
typedef PDOC_INFO_1W PDOC_INFO_1;
typedef DOC_INFO_2W DOC_INFO_2;
typedef DOC_INFO_3W DOC_INFO_3;
typedef PORT_INFO_3W PORT_INFO_3;
typedef MONITOR_INFO_1W MONITOR_INFO_1;
typedef MONITOR_INFO_2W MONITOR_INFO_2;
#define StartDocPrinter StartDocPrinterW
#define EnumJobs EnumJobsW
#define SetJob SetJobW
#define SetPort SetPortW
#define XcvData XcvDataW
#define AddMonitor AddMonitorW
#define DeleteMonitor DeleteMonitorW
#define EnumMonitors EnumMonitorsW

// ---- The ANSI document call (spool_doc_ansi.cpp) -----------------------------------
typedef struct _DOC_INFO_1A {
  LPSTR pDocName;
  LPSTR pOutputFile;
  LPSTR pDatatype;
} DOC_INFO_1A, *PDOC_INFO_1A, *LPDOC_INFO_1A;
static_assert(sizeof(DOC_INFO_1A) == 24);
extern "C" DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
