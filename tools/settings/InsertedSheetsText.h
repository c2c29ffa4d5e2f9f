// The special pages' record (the hexadecimal text of "SpecialPagesSummary")
// as a user reads it: each cover, insert and exception with its place and
// paper, in the list's order, the options by their keywords (what --set
// takes back).
#pragma once

#include <string>

namespace Kzpf {
class IDataMgr;
}  // namespace Kzpf

namespace p7410main {

// "none", "(unreadable: <why>)", or the entries separated by "; ", e.g.
// "front cover: A4, White, Plain; 2 sheets after page 3: Letter, White, Thick1;
// pages 5-7, DuplexLongEdge: A4, White, Plain".
std::string SpecialPagesText(Kzpf::IDataMgr& data, const std::string& hex);

}  // namespace p7410main
