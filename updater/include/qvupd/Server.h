// The update server as the update run reaches it: the XML update
// description (its index on the built-in location, then the model's own
// document), or else the server's package listing (HTML links or an FTP
// folder) with packages found by their names.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvupd/Engine.h"
#include "qvupd/XmlData.h"

namespace qvupd {

inline constexpr const char16_t* kAcceptAll = u"Accept: */*";
inline constexpr const char16_t* kIndexName = u"FWUpdater.xml";

// Server kinds.
enum ServerKind : int { kServerHttp = 0, kServerFtp = 1 };

// What one run works with: its flags, its two clients, its description, and
// the candidates of the description's name found on the server.
struct ServerContext {
  RunFlags& flags;
  CFtpSession& ftp;
  CHttpSession& http;
  CXmlData& xml;
  std::vector<std::u16string> candidates;
};

// Finds the current description's file name on the built-in locations.
// With an empty name a fresh search (the HTTP location's links, else the
// FTP folder's files), with the name of a rejected candidate the next best
// of the same listing. 0 nothing found, 1 a name from a listing (or the
// probed "FWUpdater.xml"), 2 the fixed name of XDATA5 or an empty FTP
// folder, 3 stopped. The newest of "Updater001_<date><n>.<ext>" wins,
// then of "Updater_..." (eight-digit date, a sequence number after it).
int DownloadUpdateDescription(ServerContext& context, std::u16string* name, const std::u16string& headers,
                              int* serverKind, uint32_t tries);
// Downloads and loads the index into context.xml: 0 loaded; 1 stopped; 2
// nothing reachable; 4 no acceptable name; -1 no updater key, no kind
// output, or the FTP location missing when needed; else the failed
// download's or the loader's result (3 to 6: no usable description). A
// rejected index (6) is skipped for the next candidate, each at most once.
int LoadUpdateDescription(ServerContext& context, int* serverKind, const std::u16string& folder, std::u16string* path,
                          const std::u16string& headers);
// The model's own document from the place the index gives it, loaded into
// context.xml: 0 loaded, -1 a required value missing, else the download's
// result (1 stopped, 2 failed, 4 not found) or the loader's (3 to 6). The
// credentials of the index go to the server it names and nowhere else.
int DownloadModelDescription(ServerContext& context, int serverKind, const std::u16string& model,
                             const std::u16string& folder, std::u16string* path, const std::u16string& headers);

// The listing route's server (HKLM "HTTP", else "FTP" and "FTPDIR",
// anonymous): 1 a listing to use (kind set), 2 empty, 0 not reachable or no
// key, -1 not reachable and the run is stopping.
int SelectUpdateServer(ServerContext& context, int* serverKind, std::u16string* server, std::u16string* directory);

// A package a listing offers: kind 1 versions a (x64) and b (x86); kind 2
// value1 (the date); kind 3 value1 and value2 (the twelve-digit firmware's
// halves) and a (the MCU version); kinds 4 and 5 a.
struct ListedPackage {
  uint32_t value1 = 0, value2 = 0;
  Version4 a, b;
};
// The newest listed package of a module kind for the base name (and, for
// drivers, the 3-letter language code): its listing index, -1 when none.
// A name older than the best so far in any part never wins. `offer` holds
// the values to beat on entry (zeros: any), the winner's on return, zeros
// when none.
int FindServerPackage(const ServerContext& context, int serverKind, const std::u16string& base,
                      const std::u16string& language, ListedPackage* offer, int moduleKind);
// The name of listing entry n; empty for a bad index.
std::u16string ListedName(const ServerContext& context, int serverKind, int n);
// Downloads listing entry n into the folder: 1 done, 0 failed, -1 stopped.
int DownloadListedPackage(ServerContext& context, int n, int serverKind, const std::u16string& folder,
                          const std::u16string& server, const std::u16string& directory,
                          const std::u16string& headers);

}  // namespace qvupd
