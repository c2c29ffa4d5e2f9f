// The preview picture of the page-layout settings (pages per sheet, booklet,
// poster): a key built from the settings names the id of a bitmap of the
// "Layout" resource libraries. Normal and N-up printing and booklets without
// N-up use the layout map, posters the poster map; a key the maps lack
// names no picture (0).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Kzpf {

class IDataMgr;

class CNupBookletPictures {
 public:
  // The value of a setting by its feature keyword (empty when unreadable).
  using Reader = std::function<std::string(const char* feature)>;

  // Fills both maps.
  CNupBookletPictures();

  // The picture of the current settings; 0 for none, and for a booklet of
  // 2, 4, 6 or 8 pages a sheet, whose pictures come from the booklet
  // dialog's own table.
  uint32_t PictureFor(const Reader& read) const;
  uint32_t PictureFor(IDataMgr& data) const;

  // The keys of the three rules: normal and N-up printing, booklets,
  // posters.
  static std::string LayoutKey(const Reader& read);
  static std::string BookletKey(const Reader& read);
  static std::string PosterKey(const Reader& read);

  // 0 when the map lacks the key.
  uint32_t LayoutPicture(const std::string& key) const;
  uint32_t PosterPicture(const std::string& key) const;
  size_t LayoutCount() const { return layout_.size(); }
  size_t PosterCount() const { return poster_.size(); }

 private:
  std::map<std::string, uint32_t> layout_;
  std::map<std::string, uint32_t> poster_;
};

}  // namespace Kzpf
