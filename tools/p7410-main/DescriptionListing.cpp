/*
 * Turns a device description into plain structs and prints them. ReadDescription first walks the
 * raw image by entry number, for what needs layout order or counts, then asks the description by
 * keyword for libraries, features and options. The feature names met in the walk are checked at
 * the end, once the feature list is complete. PrintDescription works from the resulting structs
 * alone and needs no description object. FilePart stands apart and turns a title into a piece of a
 * file name.
 */
#include "DescriptionListing.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <cstring>

namespace p7410main {

namespace {

using Kzpf::CDeviceDescription_PlugIn_bin;
using Kzpf::DxdNodeKey;

// The first value of `key` below `node`; empty when there is none.
std::string ValueOf(CDeviceDescription_PlugIn_bin& description, const DxdNodeKey& node, const char* key) {
  // The text is handed out as a pointer, so the return copies it into a string of its own. A
  // failed lookup and a null text both give an empty string, which callers treat as "not present".
  const char* text = nullptr;
  DWORD size = 0;
  if (description.GetValue(&node, &text, &size, key, 0) != S_OK || !text) return {};
  return text;
}

// Collects the values of all entries with this key below the node; a null node means the top
// level. The loop stops at the count or at a null pointer, whichever comes first, and a failed
// call gives an empty list.
std::vector<std::string> ValuesOf(CDeviceDescription_PlugIn_bin& description, const DxdNodeKey* node,
                                  const char* key) {
  const char* const* values = nullptr;
  DWORD count = 0;
  std::vector<std::string> out;
  if (description.GetValueList(node, &values, &count, key, false) != S_OK || !values) return out;
  for (DWORD i = 0; i < count && values[i]; ++i) out.emplace_back(values[i]);
  return out;
}

// Falls back to the reference itself when it cannot be resolved, so that a plain text or an
// unknown library still shows in the listing.
std::string ResourceOrText(CDeviceDescription_PlugIn_bin& description, const std::string& reference) {
  if (reference.empty()) return {};
  std::string resolved = ResolveResource(description, reference);
  return resolved.empty() ? reference : resolved;
}

}  // namespace

// The pointer goes into the features vector and is valid only until that vector changes or the
// DescriptionInfo is destroyed.
const FeatureInfo* DescriptionInfo::FindFeature(const std::string& keyword) const {
  for (const auto& feature : features)
    if (feature.keyword == keyword) return &feature;
  return nullptr;
}

// For "RESDLL.Main.120" the prefix ends at position 7 and the next dot is at 11, which gives
// option "Main" and id "120". If that option's "*Name:" is "res.dll", the result is "res.dll 120".
// The prefix may also stand further along in the text. A missing or empty id, or one with anything
// but digits such as "12.3", gives an empty result.
std::string ResolveResource(CDeviceDescription_PlugIn_bin& description, const std::string& reference) {
  static constexpr char kPrefix[] = "RESDLL.";
  size_t start = reference.find(kPrefix);
  if (start == std::string::npos) return {};
  start += std::strlen(kPrefix);
  size_t dot = reference.find('.', start);
  if (dot == std::string::npos || dot + 1 >= reference.size()) return {};
  const std::string option = reference.substr(start, dot - start);
  const std::string id = reference.substr(dot + 1);
  if (id.find_first_not_of("0123456789") != std::string::npos) return {};

  DxdNodeKey resdll, entry;
  if (description.FindEntry(nullptr, &resdll, "*Feature:", "RESDLL") != S_OK) return {};
  if (description.FindEntry(&resdll, &entry, "*Option:", option.c_str()) != S_OK) return {};
  std::string library = ValueOf(description, entry, "*Name:");
  if (library.empty()) return {};
  return library + " " + id;
}

// Builds the summary in four passes: the image walk, the resource libraries, the features with
// their options, and the check of the features that the layout names. An entry whose keyword
// cannot be looked up again is skipped and does not end the read.
DescriptionInfo ReadDescription(CDeviceDescription_PlugIn_bin& description) {
  DescriptionInfo info;
  std::vector<std::string> bound;  // the features the layout's controls show

  // Walk the top-level list of the image for the values without a block and
  // the counts of the layout and constraint entries.
  const Kzpf::DxdBinaryImage& image = description.Image();
  // Entries of one list have consecutive numbers and end at a terminator; the top-level list
  // starts at 1. FirstChild answers 0 for an entry without a block, which is why the inner loops
  // test for 0 before they look for a terminator.
  for (DWORD entry = 1; !image.IsEmpty() && !image.IsTerminator(entry); ++entry) {
    const char* key = image.KeyText(entry);
    const char* value = image.ValueText(entry);
    if (!key) break;
    const std::string k = key;
    // A missing value is stored as an empty string, so the key still appears among the globals.
    if (image.FirstChild(entry) == 0) info.globals.emplace_back(k, value ? value : "");
    if (k == "*LayoutHierarchy:") ++info.sheets;
    else if (k == "*Tab:") ++info.tabs;
    else if (k == "*Dialog:") ++info.dialogs;
    // Goes two levels down: the block of a tab or dialog holds its controls, and the block of a
    // control holds the "*Feature:" items. The names are only collected here, since the features
    // have not been read yet.
    if (k == "*Tab:" || k == "*Dialog:") {
      // The features its controls show.
      for (DWORD control = image.FirstChild(entry); control != 0 && !image.IsTerminator(control); ++control) {
        for (DWORD item = image.FirstChild(control); item != 0 && !image.IsTerminator(item); ++item) {
          const char* itemKey = image.KeyText(item);
          const char* itemValue = image.ValueText(item);
          if (itemKey && itemValue && std::string_view(itemKey) == "*Feature:") bound.emplace_back(itemValue);
        }
      }
    }
    else if (k == "*ConstraintsArray:") ++info.constraintArrays;
    else if (k == "*ForcedConstraintsArray:") ++info.forcedConstraintArrays;
  }

  DxdNodeKey resdll;
  if (description.FindEntry(nullptr, &resdll, "*Feature:", "RESDLL") == S_OK) {
    for (const auto& option : ValuesOf(description, &resdll, "*Option:")) {
      DxdNodeKey node;
      if (description.FindEntry(&resdll, &node, "*Option:", option.c_str()) != S_OK) continue;
      // A library without a "*Name:" stays in the list with an empty file name.
      info.resourceLibraries.emplace_back(option, ValueOf(description, node, "*Name:"));
    }
  }

  for (const auto& keyword : ValuesOf(description, nullptr, "*Feature:")) {
    DxdNodeKey node;
    if (description.FindEntry(nullptr, &node, "*Feature:", keyword.c_str()) != S_OK) continue;
    FeatureInfo feature;
    feature.keyword = keyword;
    feature.name = ValueOf(description, node, "*Name:");
    feature.nameId = ValueOf(description, node, "*rcNameID:");
    feature.nameResource = ResourceOrText(description, feature.nameId);
    feature.defaultOption = ValueOf(description, node, "*DefaultOption:");
    feature.inputType = ValueOf(description, node, "*InputType:");
    feature.coreKeyword = ValueOf(description, node, "*GPDKeywordMap:");
    feature.store = ValueOf(description, node, "*OEMDataType:");
    for (const auto& optionKeyword : ValuesOf(description, &node, "*Option:")) {
      DxdNodeKey optionNode;
      if (description.FindEntry(&node, &optionNode, "*Option:", optionKeyword.c_str()) != S_OK) continue;
      OptionInfo option;
      option.keyword = optionKeyword;
      option.name = ValueOf(description, optionNode, "*Name:");
      option.nameId = ValueOf(description, optionNode, "*rcNameID:");
      option.nameResource = ResourceOrText(description, option.nameId);
      feature.options.push_back(std::move(option));
    }
    info.features.push_back(std::move(feature));
  }
  // Runs after the features are complete, as FindFeature would otherwise report defined ones as
  // unknown. A name bound by several controls is added once, at its first place in layout order.
  for (const std::string& keyword : bound) {
    if (info.FindFeature(keyword) == nullptr &&
        std::find(info.unknownBoundFeatures.begin(), info.unknownBoundFeatures.end(), keyword) ==
            info.unknownBoundFeatures.end())
      info.unknownBoundFeatures.push_back(keyword);
  }
  return info;
}

namespace {

// "keyword  "Name"  [resource]" with the parts that are present.
void PrintNamed(std::ostream& out, const std::string& keyword, const std::string& name,
                const std::string& resource) {
  // Ends the line itself, so callers write just the indentation before it. With a name but no
  // resource the result looks like: Duplex  "Two-sided".
  out << keyword;
  if (!name.empty()) out << "  \"" << name << '"';
  if (!resource.empty()) out << "  [" << resource << ']';
  out << '\n';
}

}  // namespace

// Header lines for the queue, driver, load path and origin are left out when their text is empty,
// so a description read straight from a file gets a shorter header.
void PrintDescription(const DescriptionInfo& info, const ListingSource& source, std::ostream& out) {
  out << "P7410 driver description\n";
  out << "  file:       " << source.file << '\n';
  if (!source.printer.empty()) out << "  queue:      " << source.printer << '\n';
  if (!source.driver.empty()) out << "  driver:     " << source.driver << '\n';
  if (!source.loadedAs.empty()) out << "  loaded as:  " << source.loadedAs << '\n';
  if (!source.origin.empty()) out << "  loaded by:  " << source.origin << '\n';
  out << "  image:      " << source.imageEntries << " entries, " << source.imageTexts << " texts, "
      << source.imageBytes << " bytes\n";

  out << "\nGlobal values (" << info.globals.size() << ")\n";
  for (const auto& [key, value] : info.globals) out << "  " << key << ' ' << value << '\n';

  out << "\nResource libraries (" << info.resourceLibraries.size() << ")\n";
  for (const auto& [option, file] : info.resourceLibraries) out << "  " << option << ": " << file << '\n';

  out << "\nFeatures (" << info.features.size() << ")\n";
  for (const auto& feature : info.features) {
    out << "  ";
    PrintNamed(out, feature.keyword, feature.name, feature.nameResource);
    std::string details;
    // Joins the details that have a value with commas. A default of "A4" and a store of "X", with
    // the other two empty, give "default A4, kept in X"; with all four empty no details line is
    // printed.
    auto add = [&details](const std::string& label, const std::string& value) {
      if (value.empty()) return;
      if (!details.empty()) details += ", ";
      details += label + " " + value;
    };
    add("default", feature.defaultOption);
    add("input", feature.inputType);
    add("core driver keyword", feature.coreKeyword);
    add("kept in", feature.store);
    if (!details.empty()) out << "      " << details << '\n';
    for (const auto& option : feature.options) {
      out << "      - ";
      PrintNamed(out, option.keyword, option.name, option.nameResource);
    }
  }

  out << "\nLayout: property sheets " << info.sheets << ", tabs " << info.tabs << ", dialogs " << info.dialogs
      << "\nConstraints: arrays " << info.constraintArrays << ", forced arrays " << info.forcedConstraintArrays
      << '\n';
}

// "Paper / Size..." becomes "Paper-Size": the first blank adds a "-", the slash and second blank
// add nothing because the text already ends in one, and the dots are dropped. Separators at the
// start are skipped, and those at the end are trimmed after the loop.
std::string FilePart(const std::string& title) {
  std::string out;
  for (size_t i = 0; i < title.size(); ++i) {
    // isalnum needs a non-negative value, and plain char may be signed. Bytes from 0x80 up are
    // kept as they are, so the parts of a UTF-8 letter stay together.
    const auto c = static_cast<unsigned char>(title[i]);
    if (std::isalnum(c) || c >= 0x80) {
      out += static_cast<char>(c);
    } else if (title.compare(i, 3, "...") == 0) {
      // Skips two of the three dots; the loop's own increment skips the third.
      i += 2;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "untitled" : out;
}

}  // namespace p7410main
