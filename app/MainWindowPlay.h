// The window's player of whole sounds on the sound server: what fnStartPlayback holds unless a
// test puts another player in its place. While it is there, Play streams instead.
#pragma once

#include <cstdint>

namespace tessaly {

class TForm1;

struct TServerPlayer {
    TForm1* pForm;
    bool operator()(const std::int16_t* pSamples, int iFrames, int iChannels, int iRate) const;
};

} // namespace tessaly
