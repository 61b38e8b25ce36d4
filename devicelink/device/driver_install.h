// The driver package of a phone: CDriverInstall downloads it (its MD5 checked when the driver
// search gave one) and hands it to CInstallControl, which unpacks it into the data folder's
// temp and runs the driver installer program (DPInst's place) on the folder. A package is a
// zip of udev rules; the installer program installs the system's own rule for the phone when
// the package names the phone, and has udev apply it to the device.
#pragma once

#include <string>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "foundation/records/device_record.h"
#include "platform/base/win_types.h"

class CDriverInstall {
 public:
  CDriverInstall() = default;
  virtual ~CDriverInstall() = default;

  // Downloads the record's driver URL (up to 3 tries) and checks the MD5 the search gave;
  // the package path goes into the record. True when a valid package is there.
  bool DownloadPDADriver(DeviceRecord& record);
  // Installs the downloaded package; true when the installer program was started.
  bool InstallPackage(const DeviceRecord& record);

  // Clears the running and result flags.
  virtual void Stop();
  // Cancels the download of the driver URL when the result flag is set.
  virtual void Run();

 private:
  CDHCriticalSection lock_;
  bool running_ = false;
  bool result_ = false;
  std::wstring url_;
};

// What CInstallControl::InstallDriver needs of the device.
struct DriverInstallArgs {
  std::wstring package_path;
  std::wstring extra_params;
  std::wstring device_key;
  plat::WORD vendor_id = 0;
  plat::WORD product_id = 0;
  std::wstring manufacturer;
};

class CInstallControl : public CDHSingleton<CInstallControl> {
 public:
  // One install at a time: unpack, then run the installer program. True when it was started.
  bool InstallDriver(const DriverInstallArgs& args);
  // Unpacks the package into the data folder's "temp/<manufacturer>_<vid>_<pid>" (the
  // manufacturer name made safe for a file name); the program is the driver installer, given
  // the folder and the phone's vendor and product id.
  bool PreparePackage(const std::wstring& package_path, std::wstring* program, plat::WORD vendor_id,
                      plat::WORD product_id, const std::wstring& extra_params, const std::wstring& manufacturer);
  // Starts the program with its parameters and waits for it (bounded; Abort ends the wait
  // and the program). True when it was started.
  bool RunInstaller();
  // Ends a running and every later installer run (the program's teardown).
  void Abort();

  // The manufacturer name as one safe file-name part: letters, digits, '-' and '_' kept,
  // everything else '_'; never empty.
  static std::wstring SafeNamePart(const std::wstring& name);

 private:
  friend class CDHSingleton<CInstallControl>;
  CInstallControl();
  virtual ~CInstallControl();

  CDHCriticalSection lock_;
  std::wstring program_;
  std::wstring params_;
  bool use_params_ = false;
  plat::HANDLE abort_event_ = nullptr;
};
