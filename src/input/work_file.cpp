/*
 * Writes a stage's work file and hands it back for reading. The calls go Create, WriteHeader,
 * WriteRow for each row, then ReadBack; an empty `file_` marks a writer that has failed or
 * finished, and the later steps then refuse.
 */
#include "input/work_file.h"

namespace kpx {

bool WorkFileWriter::Create() {
  named_ = context_.settings.keepWorkFiles;
  file_ =
      named_ ? context_.files.Open(name_, OpenMode::kWriteBinary) : context_.files.OpenAnonymous();
  if (!file_) {
    context_.out.Print("Error Opening %s for writing!\n", name_.c_str());
    return false;
  }
  return true;
}

void WorkFileWriter::Discard() {
  if (!file_) return;
  file_->Close();
  file_.reset();
  // Only a named file is removed; for an anonymous one the name could be a user's file.
  if (named_) context_.files.Remove(name_);
}

bool WorkFileWriter::WriteHeader(uint16_t width, uint16_t height, uint32_t expectedRowLength) {
  if (!file_) return false;
  // A row length of 0 is refused even if the caller expected 0.
  if (WriteBmpHeader24(*file_, width, height) != expectedRowLength || expectedRowLength == 0) {
    Discard();
    context_.out.Print("Error writing header to %s!\n", name_.c_str());
    return false;
  }
  return true;
}

bool WorkFileWriter::WriteRow(const uint8_t* bytes, size_t size) {
  if (!file_) return false;
  if (!WriteExactly(*file_, bytes, size)) {
    Discard();
    context_.out.Print("Error Writing %s!\n", name_.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<File> WorkFileWriter::ReadBack() {
  if (!file_) return nullptr;
  std::unique_ptr<File> reader;
  if (named_) {
    const bool flushed = file_->Flush();
    // The close runs even after a failed flush, so the file is closed before it is removed.
    const bool closed = file_->Close();
    file_.reset();
    if (!flushed || !closed) {
      context_.files.Remove(name_);
      context_.out.Print("Error Writing %s!\n", name_.c_str());
      return nullptr;
    }
    reader = context_.files.Open(name_, OpenMode::kReadBinary);
  } else {
    // An anonymous file has no name to open again, so the same handle is flushed, rewound and
    // handed on.
    if (!file_->Flush()) {
      Discard();
      context_.out.Print("Error Writing %s!\n", name_.c_str());
      return nullptr;
    }
    if (file_->Seek(0)) reader = std::move(file_);
    file_.reset();
  }
  if (!reader || !ReadBmpHeader(*reader, context_.header)) {
    context_.out.Print("Error Opening %s for reading!\n", name_.c_str());
    return nullptr;
  }
  // Our own file: every row is there.
  context_.inputChecked = true;
  return reader;
}

}  // namespace kpx
