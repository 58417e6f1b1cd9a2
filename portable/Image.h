#pragma once

#include <cstdint>
#include <vector>

namespace verrin {

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct Image {
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    std::vector<std::uint8_t> rgba;
    double width = 0;  // display size in points
    double height = 0;
    bool isTemplate = false;  // a shape in black with alpha, to be tinted by the host

    void setSize(double w, double h) {
        width = w;
        height = h;
    }
    void setTemplate(bool t) { isTemplate = t; }
};

}  // namespace verrin
