// The library's C interface (include/kpx.h): the program's run sequence and
// view command over a memory file system, with what they print captured.
#include <kpx.h>

#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "app/view_command.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "input/pixel_file.h"

namespace {

// The session's files as a run sees them, keeping the names of the files
// the run put in place (every run's file arrives by a rename, see
// core/output_set.h) and no longer has.
class WrittenNames : public kpx::FileSystem {
 public:
  explicit WrittenNames(kpx::FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<kpx::File> Open(const std::string& name, kpx::OpenMode mode) override {
    return inner_.Open(name, mode);
  }
  std::unique_ptr<kpx::File> OpenAnonymous() override { return inner_.OpenAnonymous(); }
  // A name leaves the list only when the removal succeeded, so a file that is still there stays
  // listed.
  bool Remove(const std::string& name) override {
    if (!inner_.Remove(name)) return false;
    names_.erase(name);
    return true;
  }
  kpx::ReplaceCheck CheckReplace(const std::string& name) override {
    return inner_.CheckReplace(name);
  }
  kpx::CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override {
    return inner_.CreateExclusive(name, mode);
  }
  // A run's file moves from its first name to its final one, and only the final one stays listed.
  // The old name is erased before the new one is inserted, so a rename of a file onto itself keeps
  // its name. Replacing a listed file adds no second entry, as the names are a set.
  bool Rename(const std::string& from, const std::string& to) override {
    if (!inner_.Rename(from, to)) return false;
    names_.erase(from);
    names_.insert(to);
    return true;
  }

  const std::set<std::string>& Names() const { return names_; }

 private:
  kpx::FileSystem& inner_;
  std::set<std::string> names_;
};

}  // namespace

// One caller's files and the results of its last call. The session owns what the calls hand out: a
// pointer from kpx_get_file holds until the next fetch, one from kpx_view or kpx_written_name
// until the next run or view, and none outlives the session.
struct kpx_session {
  kpx::MemoryFileSystem files;
  kpx::CapturedOutput out;
  kpx::CapturedOutput err;
  std::vector<std::string> written;
  std::vector<uint8_t> fetched;  // the bytes kpx_get_file handed out
  std::vector<uint8_t> rgba;     // the picture kpx_view handed out
};

namespace {

using Bytes = kpx::MemoryFileSystem::Bytes;

// Runs a call, turning a failed allocation into its status.
template <typename Call>
int Guarded(Call call) {
  // A C caller cannot catch an exception, so running out of memory has to become a status here.
  // Nothing is rolled back: a run that fails this way has already cleared the results of the one
  // before.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return KPX_NOMEM;
  }
}

std::vector<std::string> Arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// Arguments builds a string from each entry, which a null pointer does not allow, so the entries
// are checked before it is called. A null `argv` passes when `argc` is 0, and no closing null
// entry is needed.
bool ValidArguments(int argc, const char* const* argv) {
  if (argc < 0 || (argc > 0 && argv == nullptr)) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) return false;
  }
  return true;
}

bool ValidName(const char* name) {
  return name != nullptr && name[0] != '\0';
}

// Shared by kpx_run and kpx_view, so a view also empties the list of written files. The session's
// files and the bytes last fetched stay.
void StartRun(kpx_session& session) {
  session.out.Clear();
  session.err.Clear();
  session.written.clear();
  session.rgba.clear();
}

// `length` may be null for a caller that needs only the text; `text` may not.
int GetText(const kpx::CapturedOutput& sink, const char** text, size_t* length) {
  if (text == nullptr) return KPX_MISUSE;
  *text = sink.Text().c_str();
  if (length != nullptr) *length = sink.Text().size();
  return KPX_OK;
}

}  // namespace

