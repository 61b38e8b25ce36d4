/*
 * Deletes and copies single files and reports failures as last-error codes, which ErrorOf derives
 * from the system's errors.
 */
#include "platform/file_ops.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/code_page.h"
#include "platform/thread.h"

namespace plat {
namespace {

// Comparing with std::errc works for codes of the generic and the system category alike. Errors
// without a counterpart here become ERROR_INVALID_PARAMETER.
LONG ErrorOf(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return ERROR_FILE_NOT_FOUND;
  if (error == std::errc::file_exists) return ERROR_FILE_EXISTS;
  if (error == std::errc::permission_denied) return ERROR_ACCESS_DENIED;
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

BOOL DeleteFile(std::wstring_view path) {
  const std::string name = WideToUtf8(path);
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is deleted as a link. A missing
  // path is no folder either and goes on to unlink, which reports it.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(name, error))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(name.c_str()) != 0) {
    SetLastError(ErrorOf(std::error_code(errno, std::generic_category())));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFile(std::wstring_view source, std::wstring_view target, BOOL fail_if_exists) {
  std::error_code error;
  const auto options = fail_if_exists ? std::filesystem::copy_options::none
                                      : std::filesystem::copy_options::overwrite_existing;
  if (!std::filesystem::copy_file(WideToUtf8(source), WideToUtf8(target), options, error) || error) {
    SetLastError(error ? ErrorOf(error) : ERROR_FILE_EXISTS);
    return FALSE;
  }
  return TRUE;
}

}  // namespace plat
