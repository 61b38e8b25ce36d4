// The Android SDK level of the connected phone: written by the home page when the phone's
// properties arrive, read by the download-task window on its own thread.
#pragma once

#include <atomic>

inline std::atomic<int> PhoneSdkLevel{0};
