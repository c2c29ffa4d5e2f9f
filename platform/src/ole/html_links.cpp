// The links of an HTML page through libxml2's HTML parser (qvplat/html.h),
// which names every element in lower case.
#include <climits>
#include <cstring>

#include "internal/xml_calls.h"
#include "qvplat/html.h"

namespace qvplat {

bool HtmlLinks(std::string_view page, std::vector<std::string>* hrefs, size_t most) {
  if (!hrefs || page.size() > most || page.size() > static_cast<size_t>(INT_MAX)) return false;
  hrefs->clear();
  const XmlCalls* xml = OpenXml();
  if (!xml) return false;
  // Nothing is fetched and nothing is reported: a page that is no good HTML
  // is read as far as a browser would read it.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_NODEFDTD;
  htmlDocPtr doc = xml->htmlReadMemory(page.empty() ? "" : page.data(), static_cast<int>(page.size()), nullptr,
                                       "UTF-8", options);
  if (!doc) return page.find_first_not_of(" \t\r\n") == std::string_view::npos;
  // The tree in document order, without recursion.
  for (xmlNodePtr n = doc->children; n;) {
    if (n->type == XML_ELEMENT_NODE && n->name &&
        std::strcmp(reinterpret_cast<const char*>(n->name), "a") == 0) {
      if (xmlChar* href = xml->xmlGetProp(n, BAD_CAST "href")) {
        hrefs->emplace_back(reinterpret_cast<const char*>(href));
        xml->Free(href);
      }
    }
    if (n->children && n->type == XML_ELEMENT_NODE) {
      n = n->children;
      continue;
    }
    while (n && !n->next) {
      n = n->parent;
      if (n == reinterpret_cast<xmlNodePtr>(doc)) n = nullptr;
    }
    if (n) n = n->next;
  }
  xml->xmlFreeDoc(doc);
  return true;
}

}  // namespace qvplat
