// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen_image.h"

#include <cstring>

namespace quenbix::ui {

QImage ScreenImage(const ScreenBitmap& bitmap) {
    if (bitmap.colour()) {
        if (bitmap.width <= 0 || bitmap.height <= 0 ||
            bitmap.rgb.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
            return {};
        QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
        if (image.isNull()) return {};
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                image.setPixel(
                    x, y, 0xFF000000u | bitmap.rgb[static_cast<std::size_t>(y) * bitmap.width + x]);
        return image;
    }
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bytesPerRow * 8 < bitmap.width ||
        bitmap.bits.size() < static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height) {
        return {};
    }
    QImage image(bitmap.width, bitmap.height, QImage::Format_Mono);
    if (image.isNull()) return {};
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = (bitmap.width + 7) / 8;
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(image.scanLine(y),
                    bitmap.bits.data() + static_cast<std::size_t>(y) * bitmap.bytesPerRow,
                    static_cast<std::size_t>(rowBytes));
    }
    return image;
}

} // namespace quenbix::ui
