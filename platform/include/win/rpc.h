// RPC UUIDs: creation, and conversion to and from their text form (36
// lower-case characters, 8-4-4-4-12 hexadecimal digits, no braces).
#pragma once

#include "win/base.h"

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16);
#endif
typedef GUID UUID;

typedef LONG RPC_STATUS;
typedef WCHAR* RPC_WSTR;
typedef const WCHAR* RPC_CWSTR;

#define RPC_ENTRY

#define RPC_S_OK 0L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_STRING_UUID 1705L
#define RPC_S_UUID_NO_ADDRESS 1739L
#define RPC_S_UUID_LOCAL_ONLY 1824L

extern "C" {

// A random (version 4) UUID; RPC_S_OK.
RPC_STATUS RPC_ENTRY UuidCreate(UUID* Uuid);
// A time-based (version 1) UUID. Its node is the address of the host's first
// network card; without one it is a random multicast node, and the result is
// RPC_S_UUID_LOCAL_ONLY (the UUID is unique on this machine only).
RPC_STATUS RPC_ENTRY UuidCreateSequential(UUID* Uuid);
// *StringUuid receives a new string, freed with RpcStringFreeW.
RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
// Digits in either case; a null string gives the nil UUID; anything else than
// the 36-character form gives RPC_S_INVALID_STRING_UUID.
RPC_STATUS RPC_ENTRY UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid);
// Frees the string and sets *String to null.
RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* String);

}  // extern "C"

#define UuidToString UuidToStringW
#define UuidFromString UuidFromStringW
#define RpcStringFree RpcStringFreeW
