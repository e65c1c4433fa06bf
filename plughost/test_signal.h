// The built-in test signal of `plughost render`: stereo, interleaved.
#pragma once
#include <vector>

namespace plughost {
// Half a second of a decaying two-tone chord with a noise burst at the start, then
// silence, so a reverb's tail can be heard and measured.
std::vector<float> MakeTestSignal(double rate);
}  // namespace plughost
