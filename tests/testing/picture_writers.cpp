/*
 * Encodes small pictures in memory from a layout and a function that gives the index or colour at
 * each x and y. GIF and JPEG go through their libraries' stateful encoders, so the calls keep a
 * strict order: settings, header, rows, then the closing call that completes the bytes. PNG takes
 * another path, where the pixels are first gathered into a packed RGB picture and then encoded
 * whole.
 */
#include "testing/picture_writers.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
// The JPEG library's header needs the C types declared first.
#include <jpeglib.h>

#include "core/png_codec.h"

namespace kpx::testing {
namespace {

// The GIF library's write callback: UserData is the pointer given to EGifOpen, here the output
// vector. Returning the full length reports success, as a smaller count would count as a write
// error.
int AppendBytes(GifFileType* gif, const GifByteType* data, int length) {
  Bytes& out = *static_cast<Bytes*>(gif->UserData);
  out.insert(out.end(), data, data + length);
  return length;
}

// A GIF colour table holds a power of two entries, at least 2, and GifMakeMapObject refuses other
// counts. Five colours give 8; none or one gives 2.
int MapSize(size_t colours) {
  int size = 2;
  while (static_cast<size_t>(size) < colours) size *= 2;
  return size;
}

}  // namespace

Bytes MakeGif(const GifLayout& layout, const IndexAt& index) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendBytes, &error);
  if (gif == nullptr) return {};
  ColorMapObject* map = GifMakeMapObject(MapSize(layout.colours.size()), nullptr);
  for (size_t i = 0; i < layout.colours.size(); ++i) {
    map->Colors[i] =
        GifColorType{layout.colours[i].red, layout.colours[i].green, layout.colours[i].blue};
  }
  // Selects GIF89a, the version that has the graphics control extension; it must come before the
  // screen descriptor, as the header is written with it.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<size_t>(layout.width));
  for (int frame = 0; frame < layout.frames; ++frame) {
    // A graphics control block applies only to the image that follows it, so it is written again
    // before each frame.
    if (layout.transparent >= 0) {
      GraphicsControlBlock control{};
      control.TransparentColor = layout.transparent;
      GifByteType block[4];
      const size_t length = EGifGCBToExtension(&control, block);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
    }
    EGifPutImageDesc(gif, layout.left, layout.top, layout.width, layout.height, layout.interlaced,
                     nullptr);
    // Interlaced frames are written in their four passes.
    const int starts[] = {0, 4, 2, 1};
    // The encoder stores rows in the order given and does not reorder them. With height 10 the
    // passes send rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (layout.interlaced ? 4 : 1); ++pass) {
      const int start = layout.interlaced ? starts[pass] : 0;
      const int step = layout.interlaced ? steps[pass] : 1;
      for (int y = start; y < layout.height; y += step) {
        for (int x = 0; x < layout.width; ++x) line[x] = static_cast<GifPixelType>(index(x, y));
        EGifPutLine(gif, line.data(), layout.width);
      }
    }
  }
  // The library keeps its own copy of the map, so this one is freed here.
  GifFreeMapObject(map);
  // Closing writes the trailer through AppendBytes, so out is complete only after this.
  EGifCloseFile(gif, &error);
  return out;
}

Bytes MakeJpeg(const JpegLayout& layout, const ColourAt& colour) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before the compressor is created. The standard one ends the
  // process on a fatal error instead of returning.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, the library allocates the memory itself; the caller has to free
  // it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(layout.width);
  info.image_height = static_cast<JDIMENSION>(layout.height);
  const int components = layout.kind == JpegKind::kGrey   ? 1
                         : layout.kind == JpegKind::kCmyk ? 4
                                                          : 3;
  info.input_components = components;
  info.in_color_space = layout.kind == JpegKind::kGrey   ? JCS_GRAYSCALE
                        : layout.kind == JpegKind::kCmyk ? JCS_CMYK
                                                         : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // come after, or the defaults would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, layout.quality, TRUE);
  if (layout.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(layout.width) * components);
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      const Rgb c = colour(x, y);
      // Samples are interleaved: in a CMYK row pixel 3 starts at byte 12, in a grey one at byte 3.
      JSAMPLE* p = row.data() + static_cast<size_t>(x) * components;
      if (layout.kind == JpegKind::kGrey) {
        p[0] = c.red;
      } else if (layout.kind == JpegKind::kCmyk) {
        // Inverted CMYK, as files with the Adobe marker hold it: the stored
        // value is the ink's absence, here the colour itself, no black ink.
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 255;
      } else {
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Flushes the last data and sets buffer and size to their final values, so they are read only
  // below; it needs all image_height rows written first.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  // Destroying the compressor does not release the output buffer.
  std::free(buffer);
  return out;
}

RgbPicture PictureOf(int width, int height, const ColourAt& colour) {
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      // Rows run from the top with three bytes a pixel, so at width 10 pixel (2, 1) starts at byte
      // 36.
      picture.pixels.insert(picture.pixels.end(), {c.red, c.green, c.blue});
    }
  }
  return picture;
}

Bytes MakeFlatPng(int width, int height, Rgb colour) {
  return EncodePng(PictureOf(width, height, [colour](int, int) { return colour; }));
}

}  // namespace kpx::testing
