#include "updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "platform/swap_in.h"
#include "rules/signature.h"

namespace zevo {
namespace {

// The trusted comment names what was signed: the version and the platform
// key, so neither an older package nor one built for another platform can be
// offered in its place.
Status check_signature(std::string_view package, std::string_view signature, std::string_view version,
                       const UpdaterConfig& config) {
  const auto comment = verified_trusted_comment(package, signature, config.public_key);
  if (!comment) return fail(comment.error());
  std::optional<std::string> signed_version;
  std::optional<std::string> signed_platform;
  std::istringstream fields{*comment};
  for (std::string field; fields >> field;) {
    if (field.starts_with("version:") && !signed_version) signed_version = field.substr(8);
    if (field.starts_with("platform:") && !signed_platform) signed_platform = field.substr(9);
  }
  if (!signed_version) return fail("签名没写版本");
  if (*signed_version != version) return fail("签名的版本不对");
  if (!signed_platform) return fail("签名没写平台");
  if (*signed_platform != config.platform()) return fail("签名的平台不对");
  return {};
}

// The package file's bytes, mapped read-only instead of read into memory.
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      error_ = std::strerror(errno);
    } else if (st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) error_ = std::strerror(errno);
      else data_ = data;
    }
    if (fd >= 0) ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const std::optional<std::string>& error() const { return error_; }
  std::string_view bytes() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : ""; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::optional<std::string> error_;
};

// An entry's path as the package gives it, made safe to put below the
// staging folder: relative, without "..".
std::optional<fs::path> entry_path(const char* name) {
  if (!name) return std::nullopt;
  const fs::path path = fs::path(name).lexically_normal();
  if (path.empty() || path.is_absolute()) return std::nullopt;
  for (const auto& part : path)
    if (part == "..") return std::nullopt;
  return path;
}

// libarchive leaves its error text unset on some failures (a tar cut off in
// a GNU long-name header), and formatting a null text would throw.
std::string problem(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "文件不完整或已损坏";
}

Status unpack(std::string_view package, const fs::path& into) {
  using ReadPtr = std::unique_ptr<archive, decltype(&archive_read_free)>;
  using WritePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
  ReadPtr reader(archive_read_new(), &archive_read_free);
  WritePtr writer(archive_write_disk_new(), &archive_write_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return fail(fmt::format("安装包打不开：{}", problem(reader.get())));
  }
  archive_entry* entry = nullptr;
  for (int r; (r = archive_read_next_header(reader.get(), &entry)) != ARCHIVE_EOF;) {
    if (r != ARCHIVE_OK) return fail(fmt::format("安装包打不开：{}", problem(reader.get())));
    const char* name = archive_entry_pathname(entry);
    const auto path = entry_path(name);
    if (!path) return fail(fmt::format("安装包里有不安全的路径：{}", name ? name : ""));
    archive_entry_set_pathname(entry, (into / *path).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      const auto target = entry_path(link);
      if (!target) return fail(fmt::format("安装包里有不安全的路径：{}", link));
      archive_entry_set_hardlink(entry, (into / *target).c_str());
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK ||
        archive_write_data_block(writer.get(), nullptr, 0, 0) < ARCHIVE_OK) {
      return fail(fmt::format("安装包解不开：{}", problem(writer.get())));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return fail(fmt::format("安装包解不开：{}", problem(writer.get())));
      }
    }
    if (r != ARCHIVE_EOF) return fail(fmt::format("安装包打不开：{}", problem(reader.get())));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail(fmt::format("安装包解不开：{}", problem(writer.get())));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail(fmt::format("安装包解不开：{}", problem(writer.get())));
  }
  return {};
}

bool is_program(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

Status install_into(std::string_view package, const UpdaterConfig& config, const fs::path& bundle) {
  std::error_code ec;
  // The real parent, so the symlink guard while unpacking sees only the package's own links.
  const fs::path parent = fs::canonical(bundle.parent_path(), ec);
  if (ec) return fail(ec.message());
  const fs::path target = parent / bundle.filename();
  const fs::path staged = parent / fmt::format(".{}.zevo-updating", bundle.filename().string());
  fs::remove_all(staged, ec);
  if (!fs::create_directory(staged, ec)) return fail(ec ? ec.message() : "临时目录已存在");
  auto cleanup = [&staged] {
    std::error_code ignored;
    fs::remove_all(staged, ignored);
  };
  if (auto unpacked = unpack(package, staged); !unpacked) {
    cleanup();
    return unpacked;
  }
  if (config.executable.empty() || !is_program(staged / config.executable)) {
    cleanup();
    return fail("安装包里没有程序");
  }
  if (auto swapped = swap_in(staged, target); !swapped) {
    cleanup();
    return fail(fmt::format("换不上新版本：{}", swapped.error()));
  }
  cleanup();
  return {};
}

}  // namespace

Status install_package(const fs::path& package_file, std::string_view signature, std::string_view version,
                       const UpdaterConfig& config) {
  const MappedFile package(package_file);
  Status done = package.error() ? fail(fmt::format("安装包读不出：{}", *package.error()))
                                : check_signature(package.bytes(), signature, version, config);
  if (done) {
    done = config.bundle ? install_into(package.bytes(), config, *config.bundle)
                         : fail(kNoBundle);
  }
  if (!done) return fail(fmt::format("安装更新：{}", done.error()));
  return {};
}

}  // namespace zevo
