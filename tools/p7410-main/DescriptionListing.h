// Reads a compiled device description into a plain summary (global values,
// resource libraries, features with their options, counts of the layout and
// constraint entries) and prints it as readable text.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceDescription.h"

namespace p7410main {

struct OptionInfo {
  std::string keyword;
  std::string name;          // "*Name:"
  std::string nameId;        // "*rcNameID:" as the description holds it
  std::string nameResource;  // that reference resolved: "<library> <id>", else nameId itself

  bool operator==(const OptionInfo&) const = default;
};

struct FeatureInfo {
  std::string keyword;
  std::string name;
  std::string nameId;
  std::string nameResource;
  std::string defaultOption;  // "*DefaultOption:"
  std::string inputType;      // "*InputType:"
  std::string coreKeyword;    // "*GPDKeywordMap:": the core driver keeps the value
  std::string store;          // "*OEMDataType:": where the driver keeps the value
  std::vector<OptionInfo> options;

  bool operator==(const FeatureInfo&) const = default;
};

struct DescriptionInfo {
  // Top-level entries without a block, in description order (key, value).
  std::vector<std::pair<std::string, std::string>> globals;
  // The options of the RESDLL feature with their library files.
  std::vector<std::pair<std::string, std::string>> resourceLibraries;
  std::vector<FeatureInfo> features;
  size_t sheets = 0;  // "*LayoutHierarchy:"
  size_t tabs = 0;
  size_t dialogs = 0;
  size_t constraintArrays = 0;
  size_t forcedConstraintArrays = 0;
  // Features the layout's controls show that the description does not
  // define, in layout order: the description lost them (an included file of
  // features missing its entries), and the dialogs would show nothing there.
  std::vector<std::string> unknownBoundFeatures;

  bool operator==(const DescriptionInfo&) const = default;

  const FeatureInfo* FindFeature(const std::string& keyword) const;
};

DescriptionInfo ReadDescription(Kzpf::CDeviceDescription_PlugIn_bin& description);

// A resource reference "RESDLL.<option>.<id>" as "<library file> <id>" when
// the RESDLL feature names the option's library; empty when it does not.
std::string ResolveResource(Kzpf::CDeviceDescription_PlugIn_bin& description, const std::string& reference);

// The readable listing: a header with the files and the image's size, the
// global values, the resource libraries, every feature with its options, and
// closing lines with the layout and constraint counts.
struct ListingSource {
  std::string file;        // the host file the user named, or the shipped main file
  std::string loadedAs;    // the Windows path the framework read
  std::string printer;     // the installed queue the description was loaded for, if any
  std::string driver;      // its driver
  std::string origin;      // how the driver's loader obtained the description, if it did
  size_t imageEntries = 0;
  size_t imageTexts = 0;
  size_t imageBytes = 0;
};
void PrintDescription(const DescriptionInfo& info, const ListingSource& source, std::ostream& out);

// A layout title (a tab's, a dialog's, a button's) as a part of a picture's
// file name: letters and digits kept (the German ones too), "..." dropped,
// every other run of characters one "-"; "untitled" when nothing is left.
std::string FilePart(const std::string& title);

}  // namespace p7410main
