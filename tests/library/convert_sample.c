/* Converts a 24-bit BMP through libkpx and writes the files the run wrote
 * into a folder, its standard output to ours.
 *
 *   convert_sample PICTURE.bmp FOLDER [--pixels]
 *
 * The picture goes in as the file "scene.bmp" and the run is "kpx scene";
 * with --pixels its rows are decoded here and go in as the RGBA pixels of
 * "scene.png", and the run is "kpx scene.png". */
#include <kpx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* read_file(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) return NULL;
  unsigned char* bytes = malloc(1 << 22);
  *size = bytes ? fread(bytes, 1, 1 << 22, f) : 0;
  fclose(f);
  return bytes;
}

static unsigned read32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

/* The pixels of an uncompressed bottom-up 24-bit BMP, as RGBA rows from the top. */
static unsigned char* bmp_pixels(const unsigned char* bmp, size_t size, unsigned* width,
                                 unsigned* height) {
  if (size < 54 || bmp[28] != 24) return NULL;
  *width = read32(bmp + 18);
  *height = read32(bmp + 22);
  const size_t stride = (*width * 3 + 3) / 4 * 4;
  const unsigned char* rows = bmp + read32(bmp + 10);
  if (rows + stride * *height > bmp + size) return NULL;
  unsigned char* rgba = malloc((size_t)*width * *height * 4);
  if (rgba == NULL) return NULL;
  for (unsigned y = 0; y < *height; ++y) {
    const unsigned char* in = rows + (*height - 1 - y) * stride;
    for (unsigned x = 0; x < *width; ++x) {
      unsigned char* out = rgba + ((size_t)y * *width + x) * 4;
      out[0] = in[3 * x + 2];
      out[1] = in[3 * x + 1];
      out[2] = in[3 * x];
      out[3] = 255;
    }
  }
  return rgba;
}

static int fail(const char* what, int status) {
  fprintf(stderr, "convert_sample: %s: %s\n", what, kpx_status_text(status));
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return fprintf(stderr, "usage: convert_sample PICTURE.bmp FOLDER [--pixels]\n"), 2;
  const int pixels = argc > 3 && strcmp(argv[3], "--pixels") == 0;
  size_t size = 0;
  unsigned char* bmp = read_file(argv[1], &size);
  if (bmp == NULL) return fprintf(stderr, "convert_sample: cannot read %s\n", argv[1]), 2;

  kpx_session* session = NULL;
  int status = kpx_session_new(&session);
  if (status != KPX_OK) return fail("kpx_session_new", status);
  const char* args[] = {"kpx", pixels ? "scene.png" : "scene"};
  if (pixels) {
    unsigned width = 0, height = 0;
    unsigned char* rgba = bmp_pixels(bmp, size, &width, &height);
    if (rgba == NULL) return fprintf(stderr, "convert_sample: not a 24-bit BMP\n"), 2;
    status = kpx_set_pixels(session, "scene.png", rgba, width, height);
    free(rgba);
  } else {
    status = kpx_set_file(session, "scene.bmp", bmp, size);
  }
  free(bmp);
  if (status != KPX_OK) return fail("putting the picture in", status);

  int exit_status = 0;
  status = kpx_run(session, 2, args, &exit_status);
  if (status != KPX_OK) return fail("kpx_run", status);
  const char* text = NULL;
  size_t length = 0;
  kpx_stdout(session, &text, &length);
  fwrite(text, 1, length, stdout);

  size_t count = 0;
  kpx_written_count(session, &count);
  for (size_t i = 0; i < count; ++i) {
    const char* name = NULL;
    const uint8_t* bytes = NULL;
    kpx_written_name(session, i, &name);
    status = kpx_get_file(session, name, &bytes, &size);
    if (status != KPX_OK) return fail(name, status);
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", argv[2], name);
    FILE* out = fopen(path, "wb");
    if (out == NULL || fwrite(bytes, 1, size, out) != size || fclose(out) != 0) {
      return fprintf(stderr, "convert_sample: cannot write %s\n", path), 2;
    }
  }
  kpx_session_free(session);
  return exit_status;
}
