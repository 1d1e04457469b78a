/*
 * Puts an errno value into words for a one-line message, with its own text for 0.
 */
#include "core/file_reason.h"

#include <cstring>

namespace kpx {

std::string FileErrorText(int error) {
  return error == 0 ? "the system gave no reason" : std::strerror(error);
}

std::string FileFailureLine(const std::string& name, int error) {
  return "kpx: " + name + ": " + FileErrorText(error) + "\n";
}

}  // namespace kpx
