/*
 * Gives the colour maps their names and their tables of 256 opaque colours. Both switches fall
 * back to Grey, so a value outside the enumeration still gets a name and a table. The way back
 * from a name searches the list of maps, so a map missing there cannot be found by name.
 */
#include "ColourMaps.h"

namespace tessaly {
namespace {

#include "ColourTables.inc"

TColourTable Opaque(const std::array<std::uint32_t, 256>& rgb) {
    TColourTable table{};
    for (int i = 0; i < 256; ++i) table[i] = 0xff000000u | rgb[i];
    return table;
}

// The same value goes into all three channels: 128 gives 0xff808080.
TColourTable GreyTable() {
    TColourTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = 0xff000000u | i << 16 | i << 8 | i;
    return table;
}

} // namespace

const std::vector<TColourMap>& ColourMaps() {
    static const std::vector<TColourMap> maps = {TColourMap::Grey, TColourMap::Magma,
                                                 TColourMap::Inferno, TColourMap::Viridis,
                                                 TColourMap::Cividis};
    return maps;
}

std::string ColourMapName(TColourMap map) {
    switch (map) {
    case TColourMap::Magma:
        return "Magma";
    case TColourMap::Inferno:
        return "Inferno";
    case TColourMap::Viridis:
        return "Viridis";
    case TColourMap::Cividis:
        return "Cividis";
    default:
        return "Grey";
    }
}

TColourMap ColourMapNamed(const std::string& sName) {
    for (TColourMap map : ColourMaps())
        if (ColourMapName(map) == sName) return map;
    return TColourMap::Grey;
}

const TColourTable& ColourTableOf(TColourMap map) {
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid.
    static const TColourTable grey = GreyTable(), magma = Opaque(kMagma),
                              inferno = Opaque(kInferno), viridis = Opaque(kViridis),
                              cividis = Opaque(kCividis);
    switch (map) {
    case TColourMap::Magma:
        return magma;
    case TColourMap::Inferno:
        return inferno;
    case TColourMap::Viridis:
        return viridis;
    case TColourMap::Cividis:
        return cividis;
    default:
        return grey;
    }
}

} // namespace tessaly
