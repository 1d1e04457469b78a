// What the Apple II file writers work on: the finished screen memory of one
// conversion, the hi-res page (the hi-res encoder's result and the lo-res
// and hi-res sprite writers' work area), the run's settings, state and names, and
// the file seam and output sink everything goes through.
#pragma once

#include <cstddef>

#include "apple2/screen_image.h"
#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/run_names.h"
#include "core/run_settings.h"
#include "core/run_state.h"

namespace kpx {

struct ScreenOutput {
  FileSystem& files;
  OutputSink& out;
  const RunSettings& settings;
  const RunState& state;  // hi-res output, half scale, lo-res layout
  const RunNames& names;
  ScreenImage& screen;
  HiresPage& hires;
};

// Flushes and closes a file whose data have all been written; false when
// the data could not be stored. The file is closed either way.
inline bool FlushAndClose(File& file) {
  const bool flushed = file.Flush();
  const bool closed = file.Close();
  return flushed && closed;
}

// Writes a whole file's data and closes it; false when anything fell short
// (the file is closed either way, and the caller deletes it).
inline bool WriteFlushClose(File& file, const void* data, size_t size) {
  if (!WriteExactly(file, data, size)) {
    file.Close();
    return false;
  }
  return FlushAndClose(file);
}

}  // namespace kpx
