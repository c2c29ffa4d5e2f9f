// The language monitor qvlangmon: its records, constants and the routines
// its parts share. The spooler reaches it through InitializePrintMonitor2
// and the MONITOR2 table (LmCore.cpp); everything else works on the port's
// record, PortContext.
//
// Memory: every record, value and text comes from the monitor's private
// heap (LmAlloc), made when the library is loaded.
#pragma once

#include <windows.h>

#include <algorithm>
#include <initializer_list>

#include "qvsnmpeng64.h"
#include "qvsrm.h"
#include "win/winsplp.h"
#include "win/winspool.h"

namespace qvlm {

// ---- Model masks ---------------------------------------------------------------------
struct ModelMask {
  uint32_t low = 0;
  uint32_t high = 0;
};
inline constexpr ModelMask kAllModels{0xFFFFFFFFu, 0xFFFFFFFFu};
// The suite's model: bit 49.
inline constexpr ModelMask kP7410Model{0, 0x00020000u};
// The suite's family: the high word's bits 0x30000.
inline constexpr ModelMask kSuiteFamily{0, 0x00030000u};
bool MasksMeet(ModelMask a, ModelMask b);
bool MasksDiffer(ModelMask a, ModelMask b);
inline bool IsZero(ModelMask m) { return m.low == 0 && m.high == 0; }

// ---- Driver-name table ------------------------------------------------------------------
struct DriverModelEntry {
  const char* deviceModel;  // the device ID's model text; null ends the table
  size_t deviceModelLength;
  const char16_t* driverName;
  ModelMask mask;
};
extern const DriverModelEntry kDriverModels[];

// ---- Status variables ------------------------------------------------------------------
enum PublishScope : int32_t {
  kScopeNone = 0,
  kScopeAllBindings = 1,
  kScopeJobPrinter = 2,
  kScopeQueuedJobs = 5,
  kScopeCurrentPrinter = 6,
  kScopeModelSubstitute = 8,
  kScopeSameModel = 9,
};
enum : uint32_t {
  kVarPushed = 0x1,       // sent to a newly opened status-manager handle
  kVarKeep = 0x2,         // the value stays after delivery
  kVarAlwaysNotify = 0x10,
  kVarReportStarted = 0x100,
  kVarReportEnded = 0x200,
};
enum : uint32_t {
  kGroupStatus = 0x01,
  kGroupConfig = 0x02,
  kGroupOptions = 0x04,
  kGroupPanel = 0x08,
  kGroupServiceTag = 0x10,
  kGroupDisplayLang = 0x20,
};

struct StatusVariableRecord {
  const char* name;  // null ends the array
  ModelMask modelMask;
  void* value;
  int32_t size;  // -1: a u32 count and count elements of elementSize bytes
  int32_t elementSize;
  int32_t scope;
  uint32_t changed;
  uint32_t refreshGroup;
  uint32_t flags;
};
inline constexpr size_t kCatalogueRecords = 55;  // the terminator included
extern const StatusVariableRecord kCatalogue[kCatalogueRecords];

// ---- PJL reply parser state --------------------------------------------------------------
struct ReplyEntry;  // a row of the reply table (LmReplies.cpp)
struct ReplyParserState {
  uint32_t holding;
  char* heldText;
  uint32_t repeatSeen;
  const ReplyEntry* currentEntry;
  int32_t lastResult;
  uint32_t skipping;
  uint32_t inquireMode;
  BYTE* buffer;  // the job-information record being built (PrintingJobInfo2 size)
  uint32_t bufferSize;
  uint32_t bufferFlags;
};

// ---- Printer bindings ---------------------------------------------------------------------
struct ManagerFunctions {
  PFN_OpenManagerExW OpenManagerExW;
  PFN_CloseManager CloseManager;
  PFN_GetPrinterStatusA GetPrinterStatusA;
  PFN_GetPrinterStatusW GetPrinterStatusW;
  PFN_SetReqPrinterStatusEventA SetReqPrinterStatusEventA;
  PFN_ResSetPrinterStatus ResSetPrinterStatus;
  PFN_UpdatePrinterStatusA UpdatePrinterStatusA;
  PFN_SetNotificationEventA SetNotificationEventA;
  PFN_SetNotificationEventExA SetNotificationEventExA;
  PFN_KillNotificationEvent KillNotificationEvent;
  PFN_SetNotificationCallbackExA SetNotificationCallbackExA;
  PFN_KillNotificationCallback KillNotificationCallback;
};

enum : uint32_t { kBindingDelivered = 0x1, kBindingMuted = 0x2 };

struct PrinterBinding {
  char16_t* printerName;
  HMODULE managerModule;
  QVSRM_HANDLE managerHandle;
  HANDLE spoolerPrinter;
  ManagerFunctions fn;
  DWORD statusThreadId;
  DWORD otherThreadId;
  HANDLE owned[2];
  HANDLE removedEvent;
  HANDLE printerOpenedEvent;
  QVSRM_HANDLE callbackCookie;
  uint32_t flags;
  uint32_t portStatusBits;
  ModelMask modelMask;
  PrinterBinding* next;
  // References: the port's list and a running status thread. The last one
  // closes the manager and frees the binding, so that a status thread never
  // works on a freed binding.
  volatile LONG refs;
  uint32_t seen;  // marked by the port refresh
};

// ---- Jobs ---------------------------------------------------------------------------------
inline constexpr size_t kJobNameSize = 81;
// kEntryAwaitsPrinter: the job went out whole with its header, and only the
// printer's own end-of-job report says it printed. kEntryCounted: the
// printer's page counter was read at a moment when no page of an earlier
// job could still come (`pagesBefore`): as the job went out with nothing
// unfinished ahead of it or to an idle printer, or as it became the first of
// the queue the printer had not finished. kEntryClosed: a later job went
// out to the idle printer; the counter then (`pagesAfter`) holds every page
// this job may have printed, and none of a later one (a job not counted by
// then is never counted).
// kEntryWentOut: the job's header went out to a network printer; the pages
// counted after that may be its own.
enum : uint32_t {
  kEntryStartedDelivered = 0x1,
  kEntryFinished = 0x8,
  kEntryEjected = 0x10,
  kEntryAwaitsPrinter = 0x20,
  kEntryCounted = 0x40,
  kEntryClosed = 0x80,
  kEntryWentOut = 0x100
};
struct JobQueueEntry {
  uint32_t jobId;
  char startName[kJobNameSize];
  char endName[kJobNameSize];
  PrinterBinding* printer;
  uint32_t flags;
  JobQueueEntry* next;
  uint32_t pagesBefore;  // the printer's page counter then (kEntryCounted)
  uint32_t pagesAfter;   // and when a later job went out to the idle printer (kEntryClosed)
};

// A pending job report: a copy of the PrintingJobInfo2 record with its own value.
struct TrackedReport {
  BYTE* value;
  uint32_t flags;
  uint32_t changed;
  TrackedReport* next;
};
struct TrackedJobs {
  uint32_t count;
  TrackedReport* first;
};

// ---- The port's "LM_" answers ---------------------------------------------------------------
struct InputTrayRecords {
  uint32_t count;
  BYTE trays[5][32];
};
static_assert(sizeof(InputTrayRecords) == 164);

// ---- State bits -----------------------------------------------------------------------------
enum : uint32_t {
  kJobOpen = 0x1,
  kPollRun = 0x2,
  kPollThreadStarted = 0x4,
  kHeaderSent = 0x10,
  kHeaderPending = 0x20,
  kLowerOpen = 0x40,
  kDeviceAnswered = 0x80,
  kResetRequested = 0x200,
  kEmptyStartDoc = 0x1000,
  kDeviceUnreachable = 0x2000,
  kStatusResumed = 0x8000,
  kDropPending = 0x20000,  // the reply reader asked for the pending output to be dropped
  kTrackingEnded = 0x40000,
  kReplyHold = 0x80000,
  kJobDeleting = 0x100000,
  kJobCancelled = 0x800000,
  kReplyMark = 0x2000000,
  kPollIdle = 0x4000000,
  kNoJobId = 0x10000000,
  kReplyContinue = 0x20000000,
  kClosing = 0x40000000,
};
enum : uint32_t {
  kKindClassified = 0x1,
  kKindUsb = 0x2,
  kKindBidi = 0x4,
  kKindSerial = 0x10,
  kKindOtherLocal = 0x20,
  kKindShare = 0x40,
  kKindTcpIp = 0x100,
  kKindWsd = 0x400,
  kKindNetwork = 0x800,
};

class PjlSocketClient;
struct SnmpEngineSession;

inline constexpr size_t kMaxPortThreads = 64;

struct PortContext {
  uint32_t signature;  // 0x4F50
  uint32_t recordSize;
  PortContext* next;
  char16_t* portName;  // stored behind the record
  volatile uint32_t stateFlags;
  char16_t* printerName;
  uint32_t jobId;
  uint32_t docInfoLevel;
  BYTE* docInfo;
  HANDLE lowerPort;
  uint32_t portKind;
  PrinterBinding* printerBindings;
  PrinterBinding* currentPrinter;
  JobQueueEntry* jobQueueHead;
  JobQueueEntry* jobQueueTail;
  StatusVariableRecord* statusVariables;
  ReplyParserState* replyParser;
  uint32_t pendingLength;
  BYTE* pendingData;
  char* replyRemainder;
  HANDLE portMutex;
  HANDLE pollWakeEvent;
  HANDLE closingEvent;
  uint32_t lastJobEndTick;
  uint32_t partialWriteTick;
  int32_t savedPriority;
  HANDLE boostedThread;
  ModelMask modelBits;
  TrackedJobs* trackedJobs;
  uint32_t jobTrackMode;
  uint32_t lastPageNumber;
  uint32_t replyLineFlag;
  MONITOR2 lowerMonitor;
  uint32_t myPortMode;
  volatile uint32_t writeReady;
  CRITICAL_SECTION* lock;
  uint32_t lockDepth;
  uint32_t writeDeferred;
  HANDLE pollIdleEvent;
  volatile uint32_t suspendRequest;
  volatile uint32_t pollingEnabled;
  // A Wake Up that came while a poll thread ran: if that thread was on its
  // way out, it starts polling again (under the port lock).
  volatile uint32_t pollWakeLate;
  volatile uint32_t jobPollRequest;
  volatile uint32_t ustatusOffPending;
  char jobName[kJobNameSize];
  char tail[kJobNameSize];
  int32_t dataLanguage;
  char trailerJobName[kJobNameSize];
  uint32_t headerScanDone;
  uint32_t trailerDone;
  uint32_t lowerOpenedByPoll;
  uint32_t requeryDeviceId;
  uint32_t dataWritten;
  uint32_t pollPassCount;
  uint32_t lastWriteError;
  uint32_t lastWriteFailed;
  uint32_t jobControlRepeat;
  uint32_t usbResumePending;
  uint8_t usbResumeByte;
  uint32_t usbResumeLength;
  char deviceModel[32];
  uint32_t memoryKb;
  uint32_t memoryMb;
  uint16_t hardDisk, ramDisk, duplexModule, finisher;
  InputTrayRecords inputTrays;
  uint32_t serviceTagStatus;
  volatile uint32_t queryRequested;
  char serviceTagText[8];
  uint32_t displayLangStatus;
  uint32_t displayLanguage;
  uint32_t dataStartsWithUel, psTrailerPrefix, postScriptData;
  uint32_t deviceIdSkipped;
  volatile uint32_t jobEndSeen;
  uint32_t printerIdle;  // the last status read said ready with nothing to print
  uint32_t idleReportCount;
  volatile uint32_t portBusy;
  uint32_t freeBytes;
  uint8_t blockSizeKb;
  int8_t freeBlocks;
  uint32_t statusCodeFlag;
  uint32_t idleCode28Flag;
  uint32_t jobEndTick;
  uint32_t psCancelMark;
  uint32_t jcidInData;
  PjlSocketClient* pjlClient;
  SnmpEngineSession* snmpSession;
  char* community;
  char* hostAddress;
  uint32_t portSeverity;
  volatile uint32_t jobWatcherRunning;
  uint32_t jobEnded;
  ModelMask driverModelBits;
  uint32_t modelSupported;
  uint32_t deviceReachable;

