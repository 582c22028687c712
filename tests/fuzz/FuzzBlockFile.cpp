// Block files on any bytes: the whole file, and a part of it as a caller would ask.
#include "Block.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    const std::string sName = fuzz::AsFile(pData, iSize, ".blo");
    Block b(2);
    if (b.LoadBlock(sName.c_str(), 0, -1)) {
        double dSum = 0;
        for (int i = 0; i < b.GetSize(); ++i) dSum += b[i];
        fuzz::Consume(dSum);
    }
    Block part;
    const int iFirst = iSize > 1 ? pData[1] : 0;
    part.LoadBlock(sName.c_str(), iFirst, -1);
    part.LoadBlock(sName.c_str(), iFirst, 1 + (iSize > 2 ? pData[2] : 0));
    return 0;
}
