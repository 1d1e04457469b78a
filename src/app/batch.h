// Many pictures in one run: kpx --batch OPTION... -- PICTURE...
//
// Each picture is converted exactly as `kpx PICTURE OPTION...` converts it,
// by a run of its own (its own per-run object, nothing shared with another
// run but the file system), several at once in threads of this process.
// What each run prints is held until every picture before it has been
// printed, so standard output and standard error read picture by picture in
// the order given, whatever order the runs end in. A picture that fails
// does not stop the others.
//
// Before any run starts, the pictures' output names are worked out: a
// picture whose files would have the names of an earlier picture's
// (rose.png and rose.jpg both give ROSE.2FC) is refused, naming the earlier
// one, and converts nothing.
//
// With --disk=IMAGE the runs hand their files for the image to the batch
// instead of writing it: once every run is done, the image is checked and
// opened (or made) once, each picture's files go on in the order given, all
// or none (a picture whose files do not fit is refused by name and fails;
// its files beside it stay, as its single run leaves them), and the image
// is written once. What went on it is told then, picture by picture, before
// the counting line; a refused image is told once and fails every picture.
#pragma once

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/output_sink.h"

namespace kpx {

struct BatchEnvironment {
  // Shared by every run: it must take calls from several threads at once,
  // as the real one does.
  FileSystem& files;
  OutputSink& out;
  OutputSink& err;
  // Where --files-from=- reads the names.
  File& standardInput;
  // Standard error is a terminal: it shows the progress line.
  bool progressLine = false;
  // Workers when --jobs is not given.
  int cores = 1;
};

// The arguments ask for a batch: "--batch" comes first.
bool IsBatch(const std::vector<std::string>& args);

// Runs the batch of these arguments (the program name first, then
// "--batch") and returns the exit status: 0 when every picture was
// converted, 1 when any failed or the list of names could not be read, 2
// when the arguments give no pictures or a batch option a bad value. The
// last line on standard error counts the pictures converted and failed.
int RunBatch(const std::vector<std::string>& args, BatchEnvironment& env);

// The cores this process may run on.
int AvailableCores();

}  // namespace kpx
