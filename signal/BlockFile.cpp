// Block files: "BLOW", value count (int32), header size (int32, 32), start and step (IEEE
// doubles at the unaligned offsets 12 and 20), domain byte, tag byte, two reserved zero bytes,
// then the values as doubles. Little-endian throughout, assembled byte by byte so that neither
// the host's byte order nor its struct packing matters.
#include "Block.h"

#include <bit>
#include <cstring>
#include <fstream>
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

} // namespace

bool Block::SaveBlock(const char* fileName) const {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return false;

    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kTag, 4);
    PutUint32(header + 4, static_cast<std::uint32_t>(m_iSize));
    PutUint32(header + 8, kHeaderSize);
    PutDouble(header + 12, m_dStart);
    PutDouble(header + 20, m_dStep);
    header[28] = m_eDomain;
    header[29] = m_cTag;
    file.write(reinterpret_cast<const char*>(header), kHeaderSize);

    std::vector<unsigned char> values(8 * static_cast<std::size_t>(m_iSize));
    for (int i = 0; i < m_iSize; ++i) PutDouble(values.data() + 8 * i, m_pData[i]);
    file.write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size()));
    file.close();
    return !file.fail();
}

bool Block::LoadBlock(const char* fileName, int iFirst, int iCount) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return false;
    unsigned char header[kHeaderSize];
    file.read(reinterpret_cast<char*>(header), kHeaderSize);
    if (file.gcount() != kHeaderSize || std::memcmp(header, kTag, 4) != 0) return false;

    const int iStored = static_cast<int>(GetUint32(header + 4));
    const int iHeaderSize = static_cast<int>(GetUint32(header + 8));
    if (iCount < 0) iCount = iStored - iFirst;
    if (iCount <= 0) return false;

    SetSize(iCount);
    // Values the file cannot supply stay 0.0.
    file.seekg(static_cast<std::streamoff>(iHeaderSize) + 8 * static_cast<std::streamoff>(iFirst));
    std::vector<unsigned char> values(8 * static_cast<std::size_t>(iCount));
    std::streamsize iRead = 0;
    if (file) {
        file.read(reinterpret_cast<char*>(values.data()),
                  static_cast<std::streamsize>(values.size()));
        iRead = file.gcount();
    }
    for (int i = 0; i < iRead / 8; ++i) m_pData[i] = GetDouble(values.data() + 8 * i);

    m_dStart = GetDouble(header + 12);
    m_dStep = GetDouble(header + 20);
    m_cTag = header[29];
    m_eDomain = static_cast<BlockDomain>(header[28]);
    return true;
}

} // namespace tessaly
