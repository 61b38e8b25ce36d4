// Fields of the ADB manager's answers, as the GUI reads them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ipc/tagged_msg.h"

// The result text of an answer ("0", "-1").
inline constexpr char kResultOk[] = "0";
inline constexpr char kResultFailed[] = "-1";
// Answers whose result the GUI reads from a fixed field.
inline constexpr std::uint32_t kResultFieldLength = 10;

// Wide text in the ANSI code page.
void AddWideField(CTaggedMsgBuilder* reply, std::uint32_t tag, const std::wstring& text);
// 4 bytes big-endian.
void AddUInt32Field(CTaggedMsgBuilder* reply, std::uint32_t tag, std::uint32_t value);
// The result text in a 10-byte field padded with zero bytes.
void AddPaddedResult(CTaggedMsgBuilder* reply, const char* result);
// The field of a request as raw bytes; empty when absent.
std::string GetFieldBytes(const CTaggedMsgParser& parser, std::uint32_t tag, bool* present = nullptr);
