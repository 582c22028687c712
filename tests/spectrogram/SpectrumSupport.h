// What the spectrogram tests measure sounds with, and the loaded sounds they edit.
#pragma once

#include "Block.h"
#include "CoreSupport.h"
#include "Spectrogram.h"
#include "TestSupport.h"
#include "Wav.h"

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

namespace tessaly::test {

// The bin of the strongest component of v[from .. from + 2N) in Hann frames of 2N.
template <class Sample> int DominantBin(const std::vector<Sample>& v, int from, int N) {
    Block frame(2 * N);
    for (int k = 0; k < 2 * N; ++k) frame[k] = v[from + k];
    frame.Spectrum(true, false);
    BlockExtrema st{};
    frame.GetExtrema(st, 0, N - 1);
    return st.iMax;
}

// Two gliding tones with a slow swell, a click every 0.3 s and a little noise.
inline std::vector<int> Material(int n, int iSeed) {
    std::mt19937 random(iSeed);
    std::vector<int> v(n);
    double p1 = 0, p2 = 0;
    for (int t = 0; t < n; ++t) {
        const double s = t / 44100.0;
        p1 += 2 * M_PI * (440 + 90 * std::sin(s * 2.1 + iSeed)) / 44100;
        p2 += 2 * M_PI * (1800 + 300 * std::sin(s * 1.3)) / 44100;
        const double swell = 0.6 + 0.4 * std::sin(s * 5.0);
        v[t] =
            static_cast<int>(7000 * swell * std::sin(p1) + 3000 * std::sin(p2) +
                             ((t % 13230) < 8 ? 9000 : 0) + static_cast<int>(random() % 401) - 200);
    }
    return v;
}

// A sound loaded as the window loads it: its pictures (log scale, 60 dB) and its source.
struct Loaded {
    Bitmap a, b;
    SoundSource source;
    std::vector<int> samples; // interleaved, as written
};

inline Loaded Load(const std::vector<int>& samples, int iChannels, int N) {
    const std::filesystem::path dir = TempDir();
    WavSpec spec;
    spec.iChannels = iChannels;
    WriteWav(dir / "in.wav", spec, samples);
    Loaded loaded;
    loaded.samples = samples;
    int iUsed = 0, iRate = 0;
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    SoundToImages((dir / "in.wav").string(), &loaded.a, &loaded.b, iUsed, iRate, 60, 2 * N, true,
                  nullptr, &loaded.source);
    return loaded;
}

// Spectral convergence (dB) of channel c of a sound against the picture's amplitudes over the
// given columns, at the picture's own frames, after the best scale.
inline double ConvergenceDb(const std::int16_t* p, int C, int c, const Bitmap& picture,
                            const std::vector<int>& columns, int N) {
    double dCross = 0, dS = 0, dP = 0;
    std::vector<std::vector<double>> s, m;
    for (int x : columns) {
        Block frame(2 * N);
        for (int t = 0; t < 2 * N; ++t)
            frame[t] = p[(static_cast<std::size_t>(x) * N + t) * C + c] *
                       (0.5 - 0.5 * std::cos(M_PI * t / N));
        frame.FFT();
        Block column(N);
        ReadColumnAmplitudes(column, picture, x, true, 60);
        std::vector<double> ms(N), mp(N);
        for (int k = 1; k < N; ++k) {
            ms[k] = std::hypot(frame[k], frame[N + k]);
            mp[k] = column[k];
            dCross += ms[k] * mp[k];
            dS += ms[k] * ms[k];
            dP += mp[k] * mp[k];
        }
        s.push_back(ms);
        m.push_back(mp);
    }
    const double a = dCross / dS;
    double dError = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        for (int k = 1; k < N; ++k) dError += std::pow(m[i][k] - a * s[i][k], 2);
    return 10 * std::log10(dError / dP);
}

// Columns [a, b) of the picture moved up by iRows rows (a pitch shift), the rows that come in
// from the top repeating the top row.
inline Bitmap Shifted(const Bitmap& picture, int a, int b, int iRows) {
    Bitmap edited = picture;
    const int R = picture.Height();
    for (int x = a; x < b; ++x)
        for (int y = 0; y < R; ++y)
            edited.SetPixel(x, y, picture.Pixel(x, std::min(R - 1, y + iRows)));
    return edited;
}

} // namespace tessaly::test
