// SetupAPI's INF calls (setupapi_inf.cpp): an INF opened whole, its lines
// and fields (keys and values with quotes taken off and %strings% of
// [Strings] put in), file queues and the install of a section's CopyFiles,
// DelFiles and AddReg, the copy of an INF into the system's INF folder (and,
// on Windows Vista and later, of its package into the driver store), and the
// decompressing copy of a media file.
#pragma once

#include "win/base.h"
#include "win/registry.h"
#include "win/windef.h"

typedef PVOID HINF;
typedef INT* PINT;
typedef PVOID HSPFILEQ;

typedef struct _INFCONTEXT {
  PVOID Inf;
  PVOID CurrentInf;
  UINT Section;
  UINT Line;
} INFCONTEXT, *PINFCONTEXT;
static_assert(sizeof(INFCONTEXT) == 24);

typedef struct _SP_INF_INFORMATION {
  DWORD InfStyle;
  DWORD InfCount;
  BYTE VersionData[1];
} SP_INF_INFORMATION, *PSP_INF_INFORMATION;

#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002

#define INFINFO_INF_SPEC_IS_HINF 1
#define INFINFO_INF_NAME_IS_ABSOLUTE 2
#define INFINFO_DEFAULT_SEARCH 3

// Directory ids of DestinationDirs.
#define DIRID_ABSOLUTE (-1)
#define DIRID_SRCPATH 1
#define DIRID_WINDOWS 10
#define DIRID_SYSTEM 11
#define DIRID_DRIVERS 12
#define DIRID_INF 17
#define DIRID_HELP 18
#define DIRID_FONTS 20
#define DIRID_COLOR 23
#define DIRID_PRINTPROCESSOR 55
#define DIRID_PROGRAM_FILES 16422
#define DIRID_USER 0x8000
// The printer driver folder as the printer class installer names it.
#define DIRID_PRINTERDRIVER 66000

#define SPINST_LOGCONFIG 0x00000001
#define SPINST_INIFILES 0x00000002
#define SPINST_REGISTRY 0x00000004
#define SPINST_INI2REG 0x00000008
#define SPINST_FILES 0x00000010
#define SPINST_BITREG 0x00000020
#define SPINST_REGSVR 0x00000040
#define SPINST_UNREGSVR 0x00000080
#define SPINST_PROFILEITEMS 0x00000100
#define SPINST_COPYINF 0x00000200
#define SPINST_ALL 0x000003FF

#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2

#define SP_COPY_DELETESOURCE 0x0000001
#define SP_COPY_REPLACEONLY 0x0000002
#define SP_COPY_NEWER 0x0000004
#define SP_COPY_NOOVERWRITE 0x0000008
#define SP_COPY_NODECOMP 0x0000010

#define FILE_COMPRESSION_NONE 0
#define FILE_COMPRESSION_WINLZA 1

#define FILEOP_DOIT 1

#define ERROR_EXPECTED_SECTION_NAME 0xE0000000L
#define ERROR_BAD_SECTION_NAME_LINE 0xE0000001L
#define ERROR_SECTION_NAME_TOO_LONG 0xE0000002L
#define ERROR_GENERAL_SYNTAX 0xE0000003L
#define ERROR_WRONG_INF_STYLE 0xE0000100L
#define ERROR_SECTION_NOT_FOUND 0xE0000101L
#define ERROR_LINE_NOT_FOUND 0xE0000102L

typedef UINT(WINAPI* PSP_FILE_CALLBACK_A)(PVOID Context, UINT Notification, UINT_PTR Param1, UINT_PTR Param2);
typedef UINT(WINAPI* PSP_FILE_CALLBACK_W)(PVOID Context, UINT Notification, UINT_PTR Param1, UINT_PTR Param2);

extern "C" {

// The INF read whole; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND, or
// ERROR_WRONG_INF_STYLE when the styles asked for do not include its own (a
// [Version] with a "Signature" is INF_STYLE_WIN4). *ErrorLine gets the line
// of a syntax error.
HINF WINAPI SetupOpenInfFileW(LPCWSTR FileName, LPCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
HINF WINAPI SetupOpenInfFileA(LPCSTR FileName, LPCSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
void WINAPI SetupCloseInfFile(HINF InfHandle);
// InfSpec is a handle (INFINFO_INF_SPEC_IS_HINF) or a path; the record's
// size when ReturnBuffer is null or too small (ERROR_INSUFFICIENT_BUFFER).
BOOL WINAPI SetupGetInfInformationW(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize);
BOOL WINAPI SetupGetInfInformationA(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize);
// The first line of a section (with a key: the first whose key is it,
// without regard to case; a line without '=' is keyed by its first field).
BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, LPCWSTR Section, LPCWSTR Key, PINFCONTEXT Context);
BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, LPCSTR Section, LPCSTR Key, PINFCONTEXT Context);
BOOL WINAPI SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut);
BOOL WINAPI SetupFindNextMatchLineW(PINFCONTEXT ContextIn, LPCWSTR Key, PINFCONTEXT ContextOut);
BOOL WINAPI SetupFindNextMatchLineA(PINFCONTEXT ContextIn, LPCSTR Key, PINFCONTEXT ContextOut);
LONG WINAPI SetupGetLineCountW(HINF InfHandle, LPCWSTR Section);
LONG WINAPI SetupGetLineCountA(HINF InfHandle, LPCSTR Section);
DWORD WINAPI SetupGetFieldCount(PINFCONTEXT Context);
// Field 0 is the line's key; ERROR_INSUFFICIENT_BUFFER with *RequiredSize
// (characters with the NUL) when the buffer is too small.
BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, LPWSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize);
BOOL WINAPI SetupGetStringFieldA(PINFCONTEXT Context, DWORD FieldIndex, LPSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize);
BOOL WINAPI SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue);
// The fields after the key, joined by commas.
BOOL WINAPI SetupGetLineTextA(PINFCONTEXT Context, HINF InfHandle, LPCSTR Section, LPCSTR Key, LPSTR ReturnBuffer,
                              DWORD ReturnBufferSize, PDWORD RequiredSize);

