// Native Wi-Fi ("wlanapi.dll", the stand-in of platform/modules/wlanapi over
// the machine's simulated Wi-Fi, qvplat/wifi.h): the client handle, the
// interfaces and their available networks, saved profiles and the hosted
// network's state. The records are the published ones, byte for byte.
#pragma once

#include "win/base.h"
#include "win/rpc.h"

// Counts UTF-16 units, not bytes: a name field of this length takes 512 bytes and holds at most
// 255 units before its terminator. A byte count such as the one memcpy takes has to be doubled.
#define WLAN_MAX_NAME_LENGTH 256
#define DOT11_SSID_MAX_LENGTH 32
#define WLAN_MAX_PHY_TYPE_NUMBER 8

// The values start at 0, so a zero-filled WLAN_INTERFACE_INFO reads as not ready rather than as
// connected.
typedef enum _WLAN_INTERFACE_STATE {
  wlan_interface_state_not_ready = 0,
  wlan_interface_state_connected = 1,
  wlan_interface_state_ad_hoc_network_formed = 2,
  wlan_interface_state_disconnecting = 3,
  wlan_interface_state_disconnected = 4,
  wlan_interface_state_associating = 5,
  wlan_interface_state_discovering = 6,
  wlan_interface_state_authenticating = 7
} WLAN_INTERFACE_STATE;

typedef struct _WLAN_INTERFACE_INFO {
  GUID InterfaceGuid;
  WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];
  WLAN_INTERFACE_STATE isState;
} WLAN_INTERFACE_INFO, *PWLAN_INTERFACE_INFO;
// 16 bytes of GUID, 256 * 2 of description and 4 of state make 532. A wider WCHAR, or an enum that
// is not 4 bytes, stops the build here instead of shifting the records a caller reads.
static_assert(sizeof(WLAN_INTERFACE_INFO) == 532);

// A list is one block: 8 bytes of header, then dwNumberOfItems records in place. The array is
// declared with one element, so sizeof covers a single record; a list of three takes 8 + 3 * 532 =
// 1604 bytes. Copying the struct by value would lose the records after the first. With
// dwNumberOfItems 0, InterfaceInfo[0] holds nothing to read.
typedef struct _WLAN_INTERFACE_INFO_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_INTERFACE_INFO InterfaceInfo[1];
} WLAN_INTERFACE_INFO_LIST, *PWLAN_INTERFACE_INFO_LIST;
static_assert(sizeof(WLAN_INTERFACE_INFO_LIST) == 540);

// The name is counted, not terminated: uSSIDLength says how many of the 32 bytes belong to it. A
// name of 32 bytes fills the array and leaves no room for a zero, so string functions would run
// past it. The bytes need not be text, and may include zeros.
typedef struct _DOT11_SSID {
  ULONG uSSIDLength;
  UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];
} DOT11_SSID, *PDOT11_SSID;
static_assert(sizeof(DOT11_SSID) == 36);

// Numbered from 1, so a zeroed record holds none of these kinds.
typedef enum _DOT11_BSS_TYPE { dot11_BSS_type_infrastructure = 1, dot11_BSS_type_independent = 2, dot11_BSS_type_any = 3 } DOT11_BSS_TYPE;
typedef ULONG DOT11_PHY_TYPE;
typedef ULONG DOT11_AUTH_ALGORITHM;
typedef ULONG DOT11_CIPHER_ALGORITHM;
typedef DWORD WLAN_REASON_CODE;
typedef ULONG WLAN_SIGNAL_QUALITY;
// An array type: it cannot be assigned with =, and as a function parameter it becomes a pointer,
// whose sizeof is no longer 6. Copy and compare it with memcpy and memcmp.
typedef UCHAR DOT11_MAC_ADDRESS[6];

#define DOT11_AUTH_ALGO_80211_OPEN 1
#define DOT11_AUTH_ALGO_RSNA_PSK 7
#define DOT11_CIPHER_ALGO_NONE 0x00
#define DOT11_CIPHER_ALGO_CCMP 0x04

