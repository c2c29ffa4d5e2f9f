// The installer dialogs' records ("instdialogs.dll") as the installation
// package hands them over: caller-owned, laid out without padding, texts in
// fixed UTF-16 slots (256 code units for the modal pages, 260 for the
// progress and remote-PC family), 32-bit fields after them; and the exports
// as callers bind them by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

namespace qvinst {

inline constexpr const char* kDialogsLibrary = "instdialogs.dll";

template <size_t Slots, size_t Units = 256>
using TextSlots = char16_t[Slots][Units];

// The page results of the modal exports and the start exports.
enum PageResult : int {
  kPageForward = 0,
  kPageCancelled = 1,
  kPageClosed = 2,
  kPageOther = 4,
  kPageException = 5,
};

// The shared dialog status of the modeless dialogs.
enum DialogStatus : int {
  kStatusNone = 0,
  kStatusAdd = 1,
  kStatusForward = 2,
  kStatusBack = 3,
  kStatusRemoved = 4,
  kStatusCloseAsked = 6,
  kStatusTooLong = 7,
  kStatusQuestionClosed = 8,
  kStatusErrorAnswered = 10,
  kStatusMessageClosed = 11,
  kStatusRebootAnswered = 12,
  kStatusProgressReady = 15,
};

#pragma pack(push, 1)

struct MessageBoxInfo {
  TextSlots<2> text;  // message, button caption
};
static_assert(sizeof(MessageBoxInfo) == 1024);

// ---- The progress and remote-PC family (slots of 260)

struct ProgressDialogInfo {
  TextSlots<3, 260> text;  // title and banner, flow text, flow text at position 10
};
static_assert(sizeof(ProgressDialogInfo) == 1560);

struct ProgressMessageInfo {
  TextSlots<2, 260> text;  // message, button caption
};
static_assert(sizeof(ProgressMessageInfo) == 1040);

struct RemotePCDialogInfo {
  TextSlots<27, 260> text;
};
static_assert(sizeof(RemotePCDialogInfo) == 14040);

struct RemotePCData {
  TextSlots<4, 260> text;  // host (empty), PC name, user name, password
  int32_t action;          // drvinstRemotePC_SendData: 0 adds a list entry, else fills the fields
};
static_assert(sizeof(RemotePCData) == 2084);
static_assert(offsetof(RemotePCData, action) == 2080);

struct RemoteMessageInfo {
  TextSlots<2, 260> text;  // headline, message
};
static_assert(sizeof(RemoteMessageInfo) == 1040);

struct TwoAnswers {
  int32_t first;
  int32_t second;
};
static_assert(sizeof(TwoAnswers) == 8);

// ---- The remote installation's questions

struct RemoteErrorInfo {
  TextSlots<7> text;  // question, button, check box, skip choice, cancel choice, (5, 6 unused)
  int32_t checked;
  int32_t choice;  // 1 skip, else cancel
};
static_assert(sizeof(RemoteErrorInfo) == 3592);
static_assert(offsetof(RemoteErrorInfo, checked) == 3584);

struct RemoteRebootInfo {
  TextSlots<8> text;  // message, question, button, check box, restart now, restart later, (6, 7 unused)
  int32_t checked;
  int32_t choice;  // 1 restart now, else later
};
static_assert(sizeof(RemoteRebootInfo) == 4104);
static_assert(offsetof(RemoteRebootInfo, checked) == 4096);

// ---- The finish pages

struct SdFinishInfo {
  TextSlots<6> text;  // title, flow, finish caption, test-page link, main message, second message
  int32_t picture;
  int32_t pictureVisible;
  int32_t testPage;
};
static_assert(sizeof(SdFinishInfo) == 3084);

struct SdFinishRebootInfo {
  TextSlots<7> text;  // title, flow, restart now, restart later, result, description, finish caption
  int32_t choice;     // 1 restart now
};
static_assert(sizeof(SdFinishRebootInfo) == 3588);

struct FinishPnPInfo {
  TextSlots<4> text;  // title, flow, message, finish caption
};
static_assert(sizeof(FinishPnPInfo) == 2048);

// ---- The option and update pages

struct PersonalOptionInfo {
  TextSlots<12> text;
  int32_t choice;  // non-zero: option one
  int32_t back;    // 0 hides the back button
};
static_assert(sizeof(PersonalOptionInfo) == 6152);

using LocalUpdateInfo = PersonalOptionInfo;

struct NetworkOptionInfo {
  TextSlots<10> text;
  int32_t choice;  // non-zero: install on this PC
  int32_t back;
};
static_assert(sizeof(NetworkOptionInfo) == 5128);

struct PersonalUpdateInfo {
  TextSlots<7> text;
  int32_t back;
};
static_assert(sizeof(PersonalUpdateInfo) == 3588);

// ---- The search-retry page

struct SearchRetryInfo {
  TextSlots<8> text;  // title, flow, three paragraphs, exit question, exit, return
};
static_assert(sizeof(SearchRetryInfo) == 4096);

// ---- The software selection

struct SoftwareItemInfo {
  char16_t name[256];
  char16_t description[256];
  int32_t size;  // kilobytes; 0 or less: absent
};
static_assert(sizeof(SoftwareItemInfo) == 0x404);

struct SoftwareListInfo {
  SoftwareItemInfo components[7];
  SoftwareItemInfo subOptionA;
  SoftwareItemInfo subOptionB;
};
static_assert(sizeof(SoftwareListInfo) == 0x2424);
static_assert(offsetof(SoftwareListInfo, subOptionA) == 0x1C1C);

struct SoftwareDialogInfo {
  TextSlots<21> text;  // 0x0000 to 0x2800, slot n at n * 0x200
  int32_t showLink;
  int32_t unused;
  int32_t pathLimit;
  int32_t secondChecked;
  const SoftwareListInfo* list;  // pointer-sized on this platform
};
static_assert(offsetof(SoftwareDialogInfo, showLink) == 0x2A00);
static_assert(offsetof(SoftwareDialogInfo, list) == 0x2A10);

// The slots of SoftwareDialogInfo by their use.
enum SoftwareText : int {
  kSwTitle = 0,
  kSwFlow = 1,
  kSwDialogText = 2,
  kSwInstall = 3,
  kSwDestinationHeading = 4,
  kSwChangeLink = 5,
  kSwDestination = 6,
  kSwFolderHeadline = 7,
  kSwFolderPathLabel = 8,
  kSwFolderTreeLabel = 9,
  kSwFolderOk = 10,
  kSwFolderCancel = 11,
  kSwNoSpace = 12,
  kSwFolderUnshown = 13,
  kSwFolderUnusable = 14,
  kSwFolderNotFixed = 15,
  kSwExitQuestion = 16,
  kSwExit = 17,
  kSwReturn = 18,
  kSwOk = 19,
  kSwDetails = 20,
};

struct SoftwareSelectionInfo {
  char16_t destination[256];
  int32_t installPressed;
  int32_t components[7];
  int32_t subOptionA;
  int32_t subOptionB;
};
static_assert(sizeof(SoftwareSelectionInfo) == 0x228);

#pragma pack(pop)

// ---- The exports

using SetIDLangFn = void(WINAPI*)(int language);
using ShowMessageFn = int(WINAPI*)(const MessageBoxInfo* info);
using SoftwareDlgFn = int(WINAPI*)(const SoftwareDialogInfo* info, SoftwareSelectionInfo* result);
using SearchRetryDlgFn = int(WINAPI*)(const SearchRetryInfo* info, int32_t* out);
using SdFinishFn = int(WINAPI*)(const SdFinishInfo* info, int32_t* out);
using SdFinishRebootDlgFn = int(WINAPI*)(const SdFinishRebootInfo* info, int32_t* out);
using FinishPnPDlgFn = int(WINAPI*)(const FinishPnPInfo* info, void* unused);
using PersonalOptionDlgFn = int(WINAPI*)(const PersonalOptionInfo* info, TwoAnswers* out);
using NetworkOptionDlgFn = int(WINAPI*)(const NetworkOptionInfo* info, TwoAnswers* out);
using PersonalUpdateDlgFn = int(WINAPI*)(const PersonalUpdateInfo* info, int32_t* out);
using LocalUpdateDlgFn = int(WINAPI*)(const LocalUpdateInfo* info, TwoAnswers* out);
using RemoteErrMsgDlgFn = int(WINAPI*)(const RemoteErrorInfo* info, TwoAnswers* out);
using EnableProgressDlgFn = int(WINAPI*)(const ProgressDialogInfo* info);
using RemotePCDlgFn = int(WINAPI*)(const RemotePCDialogInfo* info, int unused);
using NoArgumentFn = int(WINAPI*)();
using ProgressSetPositionFn = int(WINAPI*)(const int32_t* position);
using SetTitleProgressDlgFn = int(WINAPI*)(const char16_t* text);
using ShowMsgProgressDlgFn = int(WINAPI*)(const ProgressMessageInfo* info);
using ShowDlgErrProgressDlgFn = int(WINAPI*)(const RemoteErrorInfo* info);
using RemoteRebootDlgFn = int(WINAPI*)(const RemoteRebootInfo* info);
using AnswersGetDataFn = int(WINAPI*)(TwoAnswers* out);
using RemotePCSendDataFn = int(WINAPI*)(const RemotePCData* data);
using RemotePCGetDataFn = int(WINAPI*)(RemotePCData* out);
using RemoteDlgShowMessageFn = int(WINAPI*)(const RemoteMessageInfo* info);

}  // namespace qvinst
