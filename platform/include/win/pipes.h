// Named pipes ("\\.\pipe\<name>", names without regard to case) between the
// processes of one machine, over Unix stream sockets. The server's process
// answers every client that connects: it checks the pipe's access list (a
// SECURITY_ATTRIBUTES descriptor; none: open to every account) against the
// client's account and hands the connection to a free instance, or refuses
// it (ERROR_ACCESS_DENIED, ERROR_PIPE_BUSY). Message pipes keep each
// WriteFile one message; a reader in message mode gets ERROR_MORE_DATA and
// the rest at its next read when a message is longer than its buffer. Every
// client is a local one, so PIPE_REJECT_REMOTE_CLIENTS changes nothing.
// Instances of one pipe belong to one process (another process's
// CreateNamedPipeW of a name in use fails with ERROR_ACCESS_DENIED).
//
// With FILE_FLAG_OVERLAPPED, ConnectNamedPipe, ReadFile and WriteFile
// given an OVERLAPPED return FALSE with ERROR_IO_PENDING and complete in the
// background: the event is set, GetOverlappedResult gives the outcome, and
// CancelIo ends what is still pending with ERROR_OPERATION_ABORTED.
#pragma once

#include "win/base.h"
#include "win/files.h"

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u

#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u
#define PIPE_UNLIMITED_INSTANCES 255

#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu

#define ERROR_BAD_PIPE 230L
#define ERROR_PIPE_BUSY 231L
#define ERROR_PIPE_NOT_CONNECTED 233L
#define ERROR_PIPE_LISTENING 536L
#define ERROR_IO_INCOMPLETE 996L

extern "C" {

// nMaxInstances 1..255 (PIPE_UNLIMITED_INSTANCES); nDefaultTimeOut in ms
// (0: 50 ms) is what WaitNamedPipeW's NMPWAIT_USE_DEFAULT_WAIT waits.
// INVALID_HANDLE_VALUE on failure: ERROR_INVALID_NAME for a name outside
// "\\.\pipe\", ERROR_PIPE_BUSY when every instance exists already,
// ERROR_ACCESS_DENIED for FILE_FLAG_FIRST_PIPE_INSTANCE of a pipe that
// exists, ERROR_INVALID_PARAMETER for bad flags or counts.
HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                               DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Waits for a client of this instance. TRUE when one came; FALSE with
// ERROR_PIPE_CONNECTED when one had come already (it is connected), with
// ERROR_NO_DATA when it came and went.
BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
// Drops the instance's client; the instance waits for the next one after
// another ConnectNamedPipe.
BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe);
// TRUE when an instance is free within the time (ms, or the NMPWAIT_
// values); ERROR_FILE_NOT_FOUND when there is no such pipe, ERROR_SEM_TIMEOUT
// when the time ran out.
BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
// Read mode (PIPE_READMODE_*) of this end; lpMaxCollectionCount and
// lpCollectDataTimeout must be null.
BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                    LPDWORD lpCollectDataTimeout);
// Writes one message and reads the answer (message mode only).
BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped);
// Waits for the pipe, connects, sends one message, reads the answer and
// closes: ERROR_MORE_DATA (with the buffer filled) for a longer answer.
BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                           DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut);
// Bytes waiting to be read (lpBuffer may be null: nothing is copied).
BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                          LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
// The process at the other end: the client of a server's instance, the
// server of a client's handle (ERROR_PIPE_NOT_CONNECTED while none).
BOOL WINAPI GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId);
BOOL WINAPI GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId);

// An anonymous pipe: a read end and a write end in this process.
BOOL WINAPI CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);

// The outcome of an overlapped request; bWait waits for it to complete
// (otherwise ERROR_IO_INCOMPLETE while it is pending).
BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait);
// Ends the calling process's pending requests on the handle.
BOOL WINAPI CancelIo(HANDLE hFile);

}  // extern "C"

#define CreateNamedPipe CreateNamedPipeW
#define WaitNamedPipe WaitNamedPipeW
#define CallNamedPipe CallNamedPipeW
