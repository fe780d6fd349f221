#include "relay/sse_split.h"

#include <cstdint>
#include <cstring>

namespace zevo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence that lead byte c starts, 0 when c never starts one.
std::size_t sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Whether b may follow lead byte c as the second byte of a sequence.
bool valid_second(unsigned char c, unsigned char b) {
  switch (c) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

bool is_data_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (is_data_space(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_data_space(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Decodes s[0..n) into out; returns how many trailing bytes form an incomplete
// (but so far valid) character and were not consumed.
std::size_t repair(const char* s, std::size_t n, std::string& out) {
  std::size_t i = 0, run = 0;  // run: start of bytes copied through unchanged
  while (i < n) {
    // ASCII runs, most of the text, are passed eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    if (i == n) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = sequence_length(c);
    std::size_t k = 1;  // bytes of the sequence that are valid so far
    if (len != 0) {
      while (k < len && i + k < n) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? !valid_second(c, b) : (b & 0xC0) != 0x80) break;
        ++k;
      }
      if (k == len) {
        i += len;
        continue;
      }
      if (i + k == n) {  // cut off by the end of the chunk: wait for the rest
        out.append(s + run, i - run);
        return n - i;
      }
    }
    out.append(s + run, i - run);
    out.append(kReplacement);
    i += k;
    run = i;
  }
  out.append(s + run, n - run);
  return 0;
}

}  // namespace

void Utf8Repair::push(std::string_view bytes, std::string& out) {
  std::string_view input = bytes;
  if (held_len_ != 0) {  // a character began in the previous chunk
    scratch_.assign(held_, held_len_);
    scratch_.append(bytes);
    input = scratch_;
  }
  std::size_t rest = repair(input.data(), input.size(), out);
  std::memcpy(held_, input.data() + input.size() - rest, rest);
  held_len_ = rest;
}

bool SseSplitter::next_raw(std::string_view& raw) {
  const char* data = buffer_.data();
  std::size_t size = buffer_.size();
  std::size_t p = std::max(scan_, begin_);
  while (p < size) {
    const void* hit = std::memchr(data + p, '\n', size - p);
    if (!hit) {
      scan_ = size;
      return false;
    }
    p = static_cast<const char*>(hit) - data;
    if (p + 1 >= size) break;  // need the next byte to decide
    if (data[p + 1] == '\n') {
      raw = std::string_view(data + begin_, p - begin_);
      begin_ = scan_ = p + 2;
      return true;
    }
    if (p > begin_ && data[p - 1] == '\r' && data[p + 1] == '\r') {
      if (p + 2 >= size) break;
      if (data[p + 2] == '\n') {
        raw = std::string_view(data + begin_, p - 1 - begin_);
        begin_ = scan_ = p + 3;
        return true;
      }
    }
    ++p;
  }
  scan_ = p;
  return false;
}

bool SseSplitter::next_data(std::string_view& data) {
  std::string_view raw;
  while (next_raw(raw)) {
    // Join the "data:" lines of the event with "\n".
    std::string_view single;
    std::size_t lines = 0;
    data_.clear();
    while (!raw.empty()) {
      std::size_t end = raw.find('\n');
      std::string_view line = raw.substr(0, end);
      raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.starts_with("data:")) continue;
      line.remove_prefix(5);
      while (!line.empty() && is_data_space(line.front())) line.remove_prefix(1);
      if (lines == 1) data_.assign(single);
      if (lines >= 1) {
        data_.push_back('\n');
        data_.append(line);
      }
      single = line;
      ++lines;
    }
    if (lines == 0) continue;
    data = lines == 1 ? single : std::string_view(data_);
    if (trim_ascii(data) == "[DONE]") continue;
    return true;
  }
  // Drop consumed text once it is worth the move (data stays valid: it was taken before).
  if (begin_ == buffer_.size()) {
    buffer_.clear();
    scan_ -= begin_;
    begin_ = 0;
  } else if (begin_ > 65536 && begin_ * 2 > buffer_.size()) {
    buffer_.erase(0, begin_);
    scan_ -= begin_;
    begin_ = 0;
  }
  return false;
}

}  // namespace zevo