HSPFILEQ WINAPI SetupOpenFileQueue();
BOOL WINAPI SetupCloseFileQueue(HSPFILEQ QueueHandle);
// The folder a directory id of DestinationDirs stands for while this INF
// installs (a user id, 0x8000 and up, or one that replaces a system one).
BOOL WINAPI SetupSetDirectoryIdW(HINF InfHandle, DWORD Id, LPCWSTR Directory);
BOOL WINAPI SetupSetDirectoryIdA(HINF InfHandle, DWORD Id, LPCSTR Directory);
PVOID WINAPI SetupInitDefaultQueueCallback(HWND OwnerWindow);
void WINAPI SetupTermDefaultQueueCallback(PVOID Context);
UINT WINAPI SetupDefaultQueueCallbackA(PVOID Context, UINT Notification, UINT_PTR Param1, UINT_PTR Param2);
UINT WINAPI SetupDefaultQueueCallbackW(PVOID Context, UINT Notification, UINT_PTR Param1, UINT_PTR Param2);
// Installs the section's SPINST_FILES (CopyFiles from the INF's folder, or
// SourceRootPath, each file expanded when the media hold it compressed;
// DelFiles) and SPINST_REGISTRY (AddReg lines "root, key, value, flags,
// data"; HKLM, HKCU, HKCR, HKU) parts.
BOOL WINAPI SetupInstallFromInfSectionW(HWND Owner, HINF InfHandle, LPCWSTR SectionName, UINT Flags, HKEY RelativeKeyRoot,
                                        LPCWSTR SourceRootPath, UINT CopyFlags, PSP_FILE_CALLBACK_W MsgHandler,
                                        PVOID Context, PVOID DeviceInfoSet, PVOID DeviceInfoData);
BOOL WINAPI SetupInstallFromInfSectionA(HWND Owner, HINF InfHandle, LPCSTR SectionName, UINT Flags, HKEY RelativeKeyRoot,
                                        LPCSTR SourceRootPath, UINT CopyFlags, PSP_FILE_CALLBACK_A MsgHandler,
                                        PVOID Context, PVOID DeviceInfoSet, PVOID DeviceInfoData);
// Copies the INF into the Windows folder's INF folder as oem<n>.inf (the
// same INF copied again keeps its name; SP_COPY_NOOVERWRITE then fails with
// ERROR_FILE_EXISTS) and, on Windows Vista and later, stages its folder as a
// driver package in the driver store. DestinationInfFileName gets the copy's
// path, *DestinationInfFileNameComponent its name part.
BOOL WINAPI SetupCopyOEMInfW(LPCWSTR SourceInfFileName, LPCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, LPWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, LPWSTR* DestinationInfFileNameComponent);
BOOL WINAPI SetupCopyOEMInfA(LPCSTR SourceInfFileName, LPCSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, LPSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, LPSTR* DestinationInfFileNameComponent);
// The driver store's copy of an INF that SetupCopyOEMInf put in the INF
// folder (or of a store INF itself); ERROR_NOT_FOUND for another.
BOOL WINAPI SetupGetInfDriverStoreLocationW(LPCWSTR FileName, PVOID AlternatePlatformInfo, LPCWSTR LocaleName,
                                            LPWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
BOOL WINAPI SetupGetInfDriverStoreLocationA(LPCSTR FileName, PVOID AlternatePlatformInfo, LPCSTR LocaleName,
                                            LPSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
// Copies a media file to the target, expanded when it is compressed; a
// missing source is looked for under its compressed name ("x.dl_").
// *CompressionType (when given) names what the source was.
DWORD WINAPI SetupDecompressOrCopyFileW(LPCWSTR SourceFileName, LPCWSTR TargetFileName, PUINT CompressionType);
DWORD WINAPI SetupDecompressOrCopyFileA(LPCSTR SourceFileName, LPCSTR TargetFileName, PUINT CompressionType);

// ---- Removing an OEM INF ---------------------------------------------------------------
#define SUOI_FORCEDELETE 0x00000001
// Deletes an "oem<N>.inf" of the INF folder (given by its bare name) with
// its precompiled ".pnf"; another name fails with ERROR_INVALID_PARAMETER,
// a missing INF with ERROR_FILE_NOT_FOUND. The machine binds no device to
// an INF, so the flags change nothing.
BOOL WINAPI SetupUninstallOEMInfW(LPCWSTR InfFileName, DWORD Flags, PVOID Reserved);
BOOL WINAPI SetupUninstallOEMInfA(LPCSTR InfFileName, DWORD Flags, PVOID Reserved);

}  // extern "C"
