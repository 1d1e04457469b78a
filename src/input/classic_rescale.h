// Brings the classic picture sizes (320 x 200, 640 x 400, 640 x 480,
// 560 x 384) and the lo-res input sizes to sizes the converters take.
#pragma once

#include <memory>

#include "core/file_system.h"
#include "input/stage_context.h"

namespace kpx {

// Writes "%s.smp" (named under "debug", anonymous otherwise) from a 24-bit
// picture, by one of three paths chosen from the settings and the height:
//  - lo-res output: averaged down to 80 x 48 (80 x 40 for the mixed screen)
//    from the layout PrepareLoresInput settled (`state.lores`);
//  - `justify` (any J option): a 560 x 384 window cut out and halved, or
//    280 x 192 taken from 320 x 200, giving 280 x 192;
//  - otherwise averaged down to 140 x 192; `state.halfScale` is then
//    switched off.
// All arithmetic is per byte, unsigned, truncating. `mode` 0 does nothing
// and returns null. Returns the work file positioned after its header with
// `context.header` re-read from it; the input unchanged when the work file
// cannot be created or its header written, or when the size is not one the
// chosen path handles; null when the picture is cut short ("Error Reading
// %s!\n"), a write fails or the work file cannot be read back.
std::unique_ptr<File> RescaleClassicSize(StageContext& context, std::unique_ptr<File> input,
                                         int mode);

}  // namespace kpx
