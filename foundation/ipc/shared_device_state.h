// The shared-memory block in which the services program publishes the phone it serves and the
// GUI reads it. Layout (binding for both programs):
//   0      132 bytes    reserved, zero
//   132    10240 bytes  device slot: 5120 UTF-16LE code units, the device JSON or "NULL",
//                       NUL-terminated
//   10372  4 bytes      state (signed 32-bit little-endian), -1 after initialisation
//   10376  ..1 MiB      unused
// The slot and the state are touched only under their named mutex, taken with a 0 ms wait:
// a reader and a writer that collide make one of them fail instead of blocking.
#pragma once

#include "platform/named/named_object.h"

// The security attributes the block and its mutexes are created with. Objects in the user's
// private runtime folder need no descriptor here, so the holder is always valid.
class CAutoSecurityAttributes {
 public:
  CAutoSecurityAttributes() = default;
  virtual ~CAutoSecurityAttributes() = default;
  CAutoSecurityAttributes(const CAutoSecurityAttributes&) = delete;
  CAutoSecurityAttributes& operator=(const CAutoSecurityAttributes&) = delete;

  const plat::SECURITY_ATTRIBUTES* Get() const { return &attributes_; }

 private:
  plat::SECURITY_ATTRIBUTES attributes_;
};

class CSharedDeviceState {
 public:
  static constexpr int kSlotUnits = 5120;
  // The GUI's reader holds at most this many code units with the terminator.
  static constexpr int kGuiReadUnits = 5119;

  // Creates or opens the block and maps it; the first program to create it initialises it.
  CSharedDeviceState();
  ~CSharedDeviceState();
  CSharedDeviceState(const CSharedDeviceState&) = delete;
  CSharedDeviceState& operator=(const CSharedDeviceState&) = delete;

  // Whether the block could be created or opened and mapped.
  bool IsOpen() const { return view_ != nullptr; }
  // Stores the text with its terminator in the slot. False without the block or a text, when
  // the slot's mutex is busy, or when the text does not fit the slot (nothing is written).
  bool WriteDeviceJson(const wchar_t* text);
  // Copies the slot into buffer: at most size - 1 code units and a terminator. False without
  // the block, for a size of 0 or less, or when the slot's mutex is busy.
  bool ReadDeviceJson(wchar_t* buffer, int size);
  bool ReadState(int* value);

 private:
  CAutoSecurityAttributes security_;
  plat::HANDLE mapping_ = nullptr;
  unsigned char* view_ = nullptr;
};

// The program's view of the block, built on first use (programs touch it at start).
CSharedDeviceState& GetSharedDeviceState();
