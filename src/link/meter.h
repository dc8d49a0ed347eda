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
    // The report before the last one when it was of a run (a total above 1): at the reset or
    // the new run that ends a run, what that run reached, so that a view can sum it up.
    // RunCount is the index of the last byte reported.
    std::int32_t RunCount = -1;
    std::int32_t RunTotal = 0;
};

} // namespace quenbix
