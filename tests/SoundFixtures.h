// Sound files of every kind libsndfile writes, made in the test from samples at the 16-bit
// scale, and the sounds written into them.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::test {

// Writes the interleaved samples (16-bit scale: 32768 is full scale) as libsndfile's format
// iFormat (SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ...). False, with libsndfile's reason, when it
// can not.
inline bool WriteSound(const std::filesystem::path& path, int iFormat, int iChannels, int iRate,
                       const std::vector<double>& samples, std::string* pReason = nullptr) {
    SF_INFO info{};
    info.samplerate = iRate;
    info.channels = iChannels;
    info.format = iFormat;
    SNDFILE* pFile = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!pFile) {
        if (pReason) *pReason = sf_strerror(nullptr);
        return false;
    }
    // Integer kinds from 32-bit ints (v * 65536, of which libsndfile keeps the top bits: v * 256
    // in a 24-bit file, exactly; its doubles would be scaled by 2^31 - 1); the others from
    // doubles as they are, unclipped.
    const int iSub = iFormat & SF_FORMAT_SUBMASK;
    const bool bInts = iSub == SF_FORMAT_PCM_16 || iSub == SF_FORMAT_PCM_24 ||
                       iSub == SF_FORMAT_PCM_32 || iSub == SF_FORMAT_PCM_S8 ||
                       iSub == SF_FORMAT_PCM_U8;
    sf_command(pFile, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const sf_count_t iFrames = static_cast<sf_count_t>(samples.size()) / iChannels;
    bool bWritten;
    if (bInts) {
        std::vector<int> ints(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ints[i] = static_cast<int>(
                std::clamp(std::round(samples[i] * 65536.0), -2147483648.0, 2147483647.0));
        bWritten = sf_writef_int(pFile, ints.data(), iFrames) == iFrames;
    } else {
        std::vector<double> scaled(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) scaled[i] = samples[i] / 32768.0;
        bWritten = sf_writef_double(pFile, scaled.data(), iFrames) == iFrames;
    }
    return sf_close(pFile) == 0 && bWritten;
}

// A short sound with something in every part of the spectrum: two gliding tones over a quiet
// noise, each channel its own, whole 16-bit values.
inline std::vector<double> RealishSound(int iFrames, int iChannels, int iRate = 44100) {
    std::vector<double> v(static_cast<std::size_t>(iFrames) * iChannels);
    std::uint32_t iNoise = 12345;
    for (int t = 0; t < iFrames; ++t) {
        const double dTime = static_cast<double>(t) / iRate;
        for (int c = 0; c < iChannels; ++c) {
            iNoise = iNoise * 1664525u + 1013904223u;
            const double dNoise = (static_cast<double>(iNoise >> 8) / (1 << 24) - 0.5) * 200.0;
            const double f1 = 300.0 * (c + 1) + 2000.0 * dTime, f2 = 5000.0 + 700.0 * c;
            const double x = 9000.0 * std::sin(2 * M_PI * f1 * dTime) +
                             3000.0 * std::sin(2 * M_PI * f2 * dTime) + dNoise;
            v[static_cast<std::size_t>(t) * iChannels + c] = std::round(x);
        }
    }
    return v;
}

// RealishSound with bits below the 16-bit step in every sample (multiples of 1/256, which a
// 24-bit file holds exactly, and so does a float one).
inline std::vector<double> DeepSound(int iFrames, int iChannels, int iRate = 44100) {
    std::vector<double> v = RealishSound(iFrames, iChannels, iRate);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] += static_cast<double>((i * 37 + 11) % 256) / 256;
    return v;
}

// A sound file's samples as libsndfile reads them, as doubles (exact for every depth up to
// 24 bits and float), with its format into *pInfo; empty when it can not be read.
inline std::vector<double> ReadSoundValues(const std::filesystem::path& path,
                                           SF_INFO* pInfo = nullptr) {
    SF_INFO info{};
    SNDFILE* pFile = sf_open(path.c_str(), SFM_READ, &info);
    if (!pFile) return {};
    std::vector<double> v(static_cast<std::size_t>(info.frames) * info.channels);
    v.resize(static_cast<std::size_t>(sf_readf_double(pFile, v.data(), info.frames)) *
             info.channels);
    sf_close(pFile);
    if (pInfo) *pInfo = info;
    return v;
}

} // namespace tessaly::test