#define WLAN_AVAILABLE_NETWORK_CONNECTED 0x00000001
#define WLAN_AVAILABLE_NETWORK_HAS_PROFILE 0x00000002
// These two bits go into the dwFlags argument of WlanGetAvailableNetworkList, while the two above
// are found in the dwFlags of each returned network. Both pairs use the values 1 and 2, so the
// compiler cannot catch a mix-up.
#define WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_ADHOC_PROFILES 0x00000001
#define WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES 0x00000002

// One visible network as one interface sees it. wlanNotConnectableReason has a meaning when
// bNetworkConnectable is FALSE. dot11PhyTypes has 8 slots, of which the first uNumberOfPhyTypes
// are filled; bMorePhyTypes tells that the network has more kinds than fit. strProfileName goes
// with WLAN_AVAILABLE_NETWORK_HAS_PROFILE in dwFlags and is empty for a network without a saved
// profile.
typedef struct _WLAN_AVAILABLE_NETWORK {
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  ULONG uNumberOfBssids;
  BOOL bNetworkConnectable;
  WLAN_REASON_CODE wlanNotConnectableReason;
  ULONG uNumberOfPhyTypes;
  DOT11_PHY_TYPE dot11PhyTypes[WLAN_MAX_PHY_TYPE_NUMBER];
  BOOL bMorePhyTypes;
  WLAN_SIGNAL_QUALITY wlanSignalQuality;
  BOOL bSecurityEnabled;
  DOT11_AUTH_ALGORITHM dot11DefaultAuthAlgorithm;
  DOT11_CIPHER_ALGORITHM dot11DefaultCipherAlgorithm;
  DWORD dwFlags;
  DWORD dwReserved;
} WLAN_AVAILABLE_NETWORK, *PWLAN_AVAILABLE_NETWORK;
static_assert(sizeof(WLAN_AVAILABLE_NETWORK) == 628);

// Laid out like the interface list, with larger records: five networks take 8 + 5 * 628 = 3148
// bytes. Walk it by dwNumberOfItems, not by the declared array length.
typedef struct _WLAN_AVAILABLE_NETWORK_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_AVAILABLE_NETWORK Network[1];
} WLAN_AVAILABLE_NETWORK_LIST, *PWLAN_AVAILABLE_NETWORK_LIST;
static_assert(sizeof(WLAN_AVAILABLE_NETWORK_LIST) == 636);

typedef enum _WLAN_HOSTED_NETWORK_STATE {
  wlan_hosted_network_unavailable = 0,
  wlan_hosted_network_idle = 1,
  wlan_hosted_network_active = 2
} WLAN_HOSTED_NETWORK_STATE;

typedef enum _WLAN_HOSTED_NETWORK_PEER_AUTH_STATE {
  wlan_hosted_network_peer_state_invalid = 0,
  wlan_hosted_network_peer_state_authenticated = 1
} WLAN_HOSTED_NETWORK_PEER_AUTH_STATE;

typedef struct _WLAN_HOSTED_NETWORK_PEER_STATE {
  DOT11_MAC_ADDRESS PeerMacAddress;
  WLAN_HOSTED_NETWORK_PEER_AUTH_STATE PeerAuthState;
} WLAN_HOSTED_NETWORK_PEER_STATE;
// The 6 address bytes are followed by 2 of padding, because the enum must start on a multiple of
// 4: 6 + 2 + 4 = 12.
static_assert(sizeof(WLAN_HOSTED_NETWORK_PEER_STATE) == 12);

// Ends in a variable part as the lists do, but its count comes after the other fields. PeerList
// starts at byte 40 (4 + 16 + 6, 2 of padding, then three fields of 4), so three peers take 40 + 3
// * 12 = 76 bytes, and sizeof already includes one peer even when dwNumberOfPeers is 0.
typedef struct _WLAN_HOSTED_NETWORK_STATUS {
  WLAN_HOSTED_NETWORK_STATE HostedNetworkState;
  GUID IPDeviceID;
  DOT11_MAC_ADDRESS wlanHostedNetworkBSSID;
  DOT11_PHY_TYPE dot11PhyType;
  ULONG ulChannelFrequency;
  DWORD dwNumberOfPeers;
  WLAN_HOSTED_NETWORK_PEER_STATE PeerList[1];
} WLAN_HOSTED_NETWORK_STATUS, *PWLAN_HOSTED_NETWORK_STATUS;
static_assert(sizeof(WLAN_HOSTED_NETWORK_STATUS) == 52);

