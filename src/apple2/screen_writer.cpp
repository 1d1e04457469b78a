/*
 * Chooses one stored form for a finished screen and writes it. The settings are tested in a fixed
 * order, layout, lo-res, hi-res and then the pair, so an earlier choice overrides a later one and
 * the single 16 KB file is what remains. Apart from lo-res, the paths share one routine that
 * stores a file and reports its failure, and they announce success only once all their data are
 * stored.
 */
#include "apple2/screen_writer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "apple2/hires_encoder.h"
#include "apple2/lores_writer.h"

namespace kpx {

namespace {

// Creates a file and writes all of `data` into it. On failure prints the
// writer's message and leaves no file of that name behind (except when it
// could not even be created).
int StoreFile(ScreenOutput& output, const std::string& name, const uint8_t* data, size_t size) {
  const bool messages = output.settings.messages;
  std::unique_ptr<File> file = output.files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    if (messages) output.out.Print("Error Opening %s for writing!\n", name.c_str());
    return -1;
  }
  if (!WriteFlushClose(*file, data, size)) {
    // The file is already closed here, even after a failed write, so it can be deleted by name.
    output.files.Remove(name);
    if (messages) output.out.Print("Error Writing %s!\n", name.c_str());
    return -1;
  }
  return 0;
}

void Created(ScreenOutput& output, const std::string& name) {
  if (output.settings.messages) output.out.Print("%s created!\n", name.c_str());
}

int WriteHiresFile(ScreenOutput& output) {
  const RunSettings& settings = output.settings;
  const uint8_t* data = output.screen.data();  // monochrome: the dots plotted there
  if (!settings.outputMono) {
    // With hiresPageMade set, the page in `hires` is written as it stands.
    if (!output.state.hiresPageMade) EncodeHiresPage(output.screen, output.hires, settings);
    data = output.hires.data();
  }
  const std::string& name = output.names.hiresFile;
  if (StoreFile(output, name, data, kHiresPageSize) != 0) return -1;
  Created(output, name);
  return 0;
}

int WritePair(ScreenOutput& output) {
  const std::string& aux = output.names.auxFile;
  const std::string& bin = output.names.binFile;
  if (StoreFile(output, aux, output.screen.data(), kBankSize) != 0) return -1;
  if (StoreFile(output, bin, output.screen.data() + kBankSize, kBankSize) != 0) {
    // StoreFile has dealt with the BIN file itself; the complete AUX file is what is left to
    // delete.
    output.files.Remove(aux);
    return -1;
  }
  // Announced after both are stored, so a failed pair never reports its AUX file as created.
  Created(output, aux);
  Created(output, bin);
  return 0;
}

}  // namespace

int WriteScreenFile(ScreenOutput& output) {
  const RunSettings& settings = output.settings;
  if (settings.outputLayout != 1) return 0;
  if (settings.outputLores) return WriteLoresFiles(output);
  if (output.state.outputHires) return WriteHiresFile(output);
  if (settings.auxBinPair) return WritePair(output);
  const std::string& name = output.names.screenFile;
  if (StoreFile(output, name, output.screen.data(), kScreenImageSize) != 0) return -1;
  Created(output, name);
  return 0;
}

}  // namespace kpx
