// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/screen_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/file_output.h"

#include <png.h>

namespace quenbix::cli {
namespace {

bool EndsWith(std::string text, const char* ext) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string e = ext;
    return text.size() > e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

bool Consistent(const ScreenBitmap& b) {
    if (b.colour())
        return b.width > 0 && b.height > 0 &&
               b.rgb.size() ==
                   static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height);
    return b.width > 0 && b.height > 0 && b.bytesPerRow * 8 >= b.width &&
           b.bits.size() >=
               static_cast<std::size_t>(b.bytesPerRow) * static_cast<std::size_t>(b.height);
}

// The bitmap's rows, each pixel scale x scale, packed most significant bit first with a 0 bit
// black (as the bitmap and a grey PNG of depth 1 have it); the bits past the width are 0.
std::vector<std::uint8_t> ScaledRows(const ScreenBitmap& b, int scale, std::size_t& rowBytes) {
    const std::size_t width = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(scale);
    rowBytes = (width + 7) / 8;
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(b.height * scale), 0);
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* in = b.bits.data() + static_cast<std::size_t>(y) * b.bytesPerRow;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y * scale) * rowBytes;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t from = x / static_cast<std::size_t>(scale);
            if ((in[from / 8] >> (7 - from % 8)) & 1)
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        for (int k = 1; k < scale; ++k)
            std::copy_n(row, rowBytes, row + static_cast<std::size_t>(k) * rowBytes);
    }
    return out;
}

// Binary PBM: a 1 bit black, so the bits are turned over (the padding stays 0).
std::vector<std::uint8_t> EncodePbm(const ScreenBitmap& b) {
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows = ScaledRows(b, 1, rowBytes);
    const std::string head =
        "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    std::vector<std::uint8_t> out(head.begin(), head.end());
    const int padding = static_cast<int>(rowBytes * 8) - b.width;
    const auto lastMask = static_cast<std::uint8_t>(0xFF << padding);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool last = i % rowBytes == rowBytes - 1;
        out.push_back(static_cast<std::uint8_t>(~rows[i] & (last ? lastMask : 0xFF)));
    }
    return out;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A colour screen's rows as 8-bit RGB, each pixel scale x scale.
std::vector<std::uint8_t> ScaledRgbRows(const ScreenBitmap& b, int scale, std::size_t& rowBytes) {
    const std::size_t width = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(scale);
    rowBytes = width * 3;
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(b.height * scale), 0);
    for (int y = 0; y < b.height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y * scale) * rowBytes;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t px =
                b.rgb[static_cast<std::size_t>(y) * b.width + x / static_cast<std::size_t>(scale)];
            row[3 * x] = static_cast<std::uint8_t>(px >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(px);
        }
        for (int k = 1; k < scale; ++k)
            std::copy_n(row, rowBytes, row + static_cast<std::size_t>(k) * rowBytes);
    }
    return out;
}

// A grey PNG of depth 1 (a colour screen: RGB of depth 8) through libpng; false when libpng
// fails.
bool EncodePng(const ScreenBitmap& b, int scale, std::vector<std::uint8_t>& out) {
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows =
        b.colour() ? ScaledRgbRows(b, scale, rowBytes) : ScaledRows(b, scale, rowBytes);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> pointers;
    const auto height = static_cast<std::size_t>(b.height * scale);
    for (std::size_t y = 0; y < height; ++y)
        pointers.push_back(rows.data() + y * rowBytes);
    // libpng reports its errors by longjmp; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(b.width * scale),
                 static_cast<png_uint_32>(height), b.colour() ? 8 : 1,
                 b.colour() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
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
    if (format == PictureFormat::Pbm && bitmap.colour()) {
        error = "a colour screen cannot go into a PBM file: name a .png";
        return false;
    }
    if (format == PictureFormat::Pbm) {
        bytes = EncodePbm(bitmap);
    } else if (!EncodePng(bitmap, scale, bytes)) {
        error = "the picture could not be made";
        return false;
    }
    PendingFile file;
    return file.Create(path, error) && file.Commit(bytes, error);
}

} // namespace quenbix::cli
