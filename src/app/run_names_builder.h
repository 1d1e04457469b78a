// Every file name of a run, derived from the input argument before any file
// is touched.
#pragma once

#include <string>

#include "core/run_names.h"
#include "core/run_settings.h"

namespace kpx {

// The base name is the argument without its extension; the extension is cut
// only at a "." in the last path component (after the last "/"). The output
// base upper-cases that last component only, so the directory part stays as
// typed, and with "base" loses a trailing size number ("384", "280", "640",
// "400", "320" or "140") when the component is longer than three
// characters. Names have no length limit. With --out-dir every file the
// run writes is named in that folder by the last part of its usual name;
// the picture and its overlay text are still read beside each other.
RunNames BuildRunNames(const std::string& argument, const RunSettings& settings);

}  // namespace kpx
