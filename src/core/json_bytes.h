// The checks the JSON reader and writer make on each byte of a string, inline
// because they run over every byte of the relay's large bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zevo::json_bytes {

// Printable ASCII but the quote and the backslash: copied as it is.
inline bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// True when all 8 bytes at p are plain.
inline bool plain_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // Nonzero when some byte of x is below n (n <= 0x80).
  auto below = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
  return ((v & kHighs) | below(v, 0x20) | below(v ^ (kOnes * '"'), 1) | below(v ^ (kOnes * '\\'), 1)) == 0;
}

// Length of the well-formed UTF-8 character at s, whose lead byte is 0x80 or
// above, 0 when there is none: no overlong forms, no surrogates, nothing
// above U+10FFFF.
inline std::size_t utf8_length(const char* s, std::size_t left) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const unsigned char c = at(0);
  // Most of the characters beyond ASCII in the relay's texts (CJK among them) take three bytes.
  if (left >= 3 && in(c, 0xE1, 0xEC) && (at(1) & 0xC0) == 0x80 && (at(2) & 0xC0) == 0x80) return 3;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (in(c, 0xC2, 0xDF)) {
    n = 2;
  } else if (in(c, 0xE0, 0xEF)) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (in(c, 0xF0, 0xF4)) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < n || !in(at(1), low, high)) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (!in(at(i), 0x80, 0xBF)) return 0;
  }
  return n;
}

}  // namespace zevo::json_bytes
