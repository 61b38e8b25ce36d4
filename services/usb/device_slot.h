// What the USB scan publishes in the shared device slot: the device JSON of the phone it serves,
// or "NULL". The slot always holds what the GUI was told, so a code is sent only for a slot that
// was written.
//
// The GUI reads the slot when it hears that a phone is connected, so the connected event may
// only go out while the slot names that phone. The publication lock orders the two: the scan
// holds it while it changes the slot, the device manager and tells the windows; the device flow
// holds it while it checks the slot and sends the connected event. A phone that left before its
// flow came to the event is not announced, and the next phone's slot is never written by the
// last one's late events.
#pragma once

#include <optional>
#include <string>

#include "foundation/base/sync_objects.h"
#include "foundation/records/device_record.h"

// The lock of the slot's publication (see above).
CDHCriticalSection& SlotPublicationLock();

// The device JSON of the record, made to fit what the GUI reads of the slot: interfaces are
// dropped from the end of the list, then the manufacturer and product names are cut. Empty when
// even that does not fit.
std::wstring SlotDeviceJson(const DeviceRecord& record);

// Writes the text into the slot; while the GUI holds the slot's mutex it tries again for a short
// while. False when nothing was written.
bool WriteDeviceSlot(const std::wstring& text);

// The device the slot holds; nothing when the slot holds no device or cannot be read (a reader
// holding the slot's mutex is waited for a short while).
std::optional<USBDeviceInfo> PublishedDevice();

// Whether the slot names this phone: the same vendor and product, port and serial number.
bool PublishesPhone(const USBDeviceInfo& info);
