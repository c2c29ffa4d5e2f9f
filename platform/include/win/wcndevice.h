// Windows Connect Now: a device found by Function Discovery (its instance's
// service SID_WcnProvider) that takes a network profile and a password and
// is then registered over Wi-Fi Protected Setup, telling its notification
// how it ended. Identifiers and layouts are the published ones.
#pragma once

#include "win/com.h"

// Declares the interfaces for handing a wireless device its network settings. A caller gives an
// IWCNDevice the profile through SetNetworkProfile and the password through SetPassword, then
// calls Connect with its own IWCNConnectNotify, which receives the outcome. The attribute numbers
// select what the Get methods read from the device.
typedef enum tagWCN_ATTRIBUTE_TYPE {
  WCN_TYPE_CONFIG_METHODS = 5,
  WCN_TYPE_DEVICE_NAME = 12,
  WCN_TYPE_MAC_ADDRESS = 27,
  WCN_TYPE_MANUFACTURER = 28,
  WCN_TYPE_MODEL_NAME = 30,
  WCN_TYPE_MODEL_NUMBER = 31,
  WCN_TYPE_SERIAL_NUMBER = 58
} WCN_ATTRIBUTE_TYPE;

typedef enum tagWCN_PASSWORD_TYPE {
  WCN_PASSWORD_TYPE_PUSH_BUTTON = 0,
  WCN_PASSWORD_TYPE_PIN = 1,
  WCN_PASSWORD_TYPE_PIN_REGISTRAR_SPECIFIED = 2,
  WCN_PASSWORD_TYPE_OOB_SPECIFIED = 3,
  WCN_PASSWORD_TYPE_WFDS = 4
} WCN_PASSWORD_TYPE;

// Names one vendor extension for both GetVendorExtension and SetVendorExtension, which take it by
// const pointer and carry the data in a separate buffer.
typedef struct tagWCN_VENDOR_EXTENSION_SPEC {
  DWORD VendorId;
  DWORD SubType;
  DWORD Index;
  DWORD Flags;
} WCN_VENDOR_EXTENSION_SPEC;

// Implemented by the caller. Since its methods run on another thread, whatever state they share
// with the thread that called Connect needs synchronising.
struct IWCNConnectNotify : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ConnectSucceeded() = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectFailed(HRESULT hrFailure) = 0;

 protected:
  ~IWCNConnectNotify() = default;
};

struct IWCNDevice : public IUnknown {
  // The length counts bytes and is passed apart from the data, because an array parameter is only
  // a pointer: an eight-digit PIN in single-byte characters is 8.
  virtual HRESULT STDMETHODCALLTYPE SetPassword(WCN_PASSWORD_TYPE Type, DWORD dwPasswordLength,
                                                const BYTE pbPassword[]) = 0;
  // Starts the registration; the notification hears how it ended, on
  // another thread.
  virtual HRESULT STDMETHODCALLTYPE Connect(IWCNConnectNotify* pNotify) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttribute(WCN_ATTRIBUTE_TYPE AttributeType, DWORD dwMaxBufferSize,
                                                 BYTE pbBuffer[], DWORD* pdwBufferUsed) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIntegerAttribute(WCN_ATTRIBUTE_TYPE AttributeType, UINT* puInteger) = 0;
  // The limit is in characters, unlike GetAttribute's, which is in bytes: for WCHAR name[64] pass
  // 64, not sizeof(name).
  virtual HRESULT STDMETHODCALLTYPE GetStringAttribute(WCN_ATTRIBUTE_TYPE AttributeType, DWORD cchMaxString,
                                                       WCHAR wszString[]) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNetworkProfile(DWORD cchMaxStringLength, LPWSTR wszProfile) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNetworkProfile(LPCWSTR pszProfileXml) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVendorExtension(const WCN_VENDOR_EXTENSION_SPEC* pVendorExtSpec,
                                                       DWORD dwMaxBufferSize, BYTE pbBuffer[],
                                                       DWORD* pdwBufferUsed) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVendorExtension(const WCN_VENDOR_EXTENSION_SPEC* pVendorExtSpec,
                                                       DWORD cbBuffer, const BYTE pbBuffer[]) = 0;
  // Takes no argument, so it cannot single out one notification among several.
  virtual HRESULT STDMETHODCALLTYPE Unadvise() = 0;
  // Each of the three byte arrays follows its own length; keep the pairs together.
  virtual HRESULT STDMETHODCALLTYPE SetNFCPasswordParams(WCN_PASSWORD_TYPE Type, DWORD dwOOBPasswordID,
                                                         DWORD dwPasswordLength, const BYTE pbPassword[],
                                                         DWORD dwRemotePublicKeyHashLength,
                                                         const BYTE pbRemotePublicKeyHash[], DWORD dwDHKeyBlobLength,
                                                         const BYTE pbDHKeyBlob[]) = 0;

 protected:
  ~IWCNDevice() = default;
};

// The three identifiers differ only in their first field (be9c, be9f, bec1 at its end), so they
// are easily confused. SID_WcnProvider names a service, not an interface.
inline constexpr IID IID_IWCNDevice = {0xc100be9c, 0xd33a, 0x4a4b, {0xbf, 0x23, 0xbb, 0xef, 0x46, 0x63, 0xd0, 0x17}};
inline constexpr IID IID_IWCNConnectNotify = {0xc100be9f, 0xd33a, 0x4a4b, {0xbf, 0x23, 0xbb, 0xef, 0x46, 0x63, 0xd0, 0x17}};
inline constexpr GUID SID_WcnProvider = {0xc100bec1, 0xd33a, 0x4a4b, {0xbf, 0x23, 0xbb, 0xef, 0x46, 0x63, 0xd0, 0x17}};
