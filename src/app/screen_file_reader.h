// Reads an existing screen file, or the pair of files that make one screen,
// for the renderer: the bytes, and the kind they are taken for.
//
// Without a kind the file's bytes and name decide: a double hi-res sprite
// (".DHR", ".DHM") by its first bytes, whatever its name; a hi-res sprite
// by its name (".RAG", ".TOP", ".BOT") and a header that fits its size.
// Otherwise the size: 16,384 bytes are a double hi-res screen (monochrome
// with the extension "2FM" or "A2FM"); 8,192 bytes are a hi-res page, or
// half of a double hi-res pair when the name ends in "AUX" or "BIN" and the
// other half lies beside it; 962 and 802 bytes a compact lo-res file, 1,922
// and 1,602 a compact double lo-res one; 1,016 bytes a lo-res page, or half
// of a double lo-res pair ("DL1", "DL2"). A kind given says what the file
// is: dhgr and dhgr-mono take a single 16,384-byte file or one half of a
// pair, dlores-page one half of a pair. A hi-res page or half of 8,184 or
// 8,188 bytes, as disk tools store one, is read as 8,192 with the missing
// tail zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "render/screen_kind.h"

namespace kpx {

struct ScreenFile {
  ScreenKind kind = ScreenKind::kDoubleHires;
  std::vector<uint8_t> bytes;  // a pair's auxiliary half first
};

struct ScreenFileResult {
  enum class Status {
    kOk,
    kMissing,        // cannot be opened, or its pair's other half cannot (a directory too)
    kEmpty,          // nothing could be read
    kNotScreenFile,  // no kind has this size, or the bytes are not of the kind given
  };
  Status status = Status::kMissing;
  ScreenFile screen;    // when kOk
  std::string missing;  // for kMissing: the name that could not be opened
  uint64_t size = 0;    // the bytes the file held (at most one more than the largest)
};

// Reads `name` as a file of `kind`, or of the kind its size and name give.
ScreenFileResult ReadScreenFile(FileSystem& files, const std::string& name,
                                std::optional<ScreenKind> kind);

// The name of the other half of a pair: "AUX" <-> "BIN", "DL1" <-> "DL2",
// in the case of the extension given; empty for any other name.
std::string PairPartnerName(const std::string& name);

}  // namespace kpx
