// The line on standard error that says why the system refused a file.
#pragma once

#include <string>

namespace kpx {

// "kpx: NAME: REASON\n", REASON the system's words for `error` (an errno
// value: "No such file or directory", "Is a directory", "Permission
// denied"), or "the system gave no reason" when it is 0.
std::string FileFailureLine(const std::string& name, int error);

// The system's words for `error`, as in FileFailureLine.
std::string FileErrorText(int error);

}  // namespace kpx
