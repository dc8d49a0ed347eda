// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a received screen to a picture file: PNG or PBM, chosen by the file's extension.
#pragma once

#include <string>

#include "link/host.h"

namespace quenbix::cli {

enum class PictureFormat { Unknown, Png, Pbm };

// By the extension, without regard to case: ".png", ".pbm".
PictureFormat PictureFormatOf(const std::string& path);
// False with a reason when the format is not one of these.
bool CanWrite(PictureFormat format, std::string& reason);

// Writes the bitmap (a 0 bit black), each pixel scaled to scale x scale for PNG. The file is
// written beside under a temporary name and renamed into place, so a failure leaves no
// damaged file and keeps the file that was there before.
bool WriteScreenFile(const ScreenBitmap& bitmap, const std::string& path, int scale,
                     std::string& error);

} // namespace quenbix::cli
