// SPDX-License-Identifier: GPL-3.0-or-later
// A fake of the libusb calls under the SilverLink: the devices plugged in, the answers of each
// call, and every call recorded as a line of text ("in 32", "out 4"). Bulk reads follow a
// script; or a byte cable at the far end answers them, with a calculator behind it.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "cables/usb_io.h"
#include "link/byte_cable.h"

namespace quenbix::test {

class FakeUsb : public UsbIo {
  public:
    struct Answer {
        UsbResult result = UsbResult::Ok;
        std::vector<std::uint8_t> bytes;
    };

    UsbResult List(std::vector<UsbDevice>& out) override {
        calls.push_back("list");
        out = devices;
        return listResult;
    }
    UsbResult Open(const UsbDevice& d, int& handle) override {
        calls.push_back("open " + UsbPlace(d));
        if (openResult != UsbResult::Ok) return openResult;
        handle = 7;
        ++openHandles;
        return UsbResult::Ok;
    }
    void Close(int) override {
        calls.push_back("close");
        --openHandles;
    }
    UsbResult SetConfiguration(int, int configuration) override {
        calls.push_back("config " + std::to_string(configuration));
        return configResult;
    }
    UsbResult Claim(int, int interface) override {
        calls.push_back("claim " + std::to_string(interface));
        if (claimResult == UsbResult::Ok) claimed = true;
        return claimResult;
    }
    void Release(int, int) override {
        calls.push_back("release");
        claimed = false;
    }
    UsbResult ClearHalt(int, std::uint8_t endpoint) override {
        calls.push_back(endpoint == 0x02 ? "reset out" : "reset in");
        return gone ? UsbResult::NoDevice : UsbResult::Ok;
    }
    UsbResult Bulk(int, std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                   unsigned) override {
        transferred = 0;
        const bool in = endpoint == 0x81;
        calls.push_back((in ? "in " : "out ") + std::to_string(length));
        if (transfersLeft == 0) gone = true;
        if (transfersLeft > 0) --transfersLeft;
        if (gone) return UsbResult::NoDevice;
        if (!in) {
            // A transfer that times out part way has moved the bytes taken so far.
            int take = length;
            if (!outTakes.empty()) {
                take = std::min(length, outTakes.front());
                outTakes.pop_front();
            }
            written.insert(written.end(), data, data + take);
            if (far) far->Write(data, static_cast<std::size_t>(take), {});
            transferred = take;
            return take == length ? UsbResult::Ok : UsbResult::Timeout;
        }
        if (!reads.empty()) {
            Answer a = reads.front();
            reads.pop_front();
            transferred = static_cast<int>(std::min<std::size_t>(a.bytes.size(), length));
            std::copy_n(a.bytes.begin(), transferred, data);
            if (a.result == UsbResult::NoDevice) gone = true;
            return a.result;
        }
        if (far) {
            transferred = far->Read(data, static_cast<std::size_t>(length), {});
            if (transferred > 0) return UsbResult::Ok;
        }
        return UsbResult::Timeout;
    }

    // Takes the calls made so far.
    std::vector<std::string> Take() {
        std::vector<std::string> c;
        c.swap(calls);
        return c;
    }

    std::vector<UsbDevice> devices;
    UsbResult listResult = UsbResult::Ok;
    UsbResult openResult = UsbResult::Ok;
    UsbResult claimResult = UsbResult::Ok;
    UsbResult configResult = UsbResult::Ok;
    std::deque<Answer> reads; // bulk IN answers, then time-outs (or the far end's bytes)
    std::deque<int> outTakes; // bytes each bulk OUT takes before it times out; then all
    ByteCable* far = nullptr;
    bool gone = false;       // unplugged: every call after fails with NoDevice
    long transfersLeft = -1; // bulk transfers before it is unplugged; -1 never
    bool claimed = false;
    int openHandles = 0;
    std::vector<std::uint8_t> written;
    std::vector<std::string> calls;
};

} // namespace quenbix::test
