// The files behind named objects and how a handle holds one. Private to the layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

// An open descriptor of an object file, holding a shared flock on it; closes on destruction.
class HeldObjectFile {
 public:
  HeldObjectFile() = default;
  explicit HeldObjectFile(int fd) : fd_(fd) {}
  ~HeldObjectFile();
  HeldObjectFile(HeldObjectFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HeldObjectFile& operator=(HeldObjectFile&& other) noexcept;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "<runtime folder>/obj/<stem><suffix>"; empty when the folder cannot be had or is refused
// (see runtime_dir.h).
std::string ObjectFilePath(std::wstring_view name, std::string_view suffix);

// Opens (create: or creates) an object file: a plain file of this user, never through a link,
// private to the user. -1 with the last error set (ERROR_ACCESS_DENIED for a refused file or
// folder, whose reason GetRuntimeRefusal gives; ERROR_FILE_NOT_FOUND).
int OpenObjectFile(const std::string& path, bool create);

// Opens (create: or creates) the object file and holds it. A file that no live process holds
// is a new object: initialise(fd) runs on it before anyone else can open it. Sets the last
// error to ERROR_ALREADY_EXISTS or ERROR_SUCCESS; an invalid result when the object does not
// exist (create false) or the file cannot be had, with the last error set.
HeldObjectFile HoldObjectFile(const std::string& path, bool create,
                              const std::function<bool(int fd)>& initialise);

}  // namespace plat
