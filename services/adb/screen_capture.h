// The phone's screen as a picture: the framebuffer service of the adb server (at the address
// the adb runner uses), its header checked, its pixels turned into an upright PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/win_types.h"

// The capture: the twelve words of the version-1 header, and the pixels (rows top to bottom).
struct FramebufferInfo {
  std::uint32_t bpp = 0;
  std::uint32_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t red_offset = 0;
  std::uint32_t red_length = 0;
  std::uint32_t blue_offset = 0;
  std::uint32_t blue_length = 0;
  std::uint32_t green_offset = 0;
  std::uint32_t green_length = 0;
  std::uint32_t alpha_offset = 0;
  std::uint32_t alpha_length = 0;
  std::unique_ptr<plat::BYTE[]> pixels;
};

// Sides above this are refused before any pixel is read.
constexpr std::uint32_t kFramebufferMaxSide = 8192;
// How long each read of the exchange may wait, and the whole capture.
constexpr plat::DWORD kFramebufferReceiveMs = 10000;
constexpr plat::DWORD kFramebufferTotalMs = 30000;
// The picture's file name in the data folder's "skin/".
inline constexpr wchar_t kScreenshotFile[] = L"Quil_screenshot.png";

// Asks the adb server for the framebuffer of the phone with this serial ("NULL" or empty:
// the only phone). S_OK, E_OUTOFMEMORY or E_FAIL (no server, a refusal, a header that is not
// version 1, 2 or 16 or that disagrees with itself, a stalled or short pixel stream, a capture
// that takes longer than total_ms however its bytes come).
plat::HRESULT CaptureFramebuffer(const std::wstring& serial, FramebufferInfo* info,
                                 plat::DWORD receive_ms = kFramebufferReceiveMs,
                                 plat::DWORD total_ms = kFramebufferTotalMs);

// Writes the capture as an RGB PNG: RGB565 (16 bits, blue at 0), BGRA (32 bits, blue at 0)
// or RGBA (32 bits, blue at 16). 1 on success, 0 for another layout or a failed write.
int SaveFramebufferAsPng(const FramebufferInfo& info, const std::wstring& path);

// Capture and save to the data folder's "skin/Quil_screenshot.png": S_OK with the picture's
// size and its path (UTF-8), else E_FAIL. The pixels are encoded piece by piece as they arrive,
// and the whole frame is never held.
plat::HRESULT SaveScreenshot(const std::wstring& serial, int* width, int* height, std::string* path,
                             plat::DWORD receive_ms = kFramebufferReceiveMs,
                             plat::DWORD total_ms = kFramebufferTotalMs);