extern "C" {

const char* kpx_status_text(int status) {
  switch (status) {
    case KPX_OK:
      return "ok";
    case KPX_MISUSE:
      return "a null handle, pointer or name";
    case KPX_NOMEM:
      return "out of memory";
    case KPX_NOTFOUND:
      return "no such file or index";
    case KPX_RANGE:
      return "pixels of a size kpx does not read";
    case KPX_NOPICTURE:
      return "not a screen file";
    // A number that is no status still gets a text, so the result is never null.
    default:
      return "unknown status";
  }
}

const char* kpx_version(void) {
  return kpx::kBanner;
}

int kpx_session_new(kpx_session** session) {
  if (session == nullptr) return KPX_MISUSE;
  *session = new (std::nothrow) kpx_session;
  // `*session` is set in both cases and is null after KPX_NOMEM.
  return *session == nullptr ? KPX_NOMEM : KPX_OK;
}

void kpx_session_free(kpx_session* session) {
  // Deleting null does nothing, so a null session may be passed.
  delete session;
}

int kpx_set_file(kpx_session* session, const char* name, const void* bytes, size_t size) {
  // Null bytes are accepted with size 0, which stores an empty file.
  if (session == nullptr || !ValidName(name) || (bytes == nullptr && size > 0)) return KPX_MISUSE;
  return Guarded([&] {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    // The bytes are copied, so the caller may release its buffer after the call.
    session->files.SetFile(name, Bytes(begin, begin + size));
    return KPX_OK;
  });
}

// `rgba` must point to width x height x 4 bytes, top row first; the call cannot check this. The
// pixels are stored as a pixel file under `name`, which a later kpx_run reads like any other
// picture.
int kpx_set_pixels(kpx_session* session, const char* name, const void* rgba, uint32_t width,
                   uint32_t height) {
  if (session == nullptr || !ValidName(name) || rgba == nullptr) return KPX_MISUSE;
  return Guarded([&] {
    const uint64_t size = uint64_t{width} * height * 4;
    if (size > SIZE_MAX) return KPX_RANGE;
    Bytes file = kpx::PixelFileOf(
        std::span<const uint8_t>(static_cast<const uint8_t*>(rgba), static_cast<size_t>(size)),
        width, height);
    // PixelFileOf answers with no bytes when it refuses the size, for instance a width of 0.
    // Nothing is stored then.
    if (file.empty()) return KPX_RANGE;
    session->files.SetFile(name, std::move(file));
    return KPX_OK;
  });
}

// Works on the session's files directly, so a file removed here stays in the list of the last
// run's written names.
int kpx_remove_file(kpx_session* session, const char* name) {
  if (session == nullptr || !ValidName(name)) return KPX_MISUSE;
  if (!session->files.HasFile(name)) return KPX_NOTFOUND;
  return session->files.Remove(name) ? KPX_OK : KPX_NOTFOUND;
}

int kpx_get_file(kpx_session* session, const char* name, const uint8_t** bytes, size_t* size) {
  if (session == nullptr || !ValidName(name) || bytes == nullptr || size == nullptr) {
    return KPX_MISUSE;
  }
  if (!session->files.HasFile(name)) return KPX_NOTFOUND;
  return Guarded([&] {
    // The copy keeps the handed-out bytes apart from the stored file, which a later run may
    // replace or remove.
    session->fetched = session->files.FileContents(name);
    *bytes = session->fetched.data();
    *size = session->fetched.size();
    return KPX_OK;
  });
}

// The status tells whether the run took place, `exit_status` how it ended: a run that refuses its
// picture gives KPX_OK and an exit status of 1. `exit_status` is left alone when the call fails.
int kpx_run(kpx_session* session, int argc, const char* const* argv, int* exit_status) {
  if (session == nullptr || exit_status == nullptr || !ValidArguments(argc, argv)) {
    return KPX_MISUSE;
  }
  return Guarded([&] {
    StartRun(*session);
    WrittenNames files(session->files);
    {
      // The block ends the Conversion before the names are read, so whatever its destruction does
      // to the files still counts.
      kpx::Conversion run(files, session->out, session->err);
      // Lets the run read what kpx_set_pixels stored; the setting is off unless a caller turns it
      // on.
      run.settings.pixelFiles = true;
      *exit_status = kpx::RunKpx(Arguments(argc, argv), run);
    }
    // The set gives the names sorted by byte value, capitals first: "B.2FC" comes before "b.pmp".
    session->written.assign(files.Names().begin(), files.Names().end());
    return KPX_OK;
  });
}

int kpx_stdout(kpx_session* session, const char** text, size_t* length) {
  return session == nullptr ? KPX_MISUSE : GetText(session->out, text, length);
}

int kpx_stderr(kpx_session* session, const char** text, size_t* length) {
  return session == nullptr ? KPX_MISUSE : GetText(session->err, text, length);
}

int kpx_written_count(kpx_session* session, size_t* count) {
  if (session == nullptr || count == nullptr) return KPX_MISUSE;
  *count = session->written.size();
  return KPX_OK;
}

int kpx_written_name(kpx_session* session, size_t index, const char** name) {
  if (session == nullptr || name == nullptr) return KPX_MISUSE;
  if (index >= session->written.size()) return KPX_NOTFOUND;
  *name = session->written[index].c_str();
  return KPX_OK;
}

int kpx_view(kpx_session* session, int argc, const char* const* argv, const uint8_t** rgba,
             uint32_t* width, uint32_t* height) {
  if (session == nullptr || rgba == nullptr || width == nullptr || height == nullptr ||
      !ValidArguments(argc, argv)) {
    return KPX_MISUSE;
  }
  return Guarded([&] {
    StartRun(*session);
    std::optional<kpx::IndexedPicture> picture;
    {
      // The files are passed without WrittenNames, so the written list stays empty after a view.
      kpx::Conversion run(session->files, session->out, session->err);
      picture = kpx::ViewPicture(Arguments(argc, argv), run);
    }
    // The three results are left as they were; the reason is in the session's error text.
    if (!picture) return KPX_NOPICTURE;
    std::vector<uint8_t>& out = session->rgba;
    out.resize(picture->pixels.size() * 4);
    for (size_t i = 0; i < picture->pixels.size(); ++i) {
      // A pixel is an index into the palette and becomes four bytes, so 1120 x 768 dots take
      // 3,440,640 bytes.
      const kpx::Rgb colour = picture->palette[picture->pixels[i]];
      out[4 * i] = colour.red;
      out[4 * i + 1] = colour.green;
      out[4 * i + 2] = colour.blue;
      // The palette's colours have no alpha, so each dot is opaque.
      out[4 * i + 3] = 255;
    }
    *rgba = out.data();
    *width = picture->width;
    *height = picture->height;
    return KPX_OK;
  });
}

}  // extern "C"
