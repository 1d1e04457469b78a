/*
 * Turns the first frame of a GIF held in memory into RGB rows. The library pulls its input through
 * a callback that walks the byte span, and records are read in file order up to the first image,
 * picking up a transparent index on the way. Sizes are settled before the pixel buffer is
 * reserved, then the colour table is prepared and the frame's rows are placed one at a time. A
 * failure on the way returns a result without pixels, and the library's handle is closed by its
 * owner.
 */
#include "input/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace kpx {
namespace {

// The library hands this back through UserData on each read. The position never passes the end of
// the bytes, so the subtraction in ReadBytes cannot wrap around.
struct Reader {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

// Near the end it gives fewer bytes than asked for, which the library takes as a failed read; that
// is how a file cut short comes to light.
int ReadBytes(GifFileType* gif, GifByteType* buffer, int length) {
  Reader& reader = *static_cast<Reader*>(gif->UserData);
  const size_t count =
      std::min<size_t>(static_cast<size_t>(length), reader.bytes.size() - reader.position);
  std::memcpy(buffer, reader.bytes.data() + reader.position, count);
  reader.position += count;
  return static_cast<int>(count);
}

struct CloseGif {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, CloseGif>;

// The library's own words for what went wrong.
DecodedPicture Corrupt(const GifFileType* gif, int error = 0) {
  // When opening fails there is no handle to ask, so the code from the open call is used. The
  // library returns null for a code it has no words for.
  const char* text = GifErrorString(gif != nullptr ? gif->Error : error);
  return CorruptPicture(text != nullptr ? text : "unreadable data");
}

// Skips an extension's blocks; keeps a graphic control block's transparent
// colour (-1 for none).
bool ReadExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control;
    // The first byte of a block is its length and the data follows it. A control block without
    // transparency yields -1, so it also clears an index set by an earlier one.
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
  }
  // The remaining blocks must be read through to the null that ends them, or the next record type
  // would be read from the middle of the extension.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

bool IsGif(std::span<const uint8_t> bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 &&
         (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

DecodedPicture DecodeGif(std::span<const uint8_t> bytes, Rgb background) {
  if (!IsGif(bytes)) return CorruptPicture("not a GIF");
  // Declared before the handle, so it outlives it: the library keeps this address for its reads.
  Reader reader{bytes};
  int error = 0;
  GifFile gif(DGifOpen(&reader, ReadBytes, &error));
  if (!gif) return Corrupt(nullptr, error);
  const uint32_t screenWidth = static_cast<uint32_t>(gif->SWidth);
  const uint32_t screenHeight = static_cast<uint32_t>(gif->SHeight);
  // A zero side passes here because the frame may still widen the picture; the full check follows
  // once the frame's size is known.
  if (screenWidth > kMaxPictureSide || screenHeight > kMaxPictureSide ||
      uint64_t{screenWidth} * screenHeight > kMaxPicturePixels) {
    return TooLargePicture(screenWidth, screenHeight);
  }

  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return Corrupt(gif.get());
    if (record == TERMINATE_RECORD_TYPE) return CorruptPicture("the GIF holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), transparent)) return Corrupt(gif.get());
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    return Corrupt(gif.get());
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Corrupt(gif.get());
  const GifImageDesc& frame = gif->Image;
  // These fields are 16 bits wide in the file, so a sum such as left + frameWidth is at most
  // 131070 and cannot overflow.
  const uint32_t left = static_cast<uint32_t>(frame.Left);
  const uint32_t top = static_cast<uint32_t>(frame.Top);
  const uint32_t frameWidth = static_cast<uint32_t>(frame.Width);
  const uint32_t frameHeight = static_cast<uint32_t>(frame.Height);
  // A frame that reaches past the screen widens the picture to hold it.
  const uint32_t width = std::max(screenWidth, left + frameWidth);
  const uint32_t height = std::max(screenHeight, top + frameHeight);
  if (!WithinPictureLimits(width, height)) return TooLargePicture(width, height);
  // A frame's own colour table takes the place of the screen's.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || frameWidth == 0 || frameHeight == 0) {
    return CorruptPicture("the frame has no colours or no pixels");
  }

  // Has an entry for any value a pixel byte can take, so an index beyond the file's table gives
  // black instead of reading out of bounds.
  std::array<Rgb, 256> colours{};
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    colours[i] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
  }
  // Putting the background into the table spares the pixel loop a test for transparency.
  if (transparent >= 0 && transparent < 256) colours[transparent] = background;

  // The status stays kCorrupt until the last row is in place.
  DecodedPicture result;
  result.width = width;
  result.height = height;
  RgbPicture& picture = result.picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(uint64_t{width} * height * 3);
  // What the frame leaves uncovered shows the background.
  const bool covered = left == 0 && top == 0 && frameWidth == width && frameHeight == height;
  for (uint64_t i = 0; !covered && i < uint64_t{width} * height; ++i) {
    picture.pixels[3 * i] = background.red;
    picture.pixels[3 * i + 1] = background.green;
    picture.pixels[3 * i + 2] = background.blue;
  }
  std::vector<GifPixelType> line(frameWidth);
  // Interlaced frames come in four passes: every 8th row from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  constexpr uint32_t kStart[] = {0, 4, 2, 1};
  constexpr uint32_t kStep[] = {8, 8, 4, 2};
  // The library delivers lines in stored order, so the passes put them back. In a frame of 11 rows
  // they fill 0, 8; then 4; then 2, 6, 10; then 1, 3, 5, 7, 9. In a very low frame a pass may have
  // no rows.
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t start = frame.Interlace ? kStart[pass] : 0;
    const uint32_t step = frame.Interlace ? kStep[pass] : 1;
    for (uint32_t y = start; y < frameHeight; y += step) {
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(frameWidth)) == GIF_ERROR) {
        return Corrupt(gif.get());
      }
      uint8_t* out = picture.pixels.data() + ((uint64_t{top} + y) * width + left) * 3;
      for (uint32_t x = 0; x < frameWidth; ++x, out += 3) {
        const Rgb c = colours[line[x]];
        out[0] = c.red;
        out[1] = c.green;
        out[2] = c.blue;
      }
    }
  }
  result.status = DecodedPicture::Status::kOk;
  return result;
}

}  // namespace kpx
