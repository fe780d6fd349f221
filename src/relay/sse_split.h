// Incremental reading of a server-sent event stream: bytes -> UTF-8 text ->
// events -> their data text. Fed chunk by chunk; nothing is re-scanned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevo {

// Turns byte chunks into valid UTF-8. An incomplete character at the end of a
// chunk (at most 3 bytes) waits for the next chunk; bytes that can never form
// a character become U+FFFD, so one bad byte never stalls the stream.
class Utf8Repair {
 public:
  // Appends the text that is complete so far to out.
  void push(std::string_view bytes, std::string& out);
  // Bytes still held back.
  std::size_t pending() const { return held_len_; }

 private:
  char held_[4] = {};
  std::size_t held_len_ = 0;
  std::string scratch_;
};

// Cuts text into events at the first blank line ("\n\n" or "\r\n\r\n",
// whichever comes first) and yields the JSON of each event's data lines.
class SseSplitter {
 public:
  void append(std::string_view text) { buffer_.append(text); }
  // Takes the joined data text of the next event that has data other than
  // "[DONE]", unparsed; valid until the next call.
  bool next_data(std::string_view& data);
  // Text not yet cut into events.
  std::string_view rest() const { return std::string_view(buffer_).substr(begin_); }

 private:
  bool next_raw(std::string_view& raw);
  std::string buffer_;
  std::size_t begin_ = 0;  // start of the unconsumed text
  std::size_t scan_ = 0;   // where the search for a separator resumes
  std::string data_;       // scratch for joined data lines
};

}  // namespace zevo
