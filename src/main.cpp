#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/run.h"
#include "convert/conversion.h"
#include "core/output_sink.h"
#include "core/real_file_system.h"
#include "core/standard_input.h"

int main(int argc, char** argv) {
  // A reader that went away is a failed write of standard output, reported
  // with status 1, not a signal that ends the program unseen.
  std::signal(SIGPIPE, SIG_IGN);
  kpx::StdoutSink out;
  kpx::StderrSink err;
  kpx::RealFileSystem files;
  std::vector<std::string> args(argv, argv + argc);
  int status = 0;
  if (kpx::IsBatch(args)) {
    kpx::StandardInput input;
    kpx::BatchEnvironment batch{files, out, err, input, isatty(2) == 1, kpx::AvailableCores()};
    status = kpx::RunBatch(args, batch);
  } else {
    kpx::Conversion run(files, out, err);
    status = kpx::RunKpx(args, run);
  }
  if (!out.Close()) {
    err.Print("kpx: could not write standard output: %s\n", std::strerror(out.Error()));
    return 1;
  }
  return status;
}
