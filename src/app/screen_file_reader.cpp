#include "app/screen_file_reader.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace kpx {
namespace {

constexpr size_t kLargestScreenFile = 16384;
constexpr size_t kBankSize = 8192;

// A hi-res page as disk tools store it, without the last 8 or 4 bytes (a
// hole the screen never shows), made whole with zeros.
void CompleteHiresPage(std::vector<uint8_t>& bytes) {
  if (bytes.size() == kBankSize - 8 || bytes.size() == kBankSize - 4) bytes.resize(kBankSize, 0);
}

// Up to `limit` bytes of the file; nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadUpTo(FileSystem& files, const std::string& name,
                                             size_t limit) {
  std::unique_ptr<File> file = files.Open(name, OpenMode::kReadBinary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(limit);
  size_t done = 0;
  while (done < limit) {
    const size_t n = file->Read(bytes.data() + done, limit - done);
    if (n == 0) break;
    done += n;
  }
  file->Close();
  bytes.resize(done);
  return bytes;
}

// The extension after the last "." of the last path component, upper case.
std::string UpperExtension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

bool IsPairHalf(const std::string& name) {
  return !PairPartnerName(name).empty();
}

// Whether the name's extension is the auxiliary half's ("AUX", "DL1").
bool IsAuxiliaryHalf(const std::string& name) {
  const std::string extension = UpperExtension(name);
  return extension == "AUX" || extension == "DL1";
}

// The kind a file of these bytes and this name is, when nothing else is
// said.
std::optional<ScreenKind> KindOf(const std::string& name, const std::vector<uint8_t>& bytes,
                                 bool partnerHere) {
  const std::string extension = UpperExtension(name);
  // A double hi-res sprite says what it is; a hi-res sprite has only its
  // name, and one of 40 x 24 or 40 x 20 bytes is the size of a compact
  // lo-res file too.
  if (BytesFitKind(ScreenKind::kDoubleHiresSprite, bytes)) return ScreenKind::kDoubleHiresSprite;
  if ((extension == "RAG" || extension == "TOP" || extension == "BOT") &&
      BytesFitKind(ScreenKind::kHiresSprite, bytes))
    return ScreenKind::kHiresSprite;
  switch (bytes.size()) {
    case kLargestScreenFile:
      return extension == "2FM" || extension == "A2FM" ? ScreenKind::kDoubleHiresMono
                                                       : ScreenKind::kDoubleHires;
    case kBankSize:
      return partnerHere && (extension == "AUX" || extension == "BIN") ? ScreenKind::kDoubleHires
                                                                       : ScreenKind::kHires;
    case kLoresPageSize:
      return partnerHere && (extension == "DL1" || extension == "DL2")
                 ? ScreenKind::kDoubleLoresPage
                 : ScreenKind::kLoresPage;
    default:
      break;
  }
  for (ScreenKind kind : {ScreenKind::kLores, ScreenKind::kDoubleLores})
    if (SizeFitsKind(kind, bytes.size())) return kind;
  return std::nullopt;
}

// Whether a file of `kind` is made of two halves of `size` bytes each.
bool IsPairOf(ScreenKind kind, size_t size) {
  const bool doubleHires = kind == ScreenKind::kDoubleHires || kind == ScreenKind::kDoubleHiresMono;
  return (doubleHires && size == kBankSize) ||
         (kind == ScreenKind::kDoubleLoresPage && size == kLoresPageSize);
}

}  // namespace

std::string PairPartnerName(const std::string& name) {
  const std::string extension = UpperExtension(name);
  const char* other = extension == "AUX"   ? "BIN"
                      : extension == "BIN" ? "AUX"
                      : extension == "DL1" ? "DL2"
                      : extension == "DL2" ? "DL1"
                                           : nullptr;
  if (other == nullptr) return {};
  std::string partner = name.substr(0, name.size() - 3);
  for (int i = 0; i < 3; ++i) {
    const char typed = name[name.size() - 3 + i];
    const bool lower = std::islower(static_cast<unsigned char>(typed)) != 0;
    partner +=
        lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(other[i]))) : other[i];
  }
  return partner;
}

ScreenFileResult ReadScreenFile(FileSystem& files, const std::string& name,
                                std::optional<ScreenKind> kind) {
  ScreenFileResult result;
  std::optional<std::vector<uint8_t>> bytes = ReadUpTo(files, name, kLargestScreenFile + 1);
  if (!bytes) {
    result.missing = name;
    return result;
  }
  result.size = bytes->size();
  if (bytes->empty()) {
    result.status = ScreenFileResult::Status::kEmpty;
    return result;
  }
  CompleteHiresPage(*bytes);

  // The other half of a pair, when the name says there is one and it is
  // the same size.
  std::optional<std::vector<uint8_t>> partner;
  const std::string partnerName = PairPartnerName(name);
  const bool halfSized = bytes->size() == kBankSize || bytes->size() == kLoresPageSize;
  if (IsPairHalf(name) && halfSized) {
    partner = ReadUpTo(files, partnerName, bytes->size() + 1);
    if (partner) CompleteHiresPage(*partner);
    if (partner && partner->size() != bytes->size()) partner.reset();
  }

  const std::optional<ScreenKind> chosen = kind ? kind : KindOf(name, *bytes, partner.has_value());
  if (!chosen) {
    result.status = ScreenFileResult::Status::kNotScreenFile;
    return result;
  }
  result.screen.kind = *chosen;
  if (IsPairOf(*chosen, bytes->size())) {
    if (!partner) {
      result.missing = partnerName.empty() ? name : partnerName;
      if (partnerName.empty()) result.status = ScreenFileResult::Status::kNotScreenFile;
      return result;
    }
    std::vector<uint8_t>& aux = IsAuxiliaryHalf(name) ? *bytes : *partner;
    std::vector<uint8_t>& main = IsAuxiliaryHalf(name) ? *partner : *bytes;
    aux.insert(aux.end(), main.begin(), main.end());
    result.screen.bytes = std::move(aux);
  } else {
    result.screen.bytes = std::move(*bytes);
  }
  if (!BytesFitKind(*chosen, result.screen.bytes)) {
    result.status = ScreenFileResult::Status::kNotScreenFile;
    return result;
  }
  result.status = ScreenFileResult::Status::kOk;
  return result;
}

}  // namespace kpx
