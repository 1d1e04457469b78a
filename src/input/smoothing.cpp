/*
 * Smooths a 24-bit picture row by row into a work file, which then replaces the input in the
 * pipeline. SmoothPicture keeps two rows of state, the one being filtered and the reference above
 * it, and SmoothRow filters in place.
 */
#include "input/smoothing.h"

#include <cstring>
#include <vector>

#include "input/work_file.h"

namespace kpx {

void SmoothRow(uint8_t* working, const uint8_t* reference, uint32_t rowLength) {
  for (uint32_t i = 0; i < rowLength; ++i) {
    // At the first pixel the byte stands in for its own left neighbours.
    const uint32_t left = i >= 3 ? i - 3 : i;
    // The weights add up to 8, so the largest result is (8 x 255 + 7) / 8 = 255 and fits the byte.
    const unsigned sum = 4u * working[i] + 2u * working[left] + reference[left] + reference[i];
    working[i] = static_cast<uint8_t>((sum + 7) / 8);
  }
}

std::unique_ptr<File> SmoothPicture(StageContext& context, std::unique_ptr<File> input,
                                    uint32_t rowLength) {
  if (!input) return nullptr;
  if (!CheckInputComplete(context, *input)) return nullptr;
  const uint16_t width = context.header.width;
  const uint16_t height = context.header.height;

  WorkFileWriter output(context, context.names.smoothed);
  if (!output.Create()) return input;
  if (!output.WriteHeader(width, height, rowLength)) return input;

  const bool strong = context.settings.smoothing == 4;
  // Three rows of one picture row each, reserved once for the whole picture.
  std::vector<uint8_t> rows(size_t{3} * rowLength, 0);
  uint8_t* current = rows.data();
  uint8_t* working = current + rowLength;
  uint8_t* reference = working + rowLength;
  // The completeness check may have moved the file position.
  input->Seek(context.header.pixelOffset);
  for (uint32_t y = 0; y < height; ++y) {
    input->Read(current, rowLength);
    std::memcpy(working, current, rowLength);
    if (y == 0) std::memcpy(reference, current, rowLength);
    SmoothRow(working, reference, rowLength);
    // This must follow SmoothRow, which still needs the previous row's reference.
    std::memcpy(reference, strong ? working : current, rowLength);
    if (!output.WriteRow(working, rowLength)) return nullptr;
  }
  input.reset();
  return output.ReadBack();
}

}  // namespace kpx
