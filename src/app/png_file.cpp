/*
 * Encodes an indexed or RGB picture as PNG bytes in memory, then hands them to the whole-file
 * writer, whose result becomes the caller's answer.
 */
#include "app/png_file.h"

#include "app/whole_file.h"

namespace kpx {

bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const IndexedPicture& picture, bool messages) {
  return WriteWholeFile(files, out, name, EncodeIndexedPng(picture), messages);
}

bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const RgbPicture& picture, bool messages) {
  return WriteWholeFile(files, out, name, EncodePng(picture), messages);
}

}  // namespace kpx
