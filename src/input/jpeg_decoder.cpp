#include "input/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>
// The library's header needs the C types declared first.
#include <jpeglib.h>

namespace kpx {
namespace {

// The library reports errors by a long jump back into Decode; everything
// that must outlive the jump lives in this record, outside that frame.
struct Session {
  jpeg_error_mgr errors;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void OnError(j_common_ptr info) {
  Session* session = reinterpret_cast<Session*>(info->err);
  (*info->err->format_message)(info, session->message);
  std::longjmp(session->jump, 1);
}

// Warnings (level -1) are errors here; trace messages are dropped.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) OnError(info);
}

uint8_t Scale(unsigned a, unsigned b) {
  return static_cast<uint8_t>((a * b + 127) / 255);
}

struct Job {
  std::span<const uint8_t> bytes;
  const JpegReduction* reduction;
  DecodedPicture* result;
  std::vector<uint8_t> row;  // one CMYK row
};

// Runs the library; false with the session's message on any error or
// warning, or with `tooLarge` set.
bool Decode(jpeg_decompress_struct& info, Session& session, Job& job, bool& tooLarge) {
  if (setjmp(session.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, job.bytes.data(), static_cast<unsigned long>(job.bytes.size()));
  jpeg_read_header(&info, TRUE);
  DecodedPicture& result = *job.result;
  result.width = info.image_width;
  result.height = info.image_height;
  if (!WithinPictureLimits(info.image_width, info.image_height)) {
    tooLarge = true;
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const int denominator =
      *job.reduction ? (*job.reduction)(info.image_width, info.image_height) : 1;
  info.scale_num = 1;
  info.scale_denom = denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1;
  jpeg_start_decompress(&info);
  RgbPicture& picture = result.picture;
  picture.width = info.output_width;
  picture.height = info.output_height;
  picture.pixels.resize(uint64_t{picture.width} * picture.height * 3);
  if (cmyk) job.row.resize(uint64_t{picture.width} * 4);
  // Files with an Adobe marker store CMYK inverted, as nearly all do.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    uint8_t* out = picture.pixels.data() + uint64_t{info.output_scanline} * picture.width * 3;
    JSAMPROW target = cmyk ? job.row.data() : out;
    jpeg_read_scanlines(&info, &target, 1);
    if (!cmyk) continue;
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = job.row.data() + 4 * x;
      const unsigned k = inverted ? p[3] : 255u - p[3];
      for (int c = 0; c < 3; ++c) out[3 * x + c] = Scale(inverted ? p[c] : 255u - p[c], k);
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

DecodedPicture DecodeJpeg(std::span<const uint8_t> bytes, const JpegReduction& reduction) {
  DecodedPicture result;
  if (!IsJpeg(bytes)) return CorruptPicture("not a JPEG");
  jpeg_decompress_struct info{};
  Session session;
  info.err = jpeg_std_error(&session.errors);
  session.errors.error_exit = OnError;
  session.errors.emit_message = OnMessage;
  Job job{bytes, &reduction, &result, {}};
  bool tooLarge = false;
  const bool ok = Decode(info, session, job, tooLarge);
  jpeg_destroy_decompress(&info);
  if (tooLarge) return TooLargePicture(result.width, result.height);
  if (!ok) {
    result.picture = {};
    result.status = DecodedPicture::Status::kCorrupt;
    result.reason = session.message;
    return result;
  }
  result.status = DecodedPicture::Status::kOk;
  return result;
}

}  // namespace kpx
