// Windows-shaped types and constants. The numbers are the Windows ones, so message
// codes, results and error codes keep their values across the programs and in tests.
#pragma once

#include <cstdint>

namespace plat {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using HRESULT = std::int32_t;

// Kernel objects (threads, processes, events, mutexes, mappings) share one handle space.
struct HandleTag;
using HANDLE = HandleTag*;
// Declared without a definition, just to make the pointer type distinct: the compiler rejects a
// HANDLE where an HWND is wanted, which two void pointers would let through.
struct WindowTag;
using HWND = WindowTag*;
using HINSTANCE = void*;
using HMODULE = void*;

// BOOL is an int and any nonzero value means true, so test results against FALSE; a comparison
// with TRUE misses a 2.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// Not the same as a null handle, so a check for one does not catch the other.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Waits.
constexpr DWORD INFINITE = 0xFFFFFFFF;
// A satisfied wait for any object returns this plus the object's index. With at most
// MAXIMUM_WAIT_OBJECTS handles the result is 0 to 63, clear of WAIT_ABANDONED at 128.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
// Has the same bits as INFINITE, but this one is a result and the other a timeout.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// In Windows the exit code reported for a thread or process that still runs; one that really ends
// with 259 looks the same, so wait on the handle to be sure.
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCCREATE = 0x0081;
// In Windows the last message a window gets, after WM_DESTROY and after its children are gone,
// which makes it the place to free per-window data.
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DEVICECHANGE = 0x0219;
// In Windows 0x0400 to 0x7FFF are private to a window class, and numbers from WM_APP up to 0xBFFF
// are private to an application.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_DEVICECHANGE wParam values.
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// SendMessageTimeout flags.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// PeekMessage flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// HRESULTs.
constexpr HRESULT S_OK = 0;
// A success code: SUCCEEDED is true for it, so a caller that needs the difference must compare
// with S_OK.
constexpr HRESULT S_FALSE = 1;
// The literal is too large for a signed 32-bit value; the cast keeps its bits and makes it
// negative (-2147467259), which is what FAILED tests.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
// A Win32 error wrapped in an HRESULT: the low 16 bits, 0x57, are 87, ERROR_INVALID_PARAMETER.
// E_OUTOFMEMORY and E_ACCESSDENIED wrap 14 and 5 in the same way.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Win32 error codes (GetLastError, registry results).
constexpr LONG ERROR_SUCCESS = 0;
// A second name for ERROR_SUCCESS; a switch can use only one of them.
constexpr LONG NO_ERROR = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BROKEN_PIPE = 109;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
// Shares 259 with STILL_ACTIVE, so the number alone does not tell which is meant.
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_TIMEOUT = 1460;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_CANCELLED = 1223;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_NOT_FOUND = 1168;
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LONG ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr LONG ERROR_MESSAGE_SYNC_ONLY = 1159;
constexpr LONG ERROR_NOT_ENOUGH_QUOTA = 1816;

// The system's own results.
constexpr HRESULT QUIL_E_DEVICE_OFFLINE = static_cast<HRESULT>(0x800AABB1);
constexpr HRESULT QUIL_E_AGENT_START = static_cast<HRESULT>(0x800AABBE);
constexpr HRESULT QUIL_E_DOWNLOAD_RUNNING = static_cast<HRESULT>(0x800AABC3);
constexpr HRESULT QUIL_E_CONNECTION_ABORTED = static_cast<HRESULT>(0x800AABC7);
constexpr HRESULT QUIL_E_CONNECTION_RESET = static_cast<HRESULT>(0x800AABC8);
constexpr HRESULT QUIL_E_ADB_NOT_READY = static_cast<HRESULT>(0x800AABC9);

// COM identifiers (class ids of the image encoders).
struct GUID {
  // The members add up to 16 bytes without padding (4 + 2 + 2 + 8), and equality compares them
  // all, including each byte of Data4.
  DWORD Data1 = 0;
  WORD Data2 = 0;
  WORD Data3 = 0;
  BYTE Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;

// WM_COPYDATA payload; the receiver gets its address as lParam.
struct COPYDATASTRUCT {
  ULONG_PTR dwData = 0;
  DWORD cbData = 0;
  // Points to cbData bytes that this struct does not own. In Windows the receiver may use them
  // only while it handles the message and must copy what it wants to keep.
  void* lpData = nullptr;
};

}  // namespace plat
