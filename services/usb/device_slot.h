// What the USB scan publishes in the shared device slot: the device JSON of the phone it serves,
// or "NULL". The slot always holds what the GUI was told, so a code is sent only for a slot that
// was written.
#pragma once

#include <string>

#include "foundation/records/device_record.h"

// The device JSON of the record, made to fit what the GUI reads of the slot: interfaces are
// dropped from the end of the list, then the manufacturer and product names are cut. Empty when
// even that does not fit.
std::wstring SlotDeviceJson(const DeviceRecord& record);

// Writes the text into the slot; while the GUI holds the slot's mutex it tries again for a short
// while. False when nothing was written.
bool WriteDeviceSlot(const std::wstring& text);
