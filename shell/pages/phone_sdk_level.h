// The Android SDK level of the connected phone, process-wide: the home page writes it when the
// device-properties answer arrives, the download-task window reads it. 0 while unknown.
#pragma once

int GetPhoneSdkLevel();
void SetPhoneSdkLevel(int level);
