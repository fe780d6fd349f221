// Writing a file piece by piece as the bytes arrive (downloads), with the
// system's error text on failure. Closed at the latest when it goes.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zevo {

class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() { (void)close(); }

  // Creates the file when missing (mode before the process's mask); appends
  // or starts it empty.
  Status open(const std::filesystem::path& path, bool append, unsigned mode = 0666);
  Status write(std::string_view bytes);
  Status close();

 private:
  int fd_ = -1;
};

}  // namespace zevo
