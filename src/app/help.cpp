/*
 * Sends each help line through "%s\n", so percent signs print literally.
 */
#include "app/help.h"

#include "app/help_text.h"

namespace kpx {

void PrintHelp(OutputSink& out) {
  for (const char* line : HelpReference()) out.Print("%s\n", line);
}

}  // namespace kpx
