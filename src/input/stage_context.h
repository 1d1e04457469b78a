// What every preprocessing stage needs from the conversion that runs it.
//
// A stage is handed the open picture and gives back the file the pipeline
// goes on with: its own 24-bit work file (positioned after the 54 header
// bytes, with `header` re-read from it), the same file unchanged when its
// work file could not be made, or null when the conversion must stop (the
// stage has printed why).
#pragma once

#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/run_names.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "input/bmp_file.h"
#include "input/picture_entry.h"

namespace kpx {

struct StageContext {
  FileSystem& files;
  OutputSink& out;
  const RunSettings& settings;
  RunState& state;  // the classic-size rescaling may switch `halfScale` off
  const RunNames& names;
  // The header record of the picture being converted; a stage that hands
  // back its work file re-reads this from it.
  BmpHeader& header;

  // Set by the monochrome pipeline: only it may hand 1-bit pictures to the
  // indexed expansion.
  bool monochromePipeline = false;
  // True once the file being handed on is known to hold every byte that will
  // be read from it: it was checked by CheckInputComplete, or it is one of
  // the program's own work files. The first stage that reads pixel rows of
  // the user's picture checks it when this is still false.
  bool inputChecked = false;
  // Set when the indexed expansion wrote its copy.
  bool wroteExpandedCopy = false;
  // Where a stage that refuses the picture records why; may be null.
  PictureNote* note = nullptr;
};

// Runs PictureIsComplete on the file handed on unless `inputChecked` is
// already set. A picture that is cut short gives "Error Reading %s!\n" with
// the input name (whatever `messages` says) and false; otherwise it sets
// `inputChecked` and returns true. The file position is left anywhere.
bool CheckInputComplete(StageContext& context, File& file);

}  // namespace kpx
