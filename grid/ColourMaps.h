// The colour maps the paint boxes may show the grey pictures in: Grey (the default, the picture
// as it is) and four perceptual maps (Magma, Inferno, Viridis, and Cividis for readers with a
// colour-vision deficiency). Display only: a map never touches a picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

enum class TColourMap { Grey, Magma, Inferno, Viridis, Cividis };

// Every map, in the order the window offers them.
const std::vector<TColourMap>& ColourMaps();
std::string ColourMapName(TColourMap map);           // "Grey", "Magma", ...
TColourMap ColourMapNamed(const std::string& sName); // Grey for any other name

// The colour (0xffRRGGBB) each grey 0 .. 255 is shown in.
using TColourTable = std::array<std::uint32_t, 256>;
const TColourTable& ColourTableOf(TColourMap map);

// The grey a shown pixel (0xAARRGGBB) stands for: its luma, as grey pictures have it in all
// three channels.
inline int GreyOfShown(std::uint32_t argb) {
    const std::uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    return static_cast<int>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

} // namespace tessaly
