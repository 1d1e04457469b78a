#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/run.h"
#include "convert/conversion.h"
#include "core/output_sink.h"
#include "core/real_file_system.h"

int main(int argc, char** argv) {
  // A reader that went away is a failed write of standard output, reported
  // with status 1, not a signal that ends the program unseen.
  std::signal(SIGPIPE, SIG_IGN);
  kpx::StdoutSink out;
  kpx::StderrSink err;
  kpx::RealFileSystem files;
  std::vector<std::string> args(argv, argv + argc);
  int status = 0;
  {
    kpx::Conversion run(files, out, err);
    status = kpx::RunKpx(args, run);
  }
  if (!out.Close()) {
    err.Print("kpx: could not write standard output: %s\n", std::strerror(out.Error()));
    return 1;
  }
  return status;
}
