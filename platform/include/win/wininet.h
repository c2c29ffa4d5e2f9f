// WinINet's HTTP, HTTPS and FTP client (wininet.h, "wininet.dll"; the
// library loads as the layer itself), over libcurl. HttpSendRequestW (or
// InternetOpenUrlW) returns once the answer's status and headers are in; the
// body streams behind it, read with InternetReadFile while it arrives, so a
// reader that stops holds the transfer (the server waits) and memory stays
// bounded; closing the handle ends the transfer at once. Connections are
// direct (no proxy, whatever the host's environment says) unless
// INTERNET_OPEN_TYPE_PROXY names one. HTTPS checks the server's certificate
// against the host's trusted roots and, when the machine setting
// "trustedcerts" names a PEM file (host path), against those instead;
// redirects are followed from http to https, never from https to plain http.
//
// FTP: InternetConnectW with INTERNET_SERVICE_FTP logs on at once (a null
// user is "anonymous"); the connection keeps its current folder, lists it
// (FtpFindFirstFileW, with the entries' sizes, times and folder flags) and
// opens or fetches files of it; passive transfers only (the flag
// INTERNET_FLAG_PASSIVE is taken as given). A name holding a control
// character is refused. A server's refusal (a missing file or folder) is
// ERROR_INTERNET_EXTENDED_ERROR with its reply in
// InternetGetLastResponseInfoW.
//
// Time-outs (ms): connecting; receiving: how long the answer may keep
// silent once connected (a reader holding the transfer is no silence); for
// FTP the control channel's replies too. Handles are closed with
// InternetCloseHandle; a connection and a request take the time-outs their
// parent had when they were made.
#pragma once

#include "win/base.h"
#include "win/files.h"
#include "win/time.h"

typedef void* HINTERNET;
typedef HINTERNET* LPHINTERNET;
typedef WORD INTERNET_PORT;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_INVALID_PORT_NUMBER 0

#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_TRANSFER_BINARY 0x00000002u

#define FTP_TRANSFER_TYPE_UNKNOWN 0x00000000u
#define FTP_TRANSFER_TYPE_ASCII 0x00000001u
#define FTP_TRANSFER_TYPE_BINARY 0x00000002u

#define INTERNET_DEFAULT_FTP_PORT 21

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_CONTROL_SEND_TIMEOUT INTERNET_OPTION_SEND_TIMEOUT
#define INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT INTERNET_OPTION_RECEIVE_TIMEOUT
#define INTERNET_OPTION_DATA_SEND_TIMEOUT 7
#define INTERNET_OPTION_DATA_RECEIVE_TIMEOUT 8
#define INTERNET_OPTION_SECURITY_FLAGS 31
#define INTERNET_OPTION_USER_AGENT 41

#define SECURITY_FLAG_IGNORE_REVOCATION 0x00000080u
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100u
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u

#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_VERSION 18
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS 21
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_LAST_MODIFIED 11
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_SERVER 37
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u

#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u

#define HTTP_STATUS_OK 200
#define HTTP_STATUS_NOT_FOUND 404

#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001L
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_EXTENDED_ERROR 12003L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_LOGIN_FAILURE 12015L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR 12040L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L

typedef enum {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
} INTERNET_SCHEME;

// Each part either into the caller's buffer (lpszX set, dwXLength its size
// in characters; on return the length without the NUL), or, with a null
// buffer and a non-zero length, as a pointer into the URL itself with its
// length; a zero length leaves the part out.
typedef struct {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
} URL_COMPONENTSW, *LPURL_COMPONENTSW;
static_assert(sizeof(URL_COMPONENTSW) == 104);

#define ICU_ESCAPE 0x80000000u
#define ICU_DECODE 0x10000000u

