// SPDX-License-Identifier: GPL-3.0-or-later
// A UsbPipe for tests: the bulk IN transfers follow a script (bytes, a time-out, an unplug),
// and every bulk OUT transfer is recorded.
#pragma once

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

#include "link/usb_pipe.h"

namespace quenbix::test {

class ScriptedPipe : public UsbPipe {
  public:
    struct In {
        PipeResult result = PipeResult::Ok;
        std::vector<std::uint8_t> bytes;
    };

    PipeResult Send(const std::uint8_t* data, std::size_t count,
                    std::chrono::milliseconds) override {
        if (unplugged) return PipeResult::Unplugged;
        sent.emplace_back(data, data + count);
        return PipeResult::Ok;
    }
    PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                       std::chrono::milliseconds timeout) override {
        received = 0;
        if (unplugged) return PipeResult::Unplugged;
        if (reads.empty()) {
            // Nothing more scripted: a calculator that stays silent.
            std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds{2}));
            return PipeResult::Timeout;
        }
        In in = reads.front();
        reads.pop_front();
        received = std::min(max, in.bytes.size());
        std::copy_n(in.bytes.begin(), received, data);
        if (in.result == PipeResult::Unplugged) unplugged = true;
        return in.result;
    }
    std::string FailureText() const override { return "scripted: the calculator was unplugged"; }
    std::string Name() const override { return "scripted"; }
    bool Gone() const override { return unplugged; }

    void Queue(std::vector<std::uint8_t> bytes) {
        reads.push_back({PipeResult::Ok, std::move(bytes)});
    }

    std::deque<In> reads;
    std::vector<std::vector<std::uint8_t>> sent;
    bool unplugged = false;
};

} // namespace quenbix::test
