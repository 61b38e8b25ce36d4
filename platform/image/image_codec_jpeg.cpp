// libjpeg reports errors through a longjmp out of the library; the state that must survive
// it lives in structures reached through pointers set before setjmp.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/image/image_codecs.h"

// After the platform headers: jpeglib.h defines TRUE and FALSE as macros.
#include <jpeglib.h>

namespace plat::image_codecs {
namespace {

// base must stay the first member: the library passes back a pointer to it, and OnError casts that
// pointer to the whole ErrorManager to reach jump.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Must not return, as the library does not expect to continue after error_exit. Control resumes at
// the setjmp in RunDecode or RunEncode, with a value of 1.
[[noreturn]] void OnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Silences warnings, which would otherwise go to stderr. They do not stop a decode; error_exit
// does.
void OnMessage(j_common_ptr) {}

void InitErrors(ErrorManager* errors) {
  // Fills in the library's defaults first, so the two handlers set next are not overwritten; the
  // default error_exit would end the process.
  jpeg_std_error(&errors->base);
  errors->base.error_exit = OnError;
  errors->base.output_message = OnMessage;
}

struct DecodeState {
  jpeg_decompress_struct info;
  ErrorManager errors;
  Decoded result;
};

struct EncodeState {
  jpeg_compress_struct info;
  ErrorManager errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool RunDecode(DecodeState* state, const BYTE* data, std::size_t size, std::size_t max_pixels) {
  jpeg_decompress_struct* info = &state->info;
  info->err = &state->errors.base;
  // Set before jpeg_create_decompress because that call can already fail. The jump skips
  // destructors in the frames it leaves, so the pixels live in state, which DecodeJpeg owns, and
  // no local here needs one.
  if (setjmp(state->errors.jump)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  // Sizes are checked before the decoder sets up its buffers (a progressive picture keeps all
  // of its coefficients).
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
      std::size_t{info->image_width} * info->image_height > std::min(max_pixels, kMaxPixels)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  // Has to come after jpeg_read_header, which chooses a default, and before jpeg_start_decompress,
  // which fixes the conversion. JPEG has no alpha, so that byte is filled with 255.
  info->out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(info);
  const std::size_t width = info->output_width;
  const std::size_t height = info->output_height;
  if (width == 0 || height == 0 || width * height > std::min(max_pixels, kMaxPixels)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  state->result.width = info->output_width;
  state->result.height = info->output_height;
  state->result.rgba.resize(width * height * 4);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = state->result.rgba.data() + std::size_t{info->output_scanline} * width * 4;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

bool RunEncode(EncodeState* state, const BYTE* rgba, UINT width, UINT height, int quality) {
  jpeg_compress_struct* info = &state->info;
  info->err = &state->errors.base;
  if (setjmp(state->errors.jump)) {
    jpeg_destroy_compress(info);
    return false;
  }
  jpeg_create_compress(info);
  jpeg_mem_dest(info, &state->buffer, &state->size);
  info->image_width = width;
  info->image_height = height;
  info->input_components = 4;
  info->in_color_space = JCS_EXT_RGBA;
  // Derives its settings from in_color_space, so that is set before; it also resets the quality
  // tables, so jpeg_set_quality follows.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    auto row = const_cast<JSAMPROW>(rgba + std::size_t{info->next_scanline} * width * 4);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

}  // namespace

bool DecodeJpeg(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels) {
  auto state = std::make_unique<DecodeState>();
  InitErrors(&state->errors);
  if (!RunDecode(state.get(), data, size, max_pixels)) return false;
  *out = std::move(state->result);
  return true;
}

bool EncodeJpeg(const BYTE* rgba, UINT width, UINT height, int quality, std::vector<BYTE>* out) {
  auto state = std::make_unique<EncodeState>();
  InitErrors(&state->errors);
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  const bool ok = RunEncode(state.get(), rgba, width, height, quality);
  if (ok) out->assign(state->buffer, state->buffer + state->size);
  // With buffer null at the start the library allocates it with malloc, hence free, after the
  // bytes are copied.
  std::free(state->buffer);
  return ok;
}

}  // namespace plat::image_codecs
