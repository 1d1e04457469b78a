/*
 * Fills a bitmap with black rows, then overwrites them from the end of the file backwards, as the
 * top row is stored last. Create comes first and Finish last. An open file_ marks the preview as
 * active, so after a failure later calls return at once.
 */
#include "convert/conversion_preview.h"

#include <array>

#include "input/bmp_file.h"

namespace kpx {

void ConversionPreview::Create(uint16_t width, uint16_t height) {
  RunState& state = run_.state;
  if (!state.preview) return;
  const std::string& name = run_.names.preview;
  file_ = run_.files.Open(name, OpenMode::kReadWriteBinary);
  if (file_ == nullptr) {
    run_.out.Print("Error opening %s for writing!\n", name.c_str());
    state.preview = false;
    return;
  }
  rowLength_ = WriteBmpHeader24(*file_, width, height);
  // The upper bound keeps the fill below from reading past kBlack.
  if (rowLength_ == 0 || rowLength_ > kPreviewRowBytes) {
    file_->Close();
    file_.reset();
    rowLength_ = 0;
    run_.files.Remove(name);
    run_.out.Print("Error writing header to %s!\n", name.c_str());
    state.preview = false;
    return;
  }
  static constexpr std::array<uint8_t, kPreviewRowBytes> kBlack{};
  for (int row = 0; row < height; ++row) {
    if (!WriteExactly(*file_, kBlack.data(), rowLength_)) {
      Fail();
      return;
    }
  }
  // With height 3 and 12-byte rows, writes start 24 bytes past the header, then 12, then 0.
  position_ = kBmpHeaderSize + int64_t{height - 1} * rowLength_;
}

void ConversionPreview::WriteRow(const uint8_t* bytes) {
  if (file_ == nullptr) return;
  // One row more than Create's height puts position_ before the pixel data, which fails the
  // preview.
  if (position_ < kBmpHeaderSize || !file_->Seek(static_cast<uint64_t>(position_)) ||
      !WriteExactly(*file_, bytes, rowLength_)) {
    Fail();
    return;
  }
  position_ -= rowLength_;
}

void ConversionPreview::Finish() {
  if (file_ == nullptr) return;
  // Both results are taken before testing, so a failed flush still closes the file.
  const bool flushed = file_->Flush();
  const bool closed = file_->Close();
  file_.reset();
  if (!flushed || !closed) {
    run_.files.Remove(run_.names.preview);
    run_.out.Print("Error Writing %s!\n", run_.names.preview.c_str());
    run_.state.preview = false;
    return;
  }
  if (run_.settings.messages)
    run_.out.Print("Preview file %s created!\n", run_.names.preview.c_str());
}

void ConversionPreview::Fail() {
  file_->Close();
  file_.reset();
  rowLength_ = 0;
  run_.files.Remove(run_.names.preview);
  run_.out.Print("Error Writing %s!\n", run_.names.preview.c_str());
  run_.state.preview = false;
}

}  // namespace kpx
