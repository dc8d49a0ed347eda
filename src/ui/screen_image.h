// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator screen as the clipboard holds it: a one-bit image, a 0 bit black.
#pragma once

#include <QImage>

#include "link/host.h"

namespace quenbix::ui {

// A null image when the bitmap's sizes do not fit its bits.
QImage ScreenImage(const ScreenBitmap& bitmap);

} // namespace quenbix::ui
