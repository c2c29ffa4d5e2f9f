// The P7410's installation media as a folder: the model INI and update INI
// at its top, a folder per driver variant ("x643" for 64-bit Windows, "x863"
// for 32-bit) holding the driver's INF with every file it names, and the
// device-data library. The build lays the media out with the built modules
// (the qvdrvinst program's --media), and InstallP7410 lays out its own inside
// the machine for the driver install library to install from, as the
// installation package hands it the media.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvdrvinst {

// The shipped files the media are made from (in the data folder).
inline constexpr const char* kInfName = "p7410.inf";
inline constexpr const char* kModelIniName = "qvlinst.ini";
inline constexpr const char* kUpdateIniName = "qvdrvupd.ini";
inline constexpr const char* kProfileName = "P7410.icm";
inline constexpr const char* kDeviceDataLibraryName = "qvddm.dll";
// The model INI's model section: the model name the found-printer record carries.
inline constexpr const char* kModelName = "Quorvel P7410";

struct MediaOptions {
  // The description files (as InstallOptions::dataDir) and, when it has
  // them, the INF and INIs the media's are made from; else the shipped ones
  // (FindShippedData).
  std::filesystem::path dataDir;
  // Modules installed as stem + ".dll"; one that does not exist is skipped.
  std::vector<std::filesystem::path> modules;
  std::u16string driverName;  // empty: the INF's own
  // The driver's language monitor's name: with the monitor's module among
  // `modules` the media install it under this name (empty: its own),
  // without it the name of one the system has (empty: none).
  std::u16string monitorName;
  // The device-data library (the module copied as qvddm.dll to the media's
  // top, which the model INI names); none when empty, and the model INI
  // then names none.
  std::filesystem::path deviceDataLibrary;
  // The colour profile the INF copies to the colour folder and the model INI
  // associates with each queue; without, the model INI says NoICCProfile.
  bool colourProfile = true;
  std::vector<std::string> variants = {"x643", "x863"};
  // Every file of a variant folder but the INF compressed by mscompress and
  // named as media name them ("x.dll" as "x.dl_").
  bool compressed = false;
};

struct Media {
  std::filesystem::path root;
  std::filesystem::path modelIni, updateIni;
  // Per variant, in MediaOptions::variants order.
  std::vector<std::filesystem::path> variantFolders;
  // The files of a variant folder in the INF's order, by installed name.
  std::vector<std::string> files;
  std::vector<std::filesystem::path> skippedModules;
};

// Lays out the media in the host folder `root` (made anew). Files come in as
// hard links where the file system allows, else as copies with their times.
// Throws std::runtime_error naming the file.
Media LayOutMedia(const MediaOptions& options, const std::filesystem::path& root);

// The INF for the driver set at hand: the shipped INF's text with the
// driver's name, its data file (P7410.gpd when the set has it, else the main
// description), its language monitor (its file when the files given have
// it) and the file lists of the files given.
// A name holding a double quote or a line break is refused (runtime_error).
std::string MediaInf(const std::string& shippedInf, const std::vector<std::string>& files,
                     const std::u16string& driverName, const std::u16string& monitorName);

// Sets a value of an INI text (CR LF lines), adding the section or key as
// needed; an empty value with `remove` takes the key out.
std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& value, bool remove = false);

// A monochrome printer's ICC colour profile (version 2, grey to the
// profile connection space), "P7410 Gray".
std::vector<uint8_t> GrayProfile();

}  // namespace qvdrvinst
