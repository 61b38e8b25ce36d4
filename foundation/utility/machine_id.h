// The machine's identity: a disk serial number, a network adapter's address, and the machine
// id (PCID) built from them.
#pragma once

#include <string>

// Code GetMacAddress returns when no adapter has an address (NRC_BRIDGE: invalid adapter).
constexpr int kNrcGoodReturn = 0x00;
constexpr int kNrcNoAdapter = 0x23;

// The first fixed disk's serial number, padding blanks kept; serial is left as it is when no
// disk reports one.
void GetDiskSerial(std::string& serial);

// The first adapter's address as "%02X-%02X-%02X-%02X-%02X-%02X": kNrcGoodReturn, or
// kNrcNoAdapter with address left as it is.
int GetMacAddress(std::string& address);

// The machine id: the disk serial, else the adapter address, percent-encoded with the extra
// reserved characters "+#&%". Computed once per process; later calls give the same text.
std::string GetPCID();
