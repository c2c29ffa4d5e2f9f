#include "Scramble.h"

#include <cstring>

namespace qvsupplies {

namespace {

struct BuiltIn {
  const char* longKey;  // 78 characters
  uint8_t shortKey[11];
};

// Kinds 0 to 4, then the pair of every other kind.
const BuiltIn kBuiltIn[6] = {
    {"Z]6.gt.J,$A1{Os8,D!#27XkcKiB&b#)o)R-q_Z*O|RJlibg[zp>@kFTZ/,})l]v^yY'v/T2FeAY>z",
     {0xC8, 0xF7, 0x02, 0x1B, 0x01, 0xAF, 0x36, 0xF2, 0xEA, 0x6C, 0x4F}},
    {"l7oR]N>h`]7l;{oc}CPtnwQFTOIqK{%{z:#wb{Gv5''[z7*ICv)HRX]c6<5t*0(Zhhpp_mi<pgdneK",
     {0x87, 0x41, 0xBB, 0xB5, 0x1A, 0x01, 0x8C, 0x8A, 0xB3, 0xEB, 0x50}},
    {"zWN)uWKxc`3M$nG4+MQaF#s1hchLv!)Wi9S$*40Ux(bIe|$qH=;dBLF1kL+Z0QS^g;=bY+|3THOxsX",
     {0xC8, 0xDF, 0x8A, 0x83, 0xBC, 0xB4, 0xBC, 0x49, 0x6F, 0xBF, 0x20}},
    {"Ujta`DY00,YYzo~sGJ.Zo&aa`HXx4843<HB`!o%ieMA:0JzkO7@Y_F`9&c;Vj>yn$$,1uyP~b/sWS&",
     {0x66, 0xC7, 0x56, 0x57, 0x86, 0x68, 0xE3, 0x33, 0xBC, 0x54, 0xDB}},
    {"=a9jVjuCUUQhECKs)aZq8]mb4w%j;LhhBtXi=aM:!|fB.B%}e:TK<gKHd8MNQni-jtzp!x7bc.G3L>",
     {0x1E, 0x12, 0xA8, 0xF9, 0xCB, 0x4A, 0x09, 0x89, 0x61, 0x39, 0xF2}},
    {"5b$JJv.5&eUq_A+]uKFlmieV*~<fVB!narM^EBLt/vJgh3@w4c+.@o_,I1HqL:|W#`by>e[!^cGzu|",
     {0x02, 0x29, 0xB4, 0xA4, 0x10, 0xD2, 0x70, 0xAA, 0x59, 0xFE, 0xB7}},
};

}  // namespace

ScrambleKeys::ScrambleKeys() {
  for (size_t k = 0; k < pairs.size(); ++k) {
    std::memcpy(pairs[k].longKey.data(), kBuiltIn[k].longKey, 78);
    std::memcpy(pairs[k].shortKey.data(), kBuiltIn[k].shortKey, 11);
  }
}

bool ScrambleKeys::Replace(size_t kind, const std::vector<uint8_t>& block) {
  if (kind >= pairs.size() || block.size() != 92) return false;
  std::memcpy(pairs[kind].longKey.data(), block.data(), 80);
  std::memcpy(pairs[kind].shortKey.data(), block.data() + 80, 12);
  return true;
}

void ScrambleKeys::ReplaceFrom(const std::map<std::u16string, std::vector<uint8_t>>& blocks) {
  for (size_t k = 0; k < pairs.size(); ++k) {
    auto it = blocks.find(u"XKEY" + std::u16string(1, static_cast<char16_t>(u'0' + k)));
    if (it != blocks.end()) Replace(k, it->second);
  }
}

std::vector<uint8_t> ScrambleXData(const uint8_t* input, size_t length, int kind, const ScrambleKeys& keys) {
  const KeyPair& pair = keys.pairs[kind >= 0 && kind <= 4 ? kind : 5];
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) {
    size_t l = i <= 79 ? i : i % 79;
    size_t s = i <= 11 ? i : i % 11;
    out[i] = static_cast<uint8_t>(input[i] ^ pair.shortKey[s] ^ pair.longKey[l]);
  }
  return out;
}

}  // namespace qvsupplies
