// The per-run object: all state of one conversion. The program's entry owns
// one and passes it down; a test or benchmark can run any number of them.
// Everything the run writes goes through its output set, which puts the
// files in place only when the run sequence commits them.
#pragma once

#include "apple2/screen_image.h"
#include "convert/dither_engine.h"
#include "core/disk_hand_off.h"
#include "core/file_system.h"
#include "core/output_set.h"
#include "core/output_sink.h"
#include "core/run_names.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "input/mask_file.h"
#include "input/picture_entry.h"
#include "palette/colour_match.h"
#include "palette/palette_state.h"

namespace kpx {

struct Conversion {
  // Notes on standard error are dropped.
  Conversion(FileSystem& fileSystem, OutputSink& output)
      : Conversion(fileSystem, output, droppedNotes_) {}
  Conversion(FileSystem& fileSystem, OutputSink& output, OutputSink& errors)
      : outputs(fileSystem), files(outputs), out(output), err(errors) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Goes last: the files it handed out are closed by then.
  OutputSet outputs;
  FileSystem& files;
  OutputSink& out;       // standard output: the messages, usage and C fragment
  OutputSink& err;       // standard error: the program's own notes
  RunSettings settings;  // written only while parsing and settling
  RunState state;        // started by the pipeline from `settings`
  RunNames names;
  PaletteState palettes;
  ColourMatcher matcher;  // learns as the run matches
  ScreenBuffers screens;
  MaskState mask;
  DitherState dither;
  // What the pipeline's entry learnt of the picture, for a refusal's reason.
  PictureNote picture;
  // With --disk: takes the files for the image in place of the run writing
  // it (a batch's one image). None: the run adds them to the image itself.
  DiskHandOff* diskHandOff = nullptr;

 private:
  DiscardOutput droppedNotes_;
};

}  // namespace kpx
