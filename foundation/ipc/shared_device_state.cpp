/*
 * Maps one named memory block and passes a device text and a state number through it. The
 * constructor opens the block, and the call that creates it also zeroes the used part and sets the
 * state to -1. Each later access first checks that the mapping exists, then tries the named mutex
 * for its part and gives up at once if another holder has it. Text crosses as UTF-16 code units
 * and integers as little-endian bytes, so the stored form does not depend on the width of wchar_t.
 */
#include "foundation/ipc/shared_device_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kBlockName[] = L"{7511DCC8-F312-464C-9359-B062792ABC83}";
constexpr wchar_t kInitMutexName[] = L"{20EADF62-0D9D-4C4F-8A20-F6CA04160066}";
constexpr wchar_t kSlotMutexName[] = L"{195CAF2B-3383-4608-BC87-D837157CECC5}";
constexpr wchar_t kStateMutexName[] = L"{916E007B-06C9-4EEB-95D0-127BC96EFF0A}";

constexpr plat::DWORD kBlockSize = 0x100000;
constexpr std::size_t kSlotOffset = 132;
constexpr std::size_t kStateOffset = 10372;
// The offsets chain together: 132 + 5120 units * 2 bytes = 10372 for the state, and 4 more bytes
// give 10376. Changing the slot size means changing all of them in both programs.
constexpr std::size_t kInitializedBytes = 10376;

// A named mutex taken with a 0 ms wait, released and closed when it goes.
class BusyFailLock {
 public:
  BusyFailLock(const plat::SECURITY_ATTRIBUTES* security, const wchar_t* name)
      : mutex_(plat::CreateMutex(security, plat::FALSE, name)) {
    if (mutex_ == nullptr) return;
    const plat::DWORD wait = plat::WaitForSingleObject(mutex_, 0);
    // An abandoned mutex still passes to the waiter, so it counts as owned and must be released.
    // Refusing it would leave it held until the handle closes.
    owned_ = wait == plat::WAIT_OBJECT_0 || wait == plat::WAIT_ABANDONED;
  }
  ~BusyFailLock() {
    if (owned_) plat::ReleaseMutex(mutex_);
    if (mutex_ != nullptr) plat::CloseHandle(mutex_);
  }
  BusyFailLock(const BusyFailLock&) = delete;
  BusyFailLock& operator=(const BusyFailLock&) = delete;

  bool owned() const { return owned_; }

 private:
  plat::HANDLE mutex_;
  bool owned_ = false;
};

void WriteInt32LE(unsigned char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t ReadInt32LE(const unsigned char* at) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{at[i]} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

CSharedDeviceState::CSharedDeviceState() {
  mapping_ = plat::CreateFileMapping(plat::INVALID_HANDLE_VALUE, security_.Get(),
                                     plat::PAGE_READWRITE, 0, kBlockSize, kBlockName);
  if (mapping_ == nullptr) return;
  // The error code is read before mapping the view, because a later platform call may replace it.
  // It tells a newly created block from one that was opened.
  const bool existed = plat::GetLastError() == static_cast<plat::DWORD>(plat::ERROR_ALREADY_EXISTS);
  view_ = static_cast<unsigned char*>(
      plat::MapViewOfFile(mapping_, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // An existing block may already hold published data, so only its creator goes on to clear it.
  if (existed || view_ == nullptr) return;
  BusyFailLock init(security_.Get(), kInitMutexName);
  if (!init.owned()) return;
  std::memset(view_, 0, kInitializedBytes);
  WriteInt32LE(view_ + kStateOffset, -1);
}

CSharedDeviceState::~CSharedDeviceState() {
  if (view_ != nullptr) plat::UnmapViewOfFile(view_);
  if (mapping_ != nullptr) plat::CloseHandle(mapping_);
}

bool CSharedDeviceState::WriteDeviceJson(const wchar_t* text) {
  if (view_ == nullptr || text == nullptr) return false;
  const std::u16string units = plat::WideToUtf16(text);
  // Using >= leaves room for the terminator: 5119 units fit, 5120 are refused.
  if (units.size() >= static_cast<std::size_t>(kSlotUnits)) {
    TraceLog("CSharedDeviceState::WriteDeviceJson: %zu code units do not fit the slot",
             units.size());
    return false;
  }
  BusyFailLock lock(security_.Get(), kSlotMutexName);
  if (!lock.owned()) return false;
  unsigned char* slot = view_ + kSlotOffset;
  // The loop runs one step past the text to write the terminator; an empty text stores just that.
  for (std::size_t i = 0; i <= units.size(); ++i) {
    const char16_t unit = i < units.size() ? units[i] : u'\0';
    slot[2 * i] = static_cast<unsigned char>(unit & 0xFF);
    slot[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
  }
  return true;
}

bool CSharedDeviceState::ReadDeviceJson(wchar_t* buffer, int size) {
  if (view_ == nullptr || buffer == nullptr || size <= 0) return false;
  std::u16string units;
  {
    // The inner scope frees the mutex before the conversion, which keeps the time in which others
    // fail short.
    BusyFailLock lock(security_.Get(), kSlotMutexName);
    if (!lock.owned()) return false;
    const unsigned char* slot = view_ + kSlotOffset;
    // Bounded by the slot even when a writer left no terminator.
    const int limit = std::min(size - 1, kSlotUnits - 1);
    // The limit keeps one place for the terminator: size 100 reads up to 99 units, size 1 gives an
    // empty text and still succeeds.
    for (int i = 0; i < limit; ++i) {
      const char16_t unit = static_cast<char16_t>(slot[2 * i] | (slot[2 * i + 1] << 8));
      if (unit == u'\0') break;
      units.push_back(unit);
    }
  }
  // A pair cut by the buffer's end is dropped, not turned into a replacement character.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  const std::wstring text = plat::Utf16ToWide(units);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool CSharedDeviceState::ReadState(int* value) {
  if (view_ == nullptr || value == nullptr) return false;
  BusyFailLock lock(security_.Get(), kStateMutexName);
  if (!lock.owned()) return false;
  *value = ReadInt32LE(view_ + kStateOffset);
  return true;
}

CSharedDeviceState& GetSharedDeviceState() {
  static CSharedDeviceState state;
  return state;
}
