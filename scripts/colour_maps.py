#!/usr/bin/env python3
# Writes grid/ColourTables.inc: the 256-entry tables of the perceptual colour maps, from the
# data their authors published (magma, inferno and viridis by Nathaniel Smith and Stefan van der
# Walt; cividis by Jamie Nuñez, Christopher Anderton and Ryan Renslow, made for readers with a
# colour-vision deficiency), as matplotlib ships them. Run with a python that has matplotlib:
#   /usr/bin/python3 scripts/colour_maps.py > grid/ColourTables.inc
import matplotlib._cm_listed as listed

def table(name, data):
    assert len(data) == 256
    out = [f"constexpr std::array<std::uint32_t, 256> k{name} = {{"]
    values = ["0x%02x%02x%02xu" % tuple(int(round(255 * c)) for c in rgb) for rgb in data]
    for i in range(0, 256, 8):
        out.append("    " + ", ".join(values[i:i + 8]) + ",")
    out.append("};")
    return "\n".join(out)

print("// Made by scripts/colour_maps.py: 0xRRGGBB, from the darkest (grey 0) to the brightest.")
print("// clang-format off")
for name, data in [("Magma", listed._magma_data), ("Inferno", listed._inferno_data),
                   ("Viridis", listed._viridis_data), ("Cividis", listed._cividis_data)]:
    print(table(name, data))
print("// clang-format on")
