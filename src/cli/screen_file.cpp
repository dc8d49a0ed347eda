#include "cli/screen_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <vector>

#include "transfer/file_output.h"

#ifdef QUENBIX_HAVE_QTGUI
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#endif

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

// Binary PBM: a 1 bit is black, so every bit is complemented; the unused bits at the end of a
// row are cleared.
std::vector<std::uint8_t> EncodePbm(const ScreenBitmap& b) {
    const std::string head =
        "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    std::vector<std::uint8_t> out(head.begin(), head.end());
    const int rowBytes = (b.width + 7) / 8;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < rowBytes; ++x) {
            std::uint8_t v =
                static_cast<std::uint8_t>(~b.bits[static_cast<std::size_t>(y * b.bytesPerRow + x)]);
            const int used = std::min(8, b.width - 8 * x);
            if (used < 8) v = static_cast<std::uint8_t>(v & (0xFF << (8 - used)));
            out.push_back(v);
        }
    }
    return out;
}

#ifdef QUENBIX_HAVE_QTGUI
bool EncodePng(const ScreenBitmap& b, int scale, std::vector<std::uint8_t>& out) {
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
    if (!image.save(&buffer, "PNG")) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}
#endif

} // namespace

PictureFormat PictureFormatOf(const std::string& path) {
    if (EndsWith(path, ".png")) return PictureFormat::Png;
    if (EndsWith(path, ".pbm")) return PictureFormat::Pbm;
    return PictureFormat::Unknown;
}

bool CanWrite(PictureFormat format, std::string& reason) {
    switch (format) {
    case PictureFormat::Pbm:
        return true;
    case PictureFormat::Png:
#ifdef QUENBIX_HAVE_QTGUI
        return true;
#else
        reason = "this quenbix-cli was built without Qt, which writes PNG; name a .pbm file";
        return false;
#endif
    case PictureFormat::Unknown:
        break;
    }
    reason = "the picture file must end in .png or .pbm";
    return false;
}

bool WriteScreenFile(const ScreenBitmap& bitmap, const std::string& path,
                     [[maybe_unused]] int scale, std::string& error) {
    const PictureFormat format = PictureFormatOf(path);
    if (!CanWrite(format, error)) return false;
    if (!Consistent(bitmap)) {
        error = "the screen image has no valid size";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (format == PictureFormat::Pbm) {
        bytes = EncodePbm(bitmap);
    } else {
#ifdef QUENBIX_HAVE_QTGUI
        if (!EncodePng(bitmap, scale, bytes)) {
            error = "the PNG image could not be made";
            return false;
        }
#endif
    }
    PendingFile file;
    return file.Create(path, error) && file.Commit(bytes, error);
}

} // namespace quenbix::cli
