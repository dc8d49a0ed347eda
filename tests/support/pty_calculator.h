// SPDX-License-Identifier: GPL-3.0-or-later
// A calculator at the far end of a gray cable, on a pseudo-terminal pair: the PC side opens the
// terminal's device as it would a serial port (the real termios path), and the calculator's
// side serves the other end with a calculator behind an in-process byte cable.
#pragma once

#include <atomic>
#include <string>

#include "cables/virtual_byte_cable.h"
#include "cables/virtual_line.h"

namespace quenbix::test {

class PtyCalculator {
  public:
    // calculator: not owned; used only by Serve while it runs.
    explicit PtyCalculator(LinePeer& calculator);
    ~PtyCalculator();
    PtyCalculator(const PtyCalculator&) = delete;
    PtyCalculator& operator=(const PtyCalculator&) = delete;

    // Empty when the pair could not be made; error says why.
    const std::string& DevicePath() const { return path_; }
    const std::string& Error() const { return error_; }

    // Moves bytes both ways until stop is set. Bytes from the PC are written into the cable;
    // what the calculator sends is written back to the PC.
    void Serve(const std::atomic<bool>& stop);
    // Closes the calculator's end, as an unplugged adapter vanishes.
    void Unplug();

  private:
    int master_ = -1;
    std::string path_;
    std::string error_;
    VirtualByteCable cable_;
};

} // namespace quenbix::test
