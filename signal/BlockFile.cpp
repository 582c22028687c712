// Block files: "BLOW", value count (int32), header size (int32, 32), start and step (IEEE
// doubles at the unaligned offsets 12 and 20), domain byte, tag byte, two reserved zero bytes,
// then the values as doubles. Little-endian throughout, assembled byte by byte so that neither
// the host's byte order nor its struct packing matters.
#include "Block.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace tessaly {
namespace {

constexpr int kHeaderSize = 32;
constexpr char kTag[4] = {'B', 'L', 'O', 'W'};

void PutUint32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutUint64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetUint32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

std::uint64_t GetUint64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void PutDouble(unsigned char* p, double d) { PutUint64(p, std::bit_cast<std::uint64_t>(d)); }
double GetDouble(const unsigned char* p) { return std::bit_cast<double>(GetUint64(p)); }

// Where a save lands: the name itself, or for a link the file it names (written through, the
// link stays). Empty when the name must not be replaced: something other than a regular file
// stands there (a folder, a device, a FIFO), a link names nothing (a planted link would make a
// file wherever it points), or the user may not write the file in place (opened for appending,
// nothing written, so that the system's own rule decides, root's included).
std::filesystem::path SaveTarget(const char* fileName) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path name(fileName);
    const fs::file_status link = fs::symlink_status(name, error);
    if (!fs::exists(link)) return name;
    const fs::path target = fs::is_symlink(link) ? fs::canonical(name, error) : name;
    if (error || !fs::is_regular_file(fs::status(target, error))) return {};
    return std::ofstream(target, std::ios::binary | std::ios::app) ? target : fs::path();
}

// A hidden name beside the target for the file being written, with a random ending, cut short
// enough that the whole fits a folder entry of 255 bytes (at the start of a UTF-8 character).
std::filesystem::path PartName(const std::filesystem::path& target) {
    std::random_device random;
    const std::string sEnding = ".part" + std::to_string(random()) + "-" + std::to_string(random());
    std::string sStem = target.filename().string();
    std::size_t iRoom = 255 - 1 - sEnding.size();
    if (sStem.size() > iRoom) {
        while (iRoom > 0 && (static_cast<unsigned char>(sStem[iRoom]) & 0xc0) == 0x80) --iRoom;
        sStem.resize(iRoom);
    }
    return target.parent_path() / ("." + sStem + sEnding);
}

// A new file beside the target, made by this call alone ("x": fails when the name exists, so
// a name another process drew as well is never shared), at part.
std::FILE* CreatePart(const std::filesystem::path& target, std::filesystem::path& part) {
    for (int iTry = 0; iTry < 100; ++iTry) {
        part = PartName(target);
        if (std::FILE* pFile = std::fopen(part.c_str(), "wbx")) return pFile;
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(part, error))) return nullptr;
    }
    return nullptr;
}

// The library's own writer: the bytes beside the target, then renamed over it. Not flushed to
// the disk: a power cut soon after may leave an empty file (SetBlockFileWriter).
bool SaveBeside(const char* fileName, const unsigned char* pBytes, std::size_t iBytes) {
    namespace fs = std::filesystem;
    const fs::path target = SaveTarget(fileName);
    if (target.empty()) return false;
    fs::path part;
    std::FILE* pFile = CreatePart(target, part);
    if (!pFile) return false;
    bool bDone = std::fwrite(pBytes, 1, iBytes, pFile) == iBytes;
    bDone = std::fclose(pFile) == 0 && bDone;
    std::error_code error, absent;
    const fs::file_status earlier = fs::status(target, absent);
    if (bDone && fs::exists(earlier)) fs::permissions(part, earlier.permissions(), error);
    if (bDone && !error) fs::rename(part, target, error);
    if (bDone && !error) return true;
    fs::remove(part, error);
    return false;
}

std::atomic<BlockFileWriter> g_pWriter{nullptr};

// Values from the header's offset to the end of the file; 0 for an offset outside it.
std::int64_t ValuesHeld(std::int64_t iFileSize, std::int64_t iHeaderSize) {
    if (iHeaderSize < 0 || iHeaderSize > iFileSize) return 0;
    return (iFileSize - iHeaderSize) / 8;
}

} // namespace

// The whole file in memory first, then handed to the writer in one piece.
bool Block::SaveBlock(const char* fileName) const {
    std::vector<unsigned char> bytes(kHeaderSize + 8 * static_cast<std::size_t>(m_iSize));
    unsigned char* pHeader = bytes.data();
    std::memcpy(pHeader, kTag, 4);
    PutUint32(pHeader + 4, static_cast<std::uint32_t>(m_iSize));
    PutUint32(pHeader + 8, kHeaderSize);
    PutDouble(pHeader + 12, m_dStart);
    PutDouble(pHeader + 20, m_dStep);
    pHeader[28] = m_eDomain;
    pHeader[29] = m_cTag;
    for (int i = 0; i < m_iSize; ++i) PutDouble(pHeader + kHeaderSize + 8 * i, m_pData[i]);
    const BlockFileWriter pWriter = g_pWriter.load();
    return (pWriter ? pWriter : SaveBeside)(fileName, bytes.data(), bytes.size());
}

void SetBlockFileWriter(BlockFileWriter pWriter) { g_pWriter.store(pWriter); }

// The counts come from the file and are checked before anything is allocated: a count that
// the file cannot hold, or that does not fit an int, refuses the load with the Block as it was.
bool Block::LoadBlock(const char* fileName, int iFirst, int iCount) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::int64_t iFileSize = file.tellg();
    file.seekg(0);
    unsigned char header[kHeaderSize];
    file.read(reinterpret_cast<char*>(header), kHeaderSize);
    if (file.gcount() != kHeaderSize || std::memcmp(header, kTag, 4) != 0) return false;

    const std::int64_t iStored = static_cast<std::int32_t>(GetUint32(header + 4));
    const std::int64_t iHeaderSize = static_cast<std::int32_t>(GetUint32(header + 8));
    std::int64_t iWanted = iCount;
    if (iCount < 0) {
        if (iStored > ValuesHeld(iFileSize, iHeaderSize)) return false; // more than the file holds
        iWanted = iStored - iFirst;
    }
    if (iWanted <= 0 || iWanted > std::numeric_limits<int>::max()) return false;

    std::unique_ptr<double[]> pValues(new (std::nothrow) double[iWanted]());
    if (!pValues) return false;
    // Values the file cannot supply stay 0.0.
    const std::int64_t iAvailable =
        std::max<std::int64_t>(0, ValuesHeld(iFileSize, iHeaderSize) - iFirst);
    const std::int64_t iToRead = std::min(iWanted, iAvailable);
    if (iToRead > 0) {
        file.seekg(
            static_cast<std::streamoff>(iHeaderSize + 8 * static_cast<std::int64_t>(iFirst)));
        std::vector<unsigned char> bytes(8 * static_cast<std::size_t>(iToRead));
        file.read(reinterpret_cast<char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        const std::int64_t iRead = file.gcount() / 8;
        for (std::int64_t i = 0; i < iRead; ++i) pValues[i] = GetDouble(bytes.data() + 8 * i);
    }

    SetSize(0);
    m_pData = std::move(pValues);
    m_iSize = static_cast<int>(iWanted);
    m_dStart = GetDouble(header + 12);
    m_dStep = GetDouble(header + 20);
    m_cTag = header[29];
    m_eDomain = static_cast<BlockDomain>(header[28]);
    return true;
}

} // namespace tessaly