typedef enum _WLAN_HOSTED_NETWORK_REASON {
  wlan_hosted_network_reason_success = 0,
  wlan_hosted_network_reason_unspecified = 1,
  wlan_hosted_network_reason_bad_parameters = 2,
  wlan_hosted_network_reason_service_shutting_down = 3,
  wlan_hosted_network_reason_insufficient_resources = 4,
  wlan_hosted_network_reason_elevation_required = 5,
  wlan_hosted_network_reason_read_only = 6,
  wlan_hosted_network_reason_persistence_failed = 7,
  wlan_hosted_network_reason_crypt_error = 8,
  wlan_hosted_network_reason_impersonation = 9,
  wlan_hosted_network_reason_stop_before_start = 10,
  wlan_hosted_network_reason_interface_available = 11,
  wlan_hosted_network_reason_interface_unavailable = 12
} WLAN_HOSTED_NETWORK_REASON, *PWLAN_HOSTED_NETWORK_REASON;

// WlanGetProfile's flags.
#define WLAN_PROFILE_GROUP_POLICY 0x00000001
#define WLAN_PROFILE_USER 0x00000002
// A request bit: the caller sets it in *pdwFlags before WlanGetProfile, which also uses that
// variable for its answer. The variable therefore needs a value before the call, and has to be set
// again before the next one.
#define WLAN_PROFILE_GET_PLAINTEXT_KEY 0x00000004

// A profile that is not valid, or whose key does not open.
#define ERROR_BAD_PROFILE 1206L

extern "C" {

// Client versions 1 and 2; ERROR_SERVICE_NOT_ACTIVE when the machine has no
// Wi-Fi service.
DWORD WINAPI WlanOpenHandle(DWORD dwClientVersion, PVOID pReserved, PDWORD pdwNegotiatedVersion,
                            PHANDLE phClientHandle);
DWORD WINAPI WlanCloseHandle(HANDLE hClientHandle, PVOID pReserved);
// The lists and texts the calls hand out are freed with WlanFreeMemory.
DWORD WINAPI WlanEnumInterfaces(HANDLE hClientHandle, PVOID pReserved, PWLAN_INTERFACE_INFO_LIST* ppInterfaceList);
DWORD WINAPI WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                                         PVOID pReserved, PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList);
// Takes the pointer a call handed out, once. The records lie inside that block, so they go with it
// and pointers into the list end there too.
void WINAPI WlanFreeMemory(PVOID pMemory);
// The profile's XML on that interface (ERROR_NOT_FOUND for none). Its key
// comes in the clear only with WLAN_PROFILE_GET_PLAINTEXT_KEY asked by an
// administrator; otherwise protected, as the store keeps it.
DWORD WINAPI WlanGetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, LPCWSTR strProfileName,
                            PVOID pReserved, LPWSTR* pstrProfileXml, DWORD* pdwFlags, DWORD* pdwGrantedAccess);
DWORD WINAPI WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags, LPCWSTR strProfileXml,
                            LPCWSTR strAllUserProfileSecurity, BOOL bOverwrite, PVOID pReserved,
                            DWORD* pdwReasonCode);
DWORD WINAPI WlanHostedNetworkQueryStatus(HANDLE hClientHandle, PWLAN_HOSTED_NETWORK_STATUS* ppWlanHostedNetworkStatus,
                                          PVOID pvReserved);
DWORD WINAPI WlanHostedNetworkInitSettings(HANDLE hClientHandle, PWLAN_HOSTED_NETWORK_REASON pFailReason,
                                           PVOID pvReserved);

}  // extern "C"
