#include "app/png_file.h"

#include <memory>

namespace kpx {
namespace {

bool Store(FileSystem& files, OutputSink& out, const std::string& name,
           const std::vector<uint8_t>& png, bool messages) {
  if (png.empty()) {
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  std::unique_ptr<File> file = files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    out.Print("Error Opening %s for writing!\n", name.c_str());
    return false;
  }
  const bool written = WriteExactly(*file, png.data(), png.size());
  const bool flushed = written && file->Flush();
  const bool closed = file->Close();
  if (!(written && flushed && closed)) {
    files.Remove(name);
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  if (messages) out.Print("%s created!\n", name.c_str());
  return true;
}

}  // namespace

bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const IndexedPicture& picture, bool messages) {
  return Store(files, out, name, EncodeIndexedPng(picture), messages);
}

bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const RgbPicture& picture, bool messages) {
  return Store(files, out, name, EncodePng(picture), messages);
}

}  // namespace kpx
