// Custom kernels from a small text file: a divisor line and three lines of
// eleven comma-separated weights (current row, next row, row after next).
// Lines that do not begin with a digit are comments. Any fault makes the file
// invalid silently, so that option D can read its text as a kind instead.
#pragma once

#include <string>

#include "convert/dither_engine.h"
#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/run_settings.h"

namespace kpx {

// The largest divisor or weight a dither file may hold.
constexpr int32_t kMaxKernelNumber = 32767;

// Reads the kernel file `name` into `kernel` (all weights cleared first).
// On success prints "Imported Dither from %s\n" when messages are on and
// returns 0 (the caller then selects kind 10); otherwise returns -1 with
// nothing printed.
int ReadDitherFile(FileSystem& files, OutputSink& out, const RunSettings& settings,
                   const std::string& name, CustomKernel& kernel);

// Stores the fields of one weight row (row 0-2) into `kernel`. Returns -1
// unless the text has exactly eleven comma-separated fields, or when a
// stored weight is above kMaxKernelNumber; fields stored before a rejection
// stay.
int ParseKernelRow(const char* text, int row, CustomKernel& kernel);

}  // namespace kpx