  // Kept by this implementation besides the fields above.
  uint32_t lmStampTick;     // the "GetTime" of this port's "LM_" answers
  uint32_t lmStamped;
  uint32_t snmpV3Only;      // the port is set up for SNMPv3: no fall-back to SNMPv1 or "public"
  uint32_t pendingDropped;  // pending job bytes were dropped: the job is reported failed
  uint32_t connectionLost;  // the connection broke under the job's header: the spooler starts it over
  uint32_t modelKnown;      // a device ID named the printer's model (supported or not)
  uint32_t blockApplied;    // the last device ID carried a status block of format 8 (its buffer report holds)
  uint32_t idleEnd;         // kIdleEnd bits: what the last idle status called for (EndJobsOnIdle)
  uint32_t statusRead, statusReadTick;  // when the last status read ended (StatusJustRead)
  HANDLE threads[kMaxPortThreads];  // every thread of the port, joined by ClosePort
  uint32_t threadCount;
};

// ---- Monitor-wide state ----------------------------------------------------------------------
struct MonitorState {
  HANDLE heap;
  CRITICAL_SECTION lock;
  uint32_t lockDepth;
  bool lockReady;
  PortContext* ports;
  MONITORINIT* init;
  DWORD major, minor;
  DWORD jobStatusMask;
  LONG winsockUsers;
  // How long the port mutex is waited for, and how long the end of a job
  // gives bytes the printer has not taken (the tests shorten them).
  DWORD portMutexTimeoutMs = 30000;
  DWORD pendingTimeoutMs = 60000;
  // The monitor's pace in percent (its key's "PacePercent", 1 to 100): every
  // fixed pause, interval and age below is that share of its length, so that
  // tests can run the monitor's whole conversation faster, in proportion.
  DWORD pacePercent = 100;
};
extern MonitorState g_lm;

// A fixed pause, poll interval or age of the monitor at its pace.
DWORD Paced(DWORD ms);
// A time-out for a printer's or an agent's answer at the monitor's pace,
// but never below half a second (a loaded machine still answers in time).
DWORD PacedAnswerWait(DWORD ms);
// Sleep for a paced pause.
void PacedSleep(DWORD ms);
// The pause in which a printer's answer is awaited (PacedAnswerWait).
void AnswerPause(DWORD ms);
// The monitor's own registry value through the spooler's callbacks.
bool ReadMonitorDword(const char16_t* name, DWORD* value);

// The library's start and end (DllMain); the tests call them too.
bool ProcessAttach();
void ProcessDetach();

// ---- Memory and text (LmCore.cpp) ------------------------------------------------------------
void* LmAlloc(size_t size);
void* LmRealloc(void* p, size_t size);
void LmFree(void* p);
char* DupText(const char* text);
char* DupTextN(const char* text, size_t length);
char16_t* DupWideText(const char16_t* text);
void FreeText(void* text);
void AppendText(char** owned, const char* text);
char* WideToAnsi(const char16_t* text);
char16_t* Utf8ToWide(const char* text);
const char* FindChar(const char* text, char c);
int CompareBytes(const char* a, const char* b, size_t count);
// Copies at most size - 1 bytes and terminates.
void CopyBounded(char* out, size_t size, const char* text, size_t length = static_cast<size_t>(-1));
bool WideEqualNoCase(const char16_t* a, const char16_t* b);
bool WideEqual(const char16_t* a, const char16_t* b);
size_t WideLength(const char16_t* s);
// `part` (not empty) stands somewhere in `text`; never reads past either end.
bool WideContains(const char16_t* text, const char16_t* part);

// ---- Locks -------------------------------------------------------------------------------------
void LockPort(PortContext* port);    // null: the monitor lock
void UnlockPort(PortContext* port);
struct PortLock {
  explicit PortLock(PortContext* p) : port(p) { LockPort(p); }
  ~PortLock() { UnlockPort(port); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  PortContext* port;
};
// Waits up to 30 s for the port's mutex (never on share ports). True when
// the caller may talk to the printer; a time-out is false, and the caller
// fails instead of going on unserialised. `taken` tells whether to release.
bool TakePortMutex(PortContext* port, bool* taken, DWORD timeoutMs = 0);
void ReleasePortMutex(PortContext* port, bool taken);
// Sleeps a paced pause, but wakes early when the port begins to close; false then.
bool PortSleep(PortContext* port, DWORD ms);

// ---- 11.101 ------------------------------------------------------------------------------------
PortContext* FindPort(const char16_t* portName);
PortContext* CreatePortContext(const char16_t* portName, const char16_t* printerName);
void FreePortContext(PortContext* port);
void ClassifyPort(PortContext* port);
int CheckDeviceModel(PortContext* port, char* deviceId);
void ReadPortDriverModel(const char16_t* printerName, PortContext* port);
void SetPrinterName(PortContext* port, const char16_t* printerName);
// Starts one of the port's threads; the handle is kept for ClosePort.
bool StartPortThread(PortContext* port, LPTHREAD_START_ROUTINE routine, void* argument, int priority,
                     bool suspended, DWORD* id, HANDLE* handle = nullptr);
void JoinPortThreads(PortContext* port);
BOOL WINAPI OpenPortEx(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                       MONITOR2* pMonitor);
BOOL WINAPI ClosePort(HANDLE hPort);
VOID WINAPI Shutdown(HANDLE hMonitor);
LPMONITOR2 WINAPI InitializeMonitor(PMONITORINIT init, PHANDLE monitor);
bool IsXpOrLater();
bool IsVistaOrLater();
inline bool Has(const PortContext* p, uint32_t bits) { return (p->stateFlags & bits) != 0; }
void SetState(PortContext* p, uint32_t bits);
void ClearState(PortContext* p, uint32_t bits);
inline bool IsKind(const PortContext* p, uint32_t bits) { return (p->portKind & bits) != 0; }

// ---- 11.102 --------------------------------------------------------------------------------------
BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI EndDocPort(HANDLE hPort);
BOOL WINAPI ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
bool JobIsWrapped(PortContext* port);
BYTE* CopyDocInfo(DWORD level, const BYTE* info);
void FreeDocInfo(BYTE* info, DWORD level);
JobQueueEntry* AddQueueEntry(uint32_t jobId, PortContext* port);
void SetQueueEntryName(const char* name, int which, PortContext* port);
JobQueueEntry* FindQueueEntryByName(const char* name, int which, PortContext* port);
void PopQueueEntry(PortContext* port);
// Forgets the job's records without telling the spooler (a job sent again).
void DropQueueEntries(uint32_t jobId, PortContext* port);
uint32_t CountWaitingJobs(PortContext* port);
uint32_t QueueLength(const PortContext* port);
// The job's status in the spooler (GetJobW level 1); false when it has none.
bool QueryJobStatus(PortContext* port, PrinterBinding* binding, uint32_t jobId, DWORD* status);
// SetJobW(JOB_CONTROL_LAST_PAGE_EJECTED) `times` times on the binding's printer
// (or one opened for the port's printer).
void ReportJobEjected(PortContext* port, PrinterBinding* binding, uint32_t jobId, int times);
void SignalClosingEvent(const char16_t* printerName);

// ---- 11.103 ---------------------------------------------------------------------------------------
BOOL WINAPI GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                   DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned);
int32_t WakeUp(PortContext* port);

// ---- 11.104 ---------------------------------------------------------------------------------------
BOOL OpenLowerDocument(PortContext* port, const char16_t* printerName, DWORD jobId, DWORD level, BYTE* docInfo);
BOOL OpenChannelDocument(PortContext* port);
void SetJobTimeouts(PortContext* port);
BOOL CloseLowerDocument(PortContext* port);
BOOL RawWrite(PortContext* port, const BYTE* data, DWORD length, DWORD* written);
BOOL WriteDirect(PortContext* port, const BYTE* data, DWORD length, DWORD* written);
BOOL WriteFlowControlled(PortContext* port, const BYTE* data, DWORD length, DWORD* written);
BOOL WriteCommand(PortContext* port, const BYTE* data, DWORD length, DWORD* written, bool keepOnFail,
                  bool needAnswer);
BOOL RawRead(PortContext* port, BYTE* buffer, DWORD size, DWORD* read);
int ReadReplies(PortContext* port, uint32_t parserFlags);
int ReadAll(PortContext* port, BYTE** buffer, DWORD* capacity, DWORD* length);
void DiscardPending(PortContext* port);
bool IsFlowControlled(const PortContext* port);

// ---- 11.105 ----------------------------------------------------------------------------------------
char* ReadCommunity();
int StartPollThread(PortContext* port);
int StartWatchPollThread(PortContext* port);
int FreePrinterBinding(PrinterBinding* binding, PortContext* port);
void ReleaseBinding(PrinterBinding* binding);
void ResetPrinterStatus(PortContext* port, bool publish);
uint32_t CountBins(PortContext* port, PrinterBinding* binding);
int TickTimer(uint32_t* timer, bool start, uint32_t interval);

// ---- 11.106 ----------------------------------------------------------------------------------------
struct JobLineOptions {
  bool statusRequests;
  bool jobLine;
  bool name;
  char jobName[kJobNameSize];
};
size_t BuildJobHeader(char* out, size_t size, const JobLineOptions& options, const PortContext* port);
size_t BuildJobTrailer(char* out, size_t size, const JobLineOptions& options, const PortContext* port);
void SniffJobData(PortContext* port, BYTE* data, DWORD length);
void MakeLocalJobName(char* out);
void MakeNetworkJobName(char* out);
uint16_t Crc16Arc(const uint8_t* data, size_t length);
inline constexpr char kUel[] = "\x1b%-12345X";
inline constexpr size_t kUelLength = 9;

// ---- 11.111 and 11.124 ------------------------------------------------------------------------------
StatusVariableRecord* FindStatusVariable(const char* name, StatusVariableRecord* vars, PortContext* port,
                                         bool create);
StatusVariableRecord* FindJobVariable(const char* name, StatusVariableRecord* vars, PortContext* port);
StatusVariableRecord* FindPrinterVariable(const char* name, StatusVariableRecord* vars, PrinterBinding* binding,
                                          PortContext* port);
int32_t VariableSize(const StatusVariableRecord* record);
int SetVariableValue(StatusVariableRecord* record, const void* source, bool force);
// Stores a value of `size` bytes (a counted record takes its size from the
// value); marks it changed when it differs (or always notifies).
bool StoreVariable(PortContext* port, const char* name, const void* value, int32_t size, bool createMissing = true);
bool ReadVariable(PortContext* port, const char* name, void* out, size_t size);
bool ReadWords(PortContext* port, uint32_t words[3]);  // "PrinterStatus"; zeros and false without value
void StoreWords(PortContext* port, const uint32_t words[3]);
void MarkChanged(PortContext* port, const char* name);
int PublishChangedVariables(PortContext* port);
int MarkAllChanged(StatusVariableRecord* vars);
int PushCurrentValues(PortContext* port, PrinterBinding* binding);
StatusVariableRecord* CopyCatalogue();
void FreeVariables(StatusVariableRecord* vars);

// ---- 11.112 ------------------------------------------------------------------------------------------
PrinterBinding* BindPrinter(const char16_t* printerName, PortContext* port, bool push);
void RebindStatusManager(PortContext* port);
int ReadBindingDriverModel(const char16_t* printerName, PrinterBinding* binding);
void StartStatusThread(PortContext* port, PrinterBinding* binding);
bool LoadManager(PrinterBinding* binding, int functions);
bool ReadManagerValue(PrinterBinding* binding, const char* name, void* out, DWORD size);
bool BindingConnected(const PrinterBinding* b);
PrinterBinding* FindBinding(PortContext* port, const char16_t* printerName);
int RemoveBinding(PrinterBinding* binding, PortContext* port);

// ---- 11.113 ------------------------------------------------------------------------------------------
int FetchDeviceStatus(PortContext* port);
int ReadDeviceStatus(PortContext* port);  // FetchDeviceStatus without its stamp
int FetchNetworkStatus(PortContext* port);
// A status read of the port ended less than a second ago (at the monitor's pace).
bool StatusJustRead(const PortContext* port);
BOOL PortControl(PortContext* port, DWORD code, LPWSTR valueName, LPWSTR input, DWORD inputSize, LPWSTR output,
                 DWORD outputSize, LPDWORD returned);
BOOL QueryServiceTag(PortContext* port, char* output, DWORD size);
BOOL QueryDisplayLanguage(PortContext* port, char* output, DWORD size);
BOOL QueryPjl(PortContext* port, const char* pjl, char* output, DWORD size);
bool DeviceIdAcceptable(const char* reply);

// ---- 11.114 ------------------------------------------------------------------------------------------
inline constexpr size_t kStatusBlockSize = 77;
void ParseDeviceId(const char* deviceId, PortContext* port, uint32_t* code);
void ParseIdentity(const char* deviceId, PortContext* port);
int SetManufacturer(const char* text, size_t length, PortContext* port);
int SetModel(const char* text, size_t length, PortContext* port);
int SetEmulations(const char* text, PortContext* port);
int DecodeStatusBlock(const char* text, BYTE block[kStatusBlockSize]);
int ApplyStatusBlock(BYTE* block, PortContext* port);
void AddOption(uint16_t option, uint16_t value, uint32_t flag, PortContext* port);
void RemoveOption(uint16_t option, uint16_t value, PortContext* port);
bool HasOption(uint16_t option, uint16_t value, PortContext* port);
void ResetLmValues(PortContext* port);
uint16_t StatusCodeOf(uint32_t deviceCode);
// What an idle status calls for: every job reported done (the last job's
// trailer went out a while ago), or the tracking ended (idle again and
// again with jobs queued). Done by EndJobsOnIdle once the status is applied.
enum : uint32_t { kIdleEndAllJobs = 0x1, kIdleEndTracking = 0x2 };
void EndJobsOnIdle(PortContext* port);
// With the port's job queue empty, status words that a queued job made "no
// paper" go back to the printer's idle "paper not in the tray"; true when
// they did.
bool EndPaperWait(PortContext* port, uint32_t words[3]);

// ---- 11.115 and 11.123 --------------------------------------------------------------------------------
struct SnmpWalkResult {
  char value[256];
  int32_t integer;
  int32_t second;
  char oid[256];
  SnmpWalkResult* next;
};
struct SnmpEngineSession {
  HMODULE module;
  PFN_pms_create_pdu_list createPduList;
  PFN_pmc_create_get_data createGetData;
  char address[2048];
  char community[2048];
  char userName[64];
  char authPassphrase[64];
  char privPassphrase[64];
  PmcUsmBlock64 user;
  SnmpWalkResult* results;
  uint32_t v3Only;
};
SnmpEngineSession* SnmpOpen(const char* address, const char* community, const char* engineFile, bool v3Only);
void SnmpClose(SnmpEngineSession* session);
int SnmpGet(SnmpEngineSession* session, char* text, int32_t* integer, const char* oid);
int SnmpWalk(SnmpEngineSession* session, const char* oid);
int SnmpNextResult(SnmpEngineSession* session, char* text, int32_t* integer, int32_t* second, char* oid);
void SnmpClearResults(SnmpEngineSession* session);
int ResolveAddressFamily(char* address, size_t size);
int SnmpVersionChoice();  // the process-wide choice (-1, 0 or 2)
void SetSnmpVersionChoice(int version);
bool PortIsSnmpV3Only(const char16_t* portName);

class PjlSocketClient {
 public:
  PjlSocketClient(bool blocking, bool readLoop);
  virtual ~PjlSocketClient();
  int Connect(const char* address);
  int Send(const void* data, size_t length);
  int Receive(char* buffer, size_t size, size_t* received);
  int Exchange(const char* address, const void* data, size_t length, char* reply, size_t size, size_t* received);
  // True when bytes (or the connection's end) can be read within `ms`.
  bool WaitReadable(DWORD ms);
  int lastError = 0;
  uint32_t connectTime = 5;
  uint32_t passes = 0;