extern "C" {

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags);
// INTERNET_SERVICE_HTTP or INTERNET_SERVICE_FTP (logged on at once).
// INTERNET_INVALID_PORT_NUMBER takes the scheme's port (443 with
// INTERNET_FLAG_SECURE, 21 for FTP).
HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext);
// A null verb is "GET"; a null object is "/".
HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                                  DWORD_PTR dwContext);
// Headers are "Name: value" lines separated by CR LF; dwHeadersLength in
// characters, (DWORD)-1 for a NUL-terminated text.
BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers);
// Sends the request and receives the answer's head. A refused connection is
// ERROR_INTERNET_CANNOT_CONNECT, a time-out ERROR_INTERNET_TIMEOUT, an
// untrusted certificate ERROR_INTERNET_INVALID_CA (CN and date problems their
// own errors). Any HTTP status is a success; read it with HttpQueryInfoW.
BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength);
// *lpdwBufferLength in bytes: on success what was written without the NUL;
// when too small, ERROR_INSUFFICIENT_BUFFER and the bytes needed with it.
// With HTTP_QUERY_FLAG_NUMBER the value is a DWORD. HTTP_QUERY_CUSTOM takes
// the header's name in the buffer. A header the answer lacks is
// ERROR_HTTP_HEADER_NOT_FOUND; lpdwIndex steps through repeated ones.
BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex);
// TRUE with 0 bytes at the end of the body; waits until some bytes came.
// A transfer that failed on the way (its connection dropped, the receive
// time-out passed) fails here with its error once its bytes are read.
BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead);
// The bytes InternetReadFile can take now without waiting; waits until
// there are some, or the end (0).
BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD dwFlags,
                                       DWORD_PTR dwContext);
// Splits a URL (http, https, ftp, file and other "scheme://" forms).
// ICU_DECODE decodes %xx of the parts copied into buffers.
BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW lpUrlComponents);
// A reference (a link of a page) resolved against its base URL as RFC 3986
// says ("." and ".." segments removed). *lpdwBufferLength: the buffer's
// characters; on return the URL's length without its NUL, or, with
// ERROR_INSUFFICIENT_BUFFER, the characters needed with it.
BOOL WINAPI InternetCombineUrlW(LPCWSTR lpszBaseUrl, LPCWSTR lpszRelativeUrl, LPWSTR lpszBuffer,
                                LPDWORD lpdwBufferLength, DWORD dwFlags);
// The last FTP server reply of the calling thread (after
// ERROR_INTERNET_EXTENDED_ERROR); *lpdwError is 0.
BOOL WINAPI InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength);

// FTP on a connection of INTERNET_SERVICE_FTP.
BOOL WINAPI FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory);
// *lpdwCurrentDirectory in characters: on success the length without NUL.
BOOL WINAPI FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR lpszCurrentDirectory, LPDWORD lpdwCurrentDirectory);
// Lists the current folder (a pattern of "*" and "?" filters the names; a
// null one lists all): the first entry and a handle for the others
// (InternetFindNextFileW). An empty folder fails with ERROR_NO_MORE_FILES.
HINTERNET WINAPI FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR lpszSearchFile, LPWIN32_FIND_DATAW lpFindFileData,
                                   DWORD dwFlags, DWORD_PTR dwContext);
BOOL WINAPI InternetFindNextFileW(HINTERNET hFind, LPVOID lpvFindData);
// GENERIC_READ only: the file's bytes read with InternetReadFile.
HINTERNET WINAPI FtpOpenFileW(HINTERNET hConnect, LPCWSTR lpszFileName, DWORD dwAccess, DWORD dwFlags,
                              DWORD_PTR dwContext);
// The remote file into the local one (a path of the machine); the local
// file is removed again when the transfer fails.
BOOL WINAPI FtpGetFileW(HINTERNET hConnect, LPCWSTR lpszRemoteFile, LPCWSTR lpszNewFile, BOOL fFailIfExists,
                        DWORD dwFlagsAndAttributes, DWORD dwFlags, DWORD_PTR dwContext);
// "http://" and "https://" addresses: a GET sent at once.
HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext);
// The time-outs (DWORD, ms; 0 or 0xFFFFFFFF: none), the security flags of a
// request and the user agent of a session.
BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength);
BOOL WINAPI InternetCloseHandle(HINTERNET hInternet);

}  // extern "C"

#define InternetOpen InternetOpenW
#define InternetConnect InternetConnectW
#define HttpOpenRequest HttpOpenRequestW
#define HttpAddRequestHeaders HttpAddRequestHeadersW
#define HttpSendRequest HttpSendRequestW
#define HttpQueryInfo HttpQueryInfoW
#define InternetOpenUrl InternetOpenUrlW
#define InternetSetOption InternetSetOptionW
#define InternetQueryOption InternetQueryOptionW
#define InternetCrackUrl InternetCrackUrlW
#define InternetCombineUrl InternetCombineUrlW
#define InternetGetLastResponseInfo InternetGetLastResponseInfoW
#define FtpSetCurrentDirectory FtpSetCurrentDirectoryW
#define FtpGetCurrentDirectory FtpGetCurrentDirectoryW
#define FtpFindFirstFile FtpFindFirstFileW
#define InternetFindNextFile InternetFindNextFileW
#define FtpOpenFile FtpOpenFileW
#define FtpGetFile FtpGetFileW
