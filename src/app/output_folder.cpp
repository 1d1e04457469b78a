/*
 * Makes the run's output folder; an empty name succeeds without a call to the file system.
 */
#include "app/output_folder.h"

namespace kpx {

bool MakeOutputFolder(Conversion& run) {
  const std::string& folder = run.settings.longOptions.outDir;
  if (folder.empty() || run.files.MakeDirectory(folder)) return true;
  run.err.Print("kpx: could not make the folder %s (--out-dir)\n", folder.c_str());
  return false;
}

}  // namespace kpx
