/*
 * Checks that the picture is complete before its rows are read; only a success is remembered, so
 * later stages skip the check.
 */
#include "input/stage_context.h"

namespace kpx {

bool CheckInputComplete(StageContext& context, File& file) {
  if (context.inputChecked) return true;
  if (!PictureIsComplete(file, context.header)) {
    context.out.Print("Error Reading %s!\n", context.names.input.c_str());
    if (context.note != nullptr) context.note->refusal = PictureNote::Refusal::kCutShort;
    return false;
  }
  context.inputChecked = true;
  return true;
}

}  // namespace kpx
