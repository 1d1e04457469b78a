#include "app/help.h"

#include "app/command_line.h"
#include "app/help_text.h"

namespace kpx {

void PrintHelp(OutputSink& out) {
  PrintUsage(out);
  for (const char* line : HelpReference()) out.Print("%s\n", line);
}

}  // namespace kpx
