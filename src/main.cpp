#include <string>
#include <vector>

#include "app/run.h"
#include "convert/conversion.h"
#include "core/output_sink.h"
#include "core/real_file_system.h"

int main(int argc, char** argv) {
  kpx::RealFileSystem files;
  kpx::StdoutSink out;
  kpx::StderrSink err;
  kpx::Conversion run(files, out, err);
  std::vector<std::string> args(argv, argv + argc);
  return kpx::RunKpx(args, run);
}
