// The links of an HTML page (a server's folder listing), read with libxml2's
// HTML parser as a browser would read them: elements and attributes in any
// case, values quoted either way or not at all, character references decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat {

// The "href" of every <a> element of the page, in page order, as UTF-8 (the
// page is taken as UTF-8). False when the page could not be parsed at all
// (the parser missing, or a page of more than `most` bytes).
bool HtmlLinks(std::string_view page, std::vector<std::string>* hrefs, size_t most = 8u << 20);

}  // namespace qvplat
