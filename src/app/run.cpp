#include "app/run.h"

namespace kpx {

int RunKpx(const std::vector<std::string>& args, Conversion& run) {
  (void)args;
  (void)run;
  return 1;
}

}  // namespace kpx
