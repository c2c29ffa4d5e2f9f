// Polling: at the user's interval and on request the console asks the
// status manager to refresh the status of every monitored device, one
// group per port, under the polling mutex the whole status family shares,
// then tells the status windows and copies the device's values to the
// other queues of a shared device.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Printers.h"

namespace qvstatprov {

inline constexpr const char16_t* kPollingMutex = u"QVSTATPROV:PollingMutex";
inline constexpr UINT kPollDoneMessage = 2024;  // to the status windows
// The poll timer's id, and what it waits while a poll is prepared or runs.
inline constexpr UINT_PTR kPollTimer = 2;
inline constexpr DWORD kPollRunningInterval = 120000;
inline constexpr DWORD kPollAfterStartInterval = 30000;
// Posted by the poll master to the console (lParam: the next interval in
// ms): the console sets its own timer.
inline constexpr UINT kPollFinishedMessage = 1037;
// The longest a poll holds the polling mutex for its group threads.
inline constexpr DWORD kPollGroupsWait = 60000;

// The user's polling settings (HKCU ...\PSP): "Polling" (on unless 0) and
// "PollingTime" in seconds, kept between 15 and 600 (else 30).
struct PollSettings {
  bool polling = true;
  DWORD intervalMs = 30000;
};
PollSettings ReadPollSettings();
DWORD ClampPollingTime(DWORD seconds, bool present);

struct PollGroup {
  std::shared_ptr<ManagerHandle> primary;
  HWND primaryWindow = nullptr;
  std::u16string port;
  std::u16string driverName;
  std::u16string deviceName;
  bool modelMatched = false;
  DWORD flags = 0;
  DWORD extStatus = 0;
  std::vector<std::shared_ptr<ManagerHandle>> partners;
  std::vector<HWND> partnerWindows;
};

// The groups a poll of these printers asks for (the console thread builds
// them; the poll threads then hold only copies).
std::vector<PollGroup> BuildPollGroups(const PrinterList& printers);

// The state the console and the poll threads share.
struct PollState {
  std::atomic<bool> busy{false};       // a master holds the mutex
  std::atomic<bool> suspended{false};  // the system is about to sleep
  std::atomic<bool> sessionActive{true};
  std::atomic<int> waiting{0};         // masters started and not yet holding the mutex
  std::atomic<int> running{0};         // masters not yet ended
  // How long a master waits for the polling mutex: a status window whose
  // refresh never ends gives it back within its own limit, and one that
  // holds it longer does not stop the polls for good.
  std::atomic<DWORD> mutexWaitMs{60000};
};
PollState& Polling();

// Starts the poll master for the groups; false when no poll was started
// (one is already waiting for its turn, or the thread could not start).
bool StartPoll(HWND console, std::vector<PollGroup> groups);
// Waits (at most `wait` ms) until no poll master runs.
bool WaitForPolls(DWORD wait);

}  // namespace qvstatprov
