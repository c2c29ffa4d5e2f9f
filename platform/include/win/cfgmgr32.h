// The configuration manager's calls on device nodes that the suite makes,
// over SetupAPI's device nodes (win/setupapi.h, setupapi_nodes.cpp). A node
// is started while it is present. Re-enumeration is not carried out here:
// each call is recorded (qvplat/recorded_calls.h, "CM_Reenumerate_DevNode"),
// and a test plays Plug and Play by what it then adds.
#pragma once

#include "win/base.h"

typedef DWORD DEVINST;
typedef DWORD CONFIGRET;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D

#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_NT_ENUMERATOR 0x00000800
#define DN_NT_DRIVER 0x01000000

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001
#define CM_REENUMERATE_RETRY_INSTALLATION 0x00000002
#define CM_REENUMERATE_ASYNCHRONOUS 0x00000004
#define CM_REENUMERATE_BITS 0x00000007

extern "C" {
CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);
// WAIT_TIMEOUT while the machine plays a Plug and Play installation in
// progress (machine setting "pnp_install_pending" = "1"), else
// WAIT_OBJECT_0; answered at once whatever the time-out, since nothing
// in the machine ends such an installation by itself.
DWORD WINAPI CMP_WaitNoPendingInstallEvents(DWORD dwTimeout);
}
