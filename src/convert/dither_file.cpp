/*
 * Turns a small text file into a custom dither kernel: the first line that begins with a digit
 * gives the divisor, the next three such lines the weight rows. Each row is cut at its first
 * foreign character, then split at its commas. After a successful open, success and failure alike
 * close the file before returning.
 */
#include "convert/dither_file.h"

#include "core/decimal.h"
#include "core/text_lines.h"

namespace kpx {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads lines until one begins with a digit; false at the end of the file.
bool NextNumberLine(File& file, char (&line)[kTextLineBuffer]) {
  while (ReadTextLine(file, line)) {
    if (IsDigit(line[0])) return true;
  }
  return false;
}

// Ends a weight row at its first character that is not a digit, "," or "*".
void CutRow(char* text) {
  // "0,-1,0" becomes "0,", so a stray sign shows up later as too few fields.
  for (char* p = text; *p != '\0'; ++p) {
    if (!IsDigit(*p) && *p != ',' && *p != '*') {
      *p = '\0';
      return;
    }
  }
}

int Fail(File& file) {
  file.Close();
  return -1;
}

}  // namespace

int ParseKernelRow(const char* text, int row, CustomKernel& kernel) {
  if (text == nullptr || row < 0 || row > 2) return -1;
  auto& weights = kernel.weights[row];
  bool tooLarge = false;
  const auto store = [&](int column, const char* field) {
    weights[column] = ParseDecimal(field);
    if (weights[column] > kMaxKernelNumber) tooLarge = true;
  };
  store(0, text);
  int commas = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ',') continue;
    ++commas;
    // Counting goes on past ten so that a twelfth field fails the test below, while this bound
    // keeps the store inside the row.
    if (commas <= 10) store(commas, p + 1);
  }
  return commas == 10 && !tooLarge ? 0 : -1;
}

int ReadDitherFile(FileSystem& files, OutputSink& out, const RunSettings& settings,
                   const std::string& name, CustomKernel& kernel) {
  // Cleared before the open, so a missing file also leaves zero weights; the divisor changes only
  // once a valid one is read.
  for (auto& row : kernel.weights) row.fill(0);
  std::unique_ptr<File> file = files.Open(name, OpenMode::kReadText);
  if (file == nullptr) return -1;
  char line[kTextLineBuffer];
  if (!NextNumberLine(*file, line)) return Fail(*file);
  const int32_t divisor = ParseDecimal(line);
  if (divisor < 1 || divisor > kMaxKernelNumber) return Fail(*file);
  kernel.divisor = divisor;
  for (int row = 0; row < 3; ++row) {
    if (!NextNumberLine(*file, line)) return Fail(*file);
    CutRow(line);
    if (ParseKernelRow(line, row, kernel) != 0) return Fail(*file);
  }
  file->Close();
  if (settings.messages) out.Print("Imported Dither from %s\n", name.c_str());
  return 0;
}

}  // namespace kpx
