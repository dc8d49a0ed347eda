#include "cli/screen_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <vector>

#include "transfer/file_output.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace quenbix::cli {
namespace {

bool EndsWith(std::string text, const char* ext) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string e = ext;
    return text.size() > e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

bool Consistent(const ScreenBitmap& b) {
    return b.width > 0 && b.height > 0 && b.bytesPerRow * 8 >= b.width &&
           b.bits.size() >=
               static_cast<std::size_t>(b.bytesPerRow) * static_cast<std::size_t>(b.height);
}

// The bitmap as an image, each pixel scale x scale, encoded by Qt's image writers as PNG or
// binary PBM.
bool Encode(const ScreenBitmap& b, int scale, const char* format, std::vector<std::uint8_t>& out) {
    QImage image(b.width, b.height, QImage::Format_Mono);
    if (image.isNull()) return false;
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // a 0 bit black
    const int rowBytes = (b.width + 7) / 8;
    for (int y = 0; y < b.height; ++y) {
        std::copy_n(b.bits.data() + static_cast<std::size_t>(y * b.bytesPerRow), rowBytes,
                    image.scanLine(y));
    }
    if (scale > 1) image = image.scaled(b.width * scale, b.height * scale);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

PictureFormat PictureFormatOf(const std::string& path) {
    if (EndsWith(path, ".png")) return PictureFormat::Png;
    if (EndsWith(path, ".pbm")) return PictureFormat::Pbm;
    return PictureFormat::Unknown;
}

bool CanWrite(PictureFormat format, std::string& reason) {
    switch (format) {
    case PictureFormat::Pbm:
    case PictureFormat::Png:
        return true;
    case PictureFormat::Unknown:
        break;
    }
    reason = "the picture file must end in .png or .pbm";
    return false;
}

bool WriteScreenFile(const ScreenBitmap& bitmap, const std::string& path, int scale,
                     std::string& error) {
    const PictureFormat format = PictureFormatOf(path);
    if (!CanWrite(format, error)) return false;
    if (!Consistent(bitmap)) {
        error = "the screen image has no valid size";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!Encode(bitmap, scale, format == PictureFormat::Png ? "PNG" : "PBM", bytes)) {
        error = "the picture could not be made";
        return false;
    }
    PendingFile file;
    return file.Create(path, error) && file.Commit(bytes, error);
}

} // namespace quenbix::cli
