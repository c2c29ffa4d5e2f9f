// qvfwsend: the firmware sending tool a firmware package carries. With
// "/File:\"<file>\" /Port:USB /Opt:<device identity>" it sends the file of
// its current folder to the USB printer of that identity, with "/Port:LAN
// /Opt:<address>" to the printer's TCP port 9100; without arguments (the
// interactive form of older tools) it sends nothing. Its INI's [TOOL]
// ExitCode (the INI scrambled as the updater reads it) makes it end as a
// failing tool would.
#include <windows.h>

#include <string>

#include "qvconnect/Connection.h"
#include "qvconnect/PortAddress.h"
#include "qvpkg/MachineFile.h"
#include "qvupd/Programs.h"
#include "qvupd/Scramble.h"
#include "win/environment.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/shellapi.h"
#include "win/winsock2.h"

namespace {

std::u16string Value(const std::u16string& argument, const char16_t* name) {
  const std::u16string prefix = name;
  return argument.rfind(prefix, 0) == 0 ? argument.substr(prefix.size()) : std::u16string();
}

}  // namespace

int main() {
  char16_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Its INI, scrambled, is the one the updater reads the firmware's name from.
  const std::u16string code = qvupd::ReadScrambledProfileString(u"TOOL", u"ExitCode", u"0", qvupd::FirmwareToolIni(self));
  const int exitCode = code.empty() || code.find_first_not_of(u"0123456789") != std::u16string::npos
                           ? 0
                           : std::stoi(std::string(code.begin(), code.end()));
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::u16string file, port, option;
  for (int i = 1; argv && i < argc; ++i) {
    const std::u16string a = argv[i];
    if (!Value(a, u"/File:").empty()) file = Value(a, u"/File:");
    if (!Value(a, u"/Port:").empty()) port = Value(a, u"/Port:");
    if (!Value(a, u"/Opt:").empty()) option = Value(a, u"/Opt:");
  }
  if (argv) LocalFree(argv);
  if (exitCode) return exitCode;
  if (file.empty()) return 0;
  std::string image;
  if (!qvpkg::ReadMachineFile(file.c_str(), &image) || image.empty()) return 3;
  if (port == u"USB") {
    qvconnect::UsbPrinterPort usb;
    return usb.OpenPath(qvconnect::UsbDevicePathOfIdentity(option)) && usb.WriteRaw(image.data(), image.size()) ? 0 : 4;
  }
  if (port == u"LAN") {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    qvconnect::NetworkPrinterPort net;
    const bool sent = net.Connect(option) && net.SendRaw(image.data(), image.size());
    net.Close();
    WSACleanup();
    return sent ? 0 : 4;
  }
  return 5;
}