 private:
  void* addresses_ = nullptr;  // addrinfo list
  uint64_t socket_;
  bool blocking_;
  bool readLoop_;
};
// The TCP port the monitor's own PJL client uses: 9100.
inline constexpr unsigned short kPjlPort = 9100;

char* GetPrinterAddress(const char16_t* portName, uint32_t portKind);
char* GetTcpIpPortAddress(const char16_t* portName);
int GetWsdDeviceId(const char16_t* portName, char16_t* output, DWORD* size);
int FindWsdLocation(const char16_t* pattern, char* output, size_t size);
// At most `maximum` characters of the address, and a terminator.
int GetWsdAddress(const char16_t* portName, char* output, size_t maximum);
int ExtractHost(const char* location, const char* scheme, char* output, size_t size);

// ---- 11.116 --------------------------------------------------------------------------------------------
int ClearErrorFlags(PortContext* port, bool publish);
int ResetDisplayValues(PortContext* port, bool publish);
int SetPrinterStatusBusy(PortContext* port, bool set);
int UpdateJobStatusBits(PortContext* port, uint32_t bits, bool set);
int SetSendingJobInfo(PortContext* port, bool fill);
void SetExtStatusFromPort(PortContext* port);
void ClearExtStatusLow(PortContext* port);
int EndJobTracking(PortContext* port, bool cancel, bool deleteSpoolerJob = true);
void ZeroJobStatus(PortContext* port);
void ReflectJobPaused(PortContext* port);
bool CurrentJobExists(PortContext* port);

// ---- 11.120 ---------------------------------------------------------------------------------------------
ReplyParserState* CreateReplyParser();
void ResetReplyParser(ReplyParserState* state, bool release, PortContext* port);
void FreeReplyParser(ReplyParserState* state);
int ParseReplyStep(const char* text, const char** cursor, PortContext* port, uint32_t* replyFlags, bool publish);

// ---- 11.121 ---------------------------------------------------------------------------------------------
inline constexpr size_t kJobInfoSize = 320;
bool JobStartLine(const char* text, const char** next, PortContext* port);
bool JobEndLine(const char* text, const char** next, PortContext* port);
bool JobNameLine(const char* text, const char** next, PortContext* port);
bool JobCancelLine(const char* text, const char** next, PortContext* port);
void BeginJobReport(PortContext* port);
void EndJobReport(PortContext* port);
void CommitJobReport(PortContext* port, uint32_t jobId);
int TrackNetworkJobs(PortContext* port);
bool DeliverJobReport(PortContext* port, StatusVariableRecord* record);
void EndAllJobs(PortContext* port);
void NotifyJobEjected(PortContext* port, JobQueueEntry* entry);
// The end of a job's tracking without the printer's report: a job that
// awaited that report is failed in the spooler (kept, with the reason, to
// be printed again), any other is reported ejected.
void EndUnconfirmedJob(PortContext* port, JobQueueEntry* entry);
// JOB_STATUS_ERROR and the text on the spooler's job.
void MarkJobFailed(HANDLE printer, uint32_t jobId, const char16_t* text);
void FreeTrackedJobs(PortContext* port);
// The printer's life page counter: the Printer MIB's prtMarkerLifeCount of
// its first marker over SNMP, or, from an agent that does not serve it, the
// count the printer tells in PJL ("@PJL INFO PAGECOUNT" over its raw port);
// false on a port that is no network port, a printer that does not answer,
// or one that tells neither.
bool ReadLifePageCount(PortContext* port, uint32_t* pages);
bool ReadPjlPageCount(const char* address, uint32_t* pages);
// The count of an "@PJL INFO PAGECOUNT" reply that came whole.
bool ParsePjlPageCount(const char* reply, uint32_t* pages);
// The page counter as the port's current job goes out on a network port
// (its header about to be written, the printer's status just read).
void CountJobGoingOut(PortContext* port);
void AddPagesPrinted(PortContext* port, uint32_t page);

// ---- 11.122 ---------------------------------------------------------------------------------------------
int32_t RunToolBox(const char16_t* printerName, PortContext* port, bool wantReply, int32_t preset);
int32_t StartHeldExchange(const char16_t* printerName, PortContext* port, int32_t preset, bool keepAlive);
int32_t ReadHeldExchange(const char16_t* printerName, PortContext* port, int32_t preset);
int32_t EndHeldExchange(const char16_t* printerName, PortContext* port);
int32_t RefreshRequest(const char16_t* printerName, PortContext* port);
int ReadDisplayLanguageSnmp(PortContext* port);

// ---- 11.125 ---------------------------------------------------------------------------------------------
bool IsSuitePrinter(const char16_t* printerName);
void RefreshPortPrinters(PortContext* port);
int UpdatePortStatus(PortContext* port);
int UpdateBindingPortState(PortContext* port, PrinterBinding* binding, const uint32_t* words);
int SetSpoolerPortStatus(PortContext* port, const uint32_t words[3]);

// ---- 11.126 ---------------------------------------------------------------------------------------------
DWORD WINAPI PollThread(LPVOID port);
DWORD WINAPI JobWatcherThread(LPVOID port);
int PollMayStop(PortContext* port);
void PollStep(PortContext* port);
void StopPolling(PortContext* port);
void ResetPort(PortContext* port);
int SendUstatusOff(PortContext* port);
void DrainInput(bool wait, PortContext* port);
int OpenPortForResend(PortContext* port);

inline constexpr DWORD WSAECONNRESET_CODE = 10054;
// A write that failed because the printer's connection is gone (reset,
// aborted, not or no longer connected): asking again on it never succeeds.
inline bool IsConnectionLost(DWORD error) {
  return error == WSAECONNRESET_CODE || error == 10053 || error == 10057 || error == 10058;
}

// Result codes of the commands.
enum : int32_t {
  kCmdDone = 0,
  kCmdFailed = 1,
  kCmdNotNow = -19,
  kCmdNoAnswer = -37,
  kCmdBusy = -38,
  kCmdOtherModel = -80,
};

}  // namespace qvlm
