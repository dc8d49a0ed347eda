// SPDX-License-Identifier: GPL-3.0-or-later
// The progress meter's arithmetic: a count out of a total turned into a bar length in pixels,
// with a repaint asked of the view only when the bar visibly moves or empties.
#pragma once

#include <cstdint>

namespace quenbix {

class Meter;

class MeterView {
  public:
    virtual ~MeterView() = default;
    virtual void RepaintMeter(const Meter& meter) = 0;
};

class Meter {
  public:
    explicit Meter(MeterView* view = nullptr, std::int16_t width = 0) : View(view), Width(width) {}

    void SetProgress(std::int32_t count, std::int32_t total);

    MeterView* View;
    std::int16_t Pos = 0;   // current bar length in pixels
    std::int16_t Width = 0; // the control's width in pixels
    // The last report, for views that also show bytes and rate.
    std::int32_t LastCount = 0;
    std::int32_t LastTotal = 0;
};

} // namespace quenbix
