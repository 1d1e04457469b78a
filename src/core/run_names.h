// Every file name of one run, built from the input argument before any file
// is touched (app/run_names_builder.h builds them).
#pragma once

#include <string>

namespace kpx {

struct RunNames {
  std::string baseName;          // the input argument without its extension, as typed
  std::string outputBase;        // its upper-case form, size number removed on request
  std::string identifierPrefix;  // C identifier prefix of the image fragment
  // The base of the files named from baseName that the run writes: baseName,
  // or its last part in the folder of --out-dir.
  std::string writtenBase;

  // From baseName, in the case typed; the files the run writes from
  // writtenBase.
  std::string input;          // "%s.bmp"
  std::string smoothed;       // "%s.dib" (work file, written only with "debug")
  std::string preview;        // "%s.pmp"
  std::string rescaled;       // "%s.smp" (work file, written only with "debug")
  std::string expanded;       // "%s.rmp" (work file, written only with "debug")
  std::string screenPreview;  // "%s.vmp"
  std::string overlayText;    // "%s.txt"

  // From outputBase, which --out-dir puts in its folder.
  std::string screenFile;      // "%s.2FC", or "%s.2FM" for monochrome without "plain"
  std::string auxFile;         // "%s.AUX"
  std::string binFile;         // "%s.BIN"
  std::string hiresFile;       // the output base itself
  std::string spriteFile;      // "%s.DHR", or "%s.RAG" for hi-res
  std::string spriteMaskFile;  // "%s.DHM"
};

}  // namespace kpx
