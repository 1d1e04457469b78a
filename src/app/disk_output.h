// What a conversion hands to Apple II disks: after the screen files are
// written beside the picture,
// - --pack also writes OUT.PAK, the hi-res or double hi-res screen (the
//   auxiliary half first) packed with PackBytes, a FOT ($08) file of aux type
//   $4000 or $4001;
// - --type-suffix gives the screen files beside the picture their ProDOS
//   type and aux type after "#" ("SCENE.2FC#062000");
// - --disk=IMAGE puts them (OUT.PAK in place of what it packs) onto a disk
//   image, made when missing, checked whole when there: ProDOS for .po,
//   .hdv and .2mg, DOS 3.3 for .dsk and .do; into --disk-dir's folder.
// The image is read as far as its structure and written whole as one of the
// run's outputs (its free blocks left out, so they read as zeros), so it is
// put in place with them at the end or not at all: a refusal (a damaged
// image, no room, a locked file) leaves it as it was. New files
// are dated SOURCE_DATE_EPOCH when that is set, else now.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "core/disk_hand_off.h"
#include "core/long_options.h"
#include "disk/disk_image.h"

namespace kpx {

// After a successful conversion: the steps above that the options ask for.
// Notes and refusals go to standard error; 0, or -1 on a refusal or a
// failed write. With a hand-off, the files for the image go to it instead
// (the run neither reads nor writes the image).
int WriteDiskOutputs(Conversion& run);

// An image file opened for reading through `files`, with its length found
// by reading single bytes at chosen offsets (the seam tells no sizes):
// first where the image's headers say it ends, else doubling and halving.
// No file when there is none of that name; a reason when it cannot be read
// or is longer than any image.
struct ImageFile {
  std::unique_ptr<File> file;
  uint64_t size = 0;
  std::string reason;
};
ImageFile OpenImageFile(FileSystem& files, const std::string& name, DiskFormat format);

// Opens the image as `format` through the open file; the reason it is
// refused, or empty.
std::string OpenImage(DiskImage& image, DiskFormat format, ImageFile& file);

// The image of --disk being filled: checked and opened (or to be made)
// once, given the files of one or more runs, each run's all or none, and
// written once.
class ImageUpdate {
 public:
  // Checks the image the options name and opens it; false, with the
  // refusal on `err`, when it cannot be used (then it is left as it was).
  bool Open(FileSystem& files, const LongOptions& options, OutputSink& err);
  // Stores one run's files, all or none: the reason they are refused, or
  // empty.
  std::string Add(const std::vector<DiskBoundFile>& files);
  // Writes the image whole under its name through `files`; false, with the
  // writer's message on `err`, when that fails.
  bool Write(FileSystem& files, OutputSink& err);
  // "IMAGE: /FOLDER/NAME added" for each file, as it is named on the image.
  void NoteAdded(const std::vector<DiskBoundFile>& files, OutputSink& err) const;
  // "IMAGE created!" when the image was made.
  void NoteMade(OutputSink& err) const;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string folder_;  // --disk-dir, as given
  DiskFormat format_ = DiskFormat::kProdos;
  DiskDate date_;
  bool made_ = false;
  ImageFile file_;  // read by the image until it is written
  DiskImage image_;
};

// The date new files get: SOURCE_DATE_EPOCH's when it is set (to a number
// of seconds), else the clock's; false when it is set to anything else.
bool DateOfNewFiles(DiskDate& date);

}  // namespace kpx
