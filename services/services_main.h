// The entry of the services program: single instance, the managers in their start-up order,
// the hidden worker window and its message loop, then the teardown in its fixed order.
#pragma once

// The services program's single-instance mutex.
inline constexpr wchar_t kServicesMutexName[] =
    L"Global/QUILUSBDaemon-A8843640-B0BF-4171-AA2B-AB1056ECB462";

// -1 when another instance runs, else the exit code of the loop's final WM_QUIT.
int ServicesWinMain();
