// Named shared memory: a mapping of a held file in the runtime folder.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <memory>
#include <mutex>

#include "platform/base/kernel_object.h"
#include "platform/named/named_object.h"
#include "platform/named/named_object_file.h"
#include "platform/base/runtime_dir.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// A block of shared memory: the held file and its size. Not waitable.
class MappingObject : public KernelObject {
 public:
  MappingObject(HeldObjectFile file, size_t size) : file_(std::move(file)), size_(size) {}
  bool TryAcquire() override { return false; }
  int fd() const { return file_.fd(); }
  size_t size() const { return size_; }

 private:
  HeldObjectFile file_;
  const size_t size_;
};

struct View {
  std::shared_ptr<MappingObject> mapping;  // keeps the block held while mapped
  size_t length = 0;
};

std::mutex g_views_lock;
std::map<const void*, View> g_views;

size_t FileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// A fresh block is zero-filled: truncating first drops what an ended run left.
bool Resize(int fd, size_t size) {
  return ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
}

HANDLE Register(HeldObjectFile file) {
  const size_t size = FileSize(file.fd());
  return RegisterKernelObject(std::make_shared<MappingObject>(std::move(file), size));
}

}  // namespace

HANDLE CreateFileMapping(HANDLE file, const SECURITY_ATTRIBUTES* /*attributes*/, DWORD protect,
                         DWORD size_high, DWORD size_low, const wchar_t* name) {
  const size_t size = (static_cast<size_t>(size_high) << 32) | size_low;
  if (file != INVALID_HANDLE_VALUE || size == 0 || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!name) {
    HeldObjectFile memory(memfd_create("quil-mapping", MFD_CLOEXEC));
    if (!memory.valid() || !Resize(memory.fd(), size)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const HANDLE handle = Register(std::move(memory));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  HeldObjectFile held =
      HoldObjectFile(ObjectFilePath(name, ".shm"), true, [&](int fd) { return Resize(fd, size); });
  if (!held.valid()) return nullptr;
  const DWORD outcome = GetLastError();
  // A block another process holds keeps its size; one smaller than this caller's would be
  // read and written past its end.
  if (FileSize(held.fd()) < size) {
    SetRuntimeRefusal("shared memory " + ObjectFilePath(name, ".shm") + " refused: it is smaller than " +
                      std::to_string(size) + " bytes");
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const HANDLE handle = Register(std::move(held));
  SetLastError(outcome);
  return handle;
}

HANDLE OpenFileMapping(DWORD /*access*/, BOOL /*inherit_handle*/, const wchar_t* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HeldObjectFile held = HoldObjectFile(ObjectFilePath(name, ".shm"), false, [](int) { return true; });
  if (!held.valid()) return nullptr;
  return Register(std::move(held));
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, size_t bytes) {
  auto object = GetKernelObjectAs<MappingObject>(mapping);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const size_t offset = (static_cast<size_t>(offset_high) << 32) | offset_low;
  if (offset % static_cast<size_t>(sysconf(_SC_PAGESIZE)) != 0 || offset >= object->size() ||
      (bytes && bytes > object->size() - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t length = bytes ? bytes : object->size() - offset;
  // The file may have shrunk since: a view past its end faults where it is touched.
  if (FileSize(object->fd()) < offset + length) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const int protection = (access & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, length, protection, MAP_SHARED, object->fd(), static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_views_lock);
  g_views[view] = View{std::move(object), length};
  return view;
}

BOOL UnmapViewOfFile(const void* view) {
  View found;
  {
    std::lock_guard lock(g_views_lock);
    const auto it = g_views.find(view);
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    found = std::move(it->second);
    g_views.erase(it);
  }
  munmap(const_cast<void*>(view), found.length);
  return TRUE;
}

}  // namespace plat
