#include "oneclick/tool_lock.h"

#include <map>
#include <string>

namespace zevo {

std::unique_lock<std::mutex> lock_tool_files(std::string_view tool_id) {
  static std::mutex table_mutex;
  static std::map<std::string, std::mutex, std::less<>> locks;  // nodes never move
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(table_mutex);
    lock = &locks[std::string(tool_id)];
  }
  return std::unique_lock(*lock);
}

}  // namespace zevo
