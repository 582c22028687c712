// TWavePeaks: the lowest and highest sample of every picture column of a sound, channel by
// channel, and of every run of 4, 16, 64 ... columns, so that the waveform of an hour is drawn
// in no more lookups than that of a minute. Column c of a picture made with frames N samples
// apart stands for the samples [(c + 0.5) N, (c + 1.5) N) (cut to the sound), the hop its frame
// is heard most in. Values are at the 16-bit scale (full scale 32768), as the samples were read.
//
// An hour of stereo at 44.1 kHz and block 1024 holds 155 037 columns: 2 channels x 8 bytes a
// column, 4/3 of that with the runs, about 3.3 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

class TWavePeaks {
public:
    struct TRange {
        float lo = 0.0f, hi = 0.0f;
        bool operator==(const TRange&) const = default;
    };

    TWavePeaks() = default;
    // From iFrames x iChannels interleaved samples, for iColumns columns of frames N apart.
    template <class Sample>
    TWavePeaks(const Sample* pSamples, std::int64_t iFrames, int iChannels, int N, int iColumns);

    bool IsEmpty() const { return m_iColumns == 0; }
    int Columns() const { return m_iColumns; }
    int Channels() const { return m_iChannels; }
    // The lowest and highest sample of columns [c0, c1) of a channel (cut to the columns); a
    // range holding no sample is {0, 0}.
    TRange Range(int iChannel, int c0, int c1) const;
    std::size_t Bytes() const;

private:
    int m_iColumns = 0, m_iChannels = 0;
    // m_levels[k][channel]: level k holds runs of 4^k columns, run i at index i.
    std::vector<std::vector<std::vector<TRange>>> m_levels;
};

} // namespace tessaly
