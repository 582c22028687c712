// Fixtures for the tests of sound/, spectrogram/ and the command line: WAV files written byte
// by byte, tones, and recorders for the messages, the progress bar and the cancel poll.
#pragma once

#include "Cancel.h"
#include "Messages.h"
#include "Progress.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tessaly::test {

// n samples of white noise within +-10000, the same for the same seed.
inline std::vector<int> Noise(int n, unsigned iSeed) {
    std::mt19937 random(iSeed);
    std::vector<int> samples(n);
    for (int& v : samples) v = static_cast<int>(random() % 20001) - 10000;
    return samples;
}

// What a WAV fixture holds around its samples.
struct WavSpec {
    int iChannels = 1;
    int iBits = 16;
    int iRate = 44100;
    int iFmtChunkSize = 16;        // 16, 18 or 40: the extra bytes are zeros
    std::string sChunkBeforeFmt;   // e.g. a LIST chunk's whole bytes
    long long iDataSizeField = -1; // the "data" size as written; -1: the true size
    std::size_t iTruncateTo = 0;   // cut the file to this many bytes (0: don't)
};

inline void PutLe(std::string& s, std::uint64_t v, int iBytes) {
    for (int i = 0; i < iBytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Samples are given as the file stores them: 8-bit unsigned bytes or signed 16/24-bit values,
// interleaved.
inline std::string WavBytes(const WavSpec& spec, const std::vector<int>& samples) {
    const int iBytes = spec.iBits / 8;
    std::string data;
    for (int v : samples) PutLe(data, static_cast<std::uint32_t>(v), iBytes);
    std::string fmt;
    PutLe(fmt, 1, 2);
    PutLe(fmt, spec.iChannels, 2);
    PutLe(fmt, spec.iRate, 4);
    PutLe(fmt, spec.iRate * spec.iChannels * iBytes, 4);
    PutLe(fmt, spec.iChannels * iBytes, 2);
    PutLe(fmt, spec.iBits, 2);
    fmt.resize(spec.iFmtChunkSize, '\0');

    std::string body = "WAVE" + spec.sChunkBeforeFmt + "fmt ";
    PutLe(body, fmt.size(), 4);
    body += fmt + "data";
    PutLe(body, spec.iDataSizeField >= 0 ? spec.iDataSizeField : data.size(), 4);
    body += data;
    std::string file = "RIFF";
    PutLe(file, body.size(), 4);
    file += body;
    if (spec.iTruncateTo > 0) file.resize(spec.iTruncateTo);
    return file;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWav(const std::filesystem::path& path, const WavSpec& spec,
                     const std::vector<int>& samples) {
    WriteFile(path, WavBytes(spec, samples));
}

// n samples of a*cos(2 pi f t / rate), rounded to integers.
inline std::vector<int> Tone(int n, double dFrequency, double dAmplitude, int iRate = 44100) {
    std::vector<int> v(n);
    for (int t = 0; t < n; ++t)
        v[t] =
            static_cast<int>(std::lround(dAmplitude * std::cos(2 * M_PI * dFrequency * t / iRate)));
    return v;
}

// The frequency of bin b for frames of frameSize samples.
inline double BinFrequency(int b, int frameSize, int iRate = 44100) {
    return static_cast<double>(b) * iRate / frameSize;
}

inline std::vector<int> Interleave(const std::vector<int>& left, const std::vector<int>& right) {
    std::vector<int> v;
    for (std::size_t i = 0; i < left.size(); ++i) {
        v.push_back(left[i]);
        v.push_back(right[i]);
    }
    return v;
}

// Records every message while it lives.
class RecordedMessages : public Messages {
public:
    struct Entry {
        std::string sKind; // "error", "error-icon", "notice", "platform"
        std::string sText;
    };
    RecordedMessages() { m_pPrevious = SetMessages(this); }
    ~RecordedMessages() override { SetMessages(m_pPrevious); }
    void Error(const std::string& sText, bool bIcon) override {
        entries.push_back({bIcon ? "error-icon" : "error", sText});
    }
    void Notice(const std::string& sText) override { entries.push_back({"notice", sText}); }
    void PlatformError(const std::string& sText) override {
        entries.push_back({"platform", sText});
    }
    // The texts, one per message, for comparing in one go.
    std::vector<std::string> Texts() const {
        std::vector<std::string> v;
        for (const Entry& e : entries) v.push_back(e.sText);
        return v;
    }
    std::vector<Entry> entries;

private:
    Messages* m_pPrevious;
};

// Remembers every position the bar took.
class CountingProgress : public Progress {
public:
    std::vector<int> positions;
    // Changes that moved the bar one step up.
    int Steps() const {
        int n = 0;
        for (std::size_t i = 1; i < positions.size(); ++i)
            n += positions[i] == positions[i - 1] + 1;
        return n;
    }

protected:
    void Changed() override { positions.push_back(Position()); }
};

// Answers the cancel poll with true once, on its iCancelAt-th question (1-based), while it lives.
class ScriptedCancel {
public:
    explicit ScriptedCancel(int iCancelAt) {
        s_iAsked = 0;
        s_iCancelAt = iCancelAt;
        m_pPrevious = SetCancelPoll(&Poll);
    }
    ~ScriptedCancel() { SetCancelPoll(m_pPrevious); }
    static int Asked() { return s_iAsked; }

private:
    static bool Poll() { return ++s_iAsked == s_iCancelAt; }
    static inline int s_iAsked = 0;
    static inline int s_iCancelAt = 0;
    CancelPoll m_pPrevious;
};

} // namespace tessaly::test
