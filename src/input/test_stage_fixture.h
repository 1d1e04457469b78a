// What the stage tests share: a pipeline's view of one conversion in
// memory, with the picture stored as "x.bmp".
#pragma once

#include <memory>
#include <string>

#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "input/stage_context.h"
#include "testing/bmp_writer.h"

namespace kpx::testing {

struct StageFixture {
  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  RunNames names;
  BmpHeader header;
  StageContext context{files, out, settings, state, names, header};

  StageFixture() {
    names.input = "x.bmp";
    names.expanded = "x.rmp";
    names.rescaled = "x.smp";
    names.smoothed = "x.dib";
  }

  // Stores the picture, opens it and reads its headers as a pipeline does.
  std::unique_ptr<File> OpenInput(const Bytes& picture) {
    files.SetFile("x.bmp", picture);
    std::unique_ptr<File> file = files.Open("x.bmp", OpenMode::kReadBinary);
    ReadBmpHeader(*file, header);
    return file;
  }
};

// Everything from the file's current position to its end.
inline Bytes ReadRest(File& file) {
  Bytes all;
  uint8_t chunk[4096];
  for (size_t got; (got = file.Read(chunk, sizeof chunk)) > 0;) {
    all.insert(all.end(), chunk, chunk + got);
  }
  return all;
}

// Pixel (x, y) of bottom-up 24-bit pixel data, y = 0 the top row.
inline Rgb PixelAt(const Bytes& pixels, int width, int height, int x, int y) {
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const size_t at = (static_cast<size_t>(height) - 1 - y) * row + 3 * static_cast<size_t>(x);
  return Rgb{pixels.at(at + 2), pixels.at(at + 1), pixels.at(at)};
}

}  // namespace kpx::testing
