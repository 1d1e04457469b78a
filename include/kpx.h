/* libkpx: the kpx converter as a library, with files held in memory.
 *
 * A session holds a set of files by name, in memory. kpx_run runs the
 * program on an argument list exactly as the command line does, reading and
 * writing only the session's files; what it printed on standard output and
 * standard error, its exit status and the names of the files it wrote are
 * kept in the session until the next run. kpx_view renders a screen file of
 * the session as `kpx --view` does, into RGBA pixels in memory.
 *
 * Every call returns a status, KPX_OK or one of the errors below. Pointers
 * handed back point into the session: texts, names and kpx_view's pixels
 * stay valid until the next kpx_run or kpx_view, kpx_get_file's bytes until
 * the next kpx_get_file, kpx_run or kpx_view, and none after the session is
 * freed. A session is used by one thread at a time; sessions are
 * independent.
 */
#ifndef KPX_H
#define KPX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KPX_OK 0
#define KPX_MISUSE 1    /* a null handle or pointer, or an empty name */
#define KPX_NOMEM 2     /* memory could not be had */
#define KPX_NOTFOUND 3  /* no file of that name, or an index past the end */
#define KPX_RANGE 4     /* pixels of a size kpx does not read, or a short buffer */
#define KPX_NOPICTURE 5 /* kpx_view: the file is no screen file (see kpx_stderr) */

typedef struct kpx_session kpx_session;

/* The text of a status, in English. */
const char* kpx_status_text(int status);
/* The program's banner, as `kpx --version` prints it (without line feed). */
const char* kpx_version(void);

int kpx_session_new(kpx_session** session);
void kpx_session_free(kpx_session* session); /* a null session is ignored */

/* Puts a file into the session, replacing one of the same name. */
int kpx_set_file(kpx_session* session, const char* name, const void* bytes, size_t size);
/* Puts a picture in as decoded pixels: width * height pixels of 8-bit red,
 * green, blue and alpha, the top row first. A run reads it under this name
 * as it reads a picture file of the same pixels (transparency laid over the
 * run's background colour, as for a PNG); give it the name of the picture it
 * came from ("photo.png") so that the run names its files the same way. */
int kpx_set_pixels(kpx_session* session, const char* name, const void* rgba, uint32_t width,
                   uint32_t height);
int kpx_remove_file(kpx_session* session, const char* name);
/* A file's bytes, as they stand now. */
int kpx_get_file(kpx_session* session, const char* name, const uint8_t** bytes, size_t* size);

/* Runs kpx on argv[0..argc-1] (argv[0] is the program's name, as in main).
 * *exit_status is what the program would exit with. Files the run wrote
 * stay in the session. */
int kpx_run(kpx_session* session, int argc, const char* const* argv, int* exit_status);
/* What the last run or view printed, and the files the last run wrote (put
 * in place, also when the same bytes stood there), in name order. Text is
 * followed by a zero byte. */
int kpx_stdout(kpx_session* session, const char** text, size_t* length);
int kpx_stderr(kpx_session* session, const char** text, size_t* length);
int kpx_written_count(kpx_session* session, size_t* count);
int kpx_written_name(kpx_session* session, size_t index, const char** name);

/* Renders a screen file of the session as `kpx --view` with these
 * arguments does (argv[0] the program, argv[1] "--view", argv[2] the file,
 * then --monitor, --kind, --scale and palette options), into width * height
 * RGBA pixels (alpha 255) instead of a PNG file. A file that is no screen
 * file gives KPX_NOPICTURE, the reason on kpx_stderr. */
int kpx_view(kpx_session* session, int argc, const char* const* argv, const uint8_t** rgba,
             uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif /* KPX_H */
