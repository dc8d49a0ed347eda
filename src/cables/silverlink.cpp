// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/silverlink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cables/usb_rules.h"

namespace quenbix {
namespace {

constexpr int kInterface = 0;
// Reads of what the cable held from before: each waits this long, and at most so many blocks
// are dropped (a cable that never stops sending is not a SilverLink at rest).
constexpr unsigned kDrainWaitMs = 20;
constexpr int kDrainBlocks = 64;

std::string Id(const UsbDevice& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", d.vendor, d.product);
    return text;
}

std::string PlacesOf(const std::vector<UsbDevice>& devices) {
    std::string list;
    for (const UsbDevice& d : devices)
        list += (list.empty() ? "" : ", ") + UsbPlace(d);
    return list;
}

// A TI device that is not a SilverLink: named, and never driven.
CableOpenResult NotASilverLink(const UsbDevice& d) {
    return CableFailure(CableError::Refused,
                        "The USB device at " + UsbPlace(d) + " is " + Id(d) + ", " +
                            TiUsbProductText(d.product) +
                            ", not a SilverLink cable (0451:E001). It speaks another protocol "
                            "and is not driven as a SilverLink: choose it with --cable usb:" +
                            UsbPlace(d) +
                            " (the calculator's own USB port), or connect the calculator "
                            "through a SilverLink, or a gray, black or parallel cable.");
}

CableOpenResult OpenFailure(const std::string& place, const char* what, UsbResult result) {
    const std::string name = "silverlink:" + place;
    switch (result) {
    case UsbResult::Access:
        return CableFailure(CableError::Permission,
                            name + ": permission denied. " + UsbPermissionFix());
    case UsbResult::Busy:
        return CableFailure(CableError::Busy, name + " is busy: another program has claimed "
                                                     "it. Close that program and try again.");
    case UsbResult::NoDevice:
    case UsbResult::NotFound:
        return CableFailure(CableError::Missing,
                            name + ": the SilverLink is gone (unplugged?). Plug it in again.");
    default:
        return CableFailure(CableError::Failed,
                            name + ": " + what + " failed: " + UsbResultText(result));
    }
}

} // namespace

std::string TiUsbProductText(std::uint16_t product) {
    return product == SilverLink::kProduct ? "the SilverLink cable"
                                           : "a calculator with its own USB port";
}

CableOpenResult SilverLink::Open(UsbIo& usb, const std::string& place) {
    std::vector<UsbDevice> devices;
    const UsbResult listed = usb.List(devices);
    if (listed != UsbResult::Ok) {
        return CableFailure(CableError::Failed,
                            "The USB devices cannot be listed: " + UsbResultText(listed));
    }
    std::vector<UsbDevice> ti;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(ti),
                 [](const UsbDevice& d) { return d.vendor == kVendor; });
    std::vector<UsbDevice> links;
    std::copy_if(ti.begin(), ti.end(), std::back_inserter(links),
                 [](const UsbDevice& d) { return d.product == kProduct; });

    const UsbDevice* chosen = nullptr;
    if (place.empty()) {
        if (links.empty()) {
            if (!ti.empty()) return NotASilverLink(ti.front());
            return CableFailure(CableError::Missing,
                                "No SilverLink found. Plug the cable in: lsusb then shows "
                                "0451:e001 (Texas Instruments).");
        }
        chosen = &links.front();
    } else {
        const auto at = std::find_if(devices.begin(), devices.end(),
                                     [&](const UsbDevice& d) { return UsbPlace(d) == place; });
        if (at == devices.end()) {
            return CableFailure(CableError::Missing,
                                "No USB device at " + place + ". " +
                                    (links.empty()
                                         ? std::string("No SilverLink is plugged in.")
                                         : "SilverLinks plugged in: " + PlacesOf(links) + "."));
        }
        if (at->vendor != kVendor || at->product != kProduct) {
            if (at->vendor == kVendor) return NotASilverLink(*at);
            return CableFailure(CableError::Refused, "The USB device at " + place + " is " +
                                                         Id(*at) +
                                                         ", not a SilverLink cable "
                                                         "(0451:E001).");
        }
        chosen = &*at;
    }

    const std::string where = UsbPlace(*chosen);
    int handle = 0;
    if (const UsbResult r = usb.Open(*chosen, handle); r != UsbResult::Ok)
        return OpenFailure(where, "opening", r);
    if (const UsbResult r = usb.Claim(handle, kInterface); r != UsbResult::Ok) {
        usb.Close(handle);
        return OpenFailure(where, "claiming its interface", r);
    }
    auto* link = new SilverLink(usb, handle, where);
    CableOpenResult result;
    result.bytes.reset(link);
    // Both pipes reset, what the cable held from an earlier program dropped, reset again.
    link->ResetPipes();
    for (int i = 0; i < kDrainBlocks && !link->Failed(); ++i) {
        int got = 0;
        const UsbResult r = usb.Bulk(handle, kIn, link->block_, kPacket, got, kDrainWaitMs);
        if (r == UsbResult::Timeout || (r == UsbResult::Ok && got == 0)) break;
        if (r != UsbResult::Ok) link->Fail("emptying the cable", r);
    }
    link->ResetPipes();
    if (link->Failed()) {
        return CableFailure(CableError::Failed, link->FailureText());
    }
    return result;
}

SilverLink::SilverLink(UsbIo& usb, int handle, std::string place)
    : usb_(usb), handle_(handle), place_(std::move(place)) {}

SilverLink::~SilverLink() {
    usb_.Release(handle_, kInterface);
    usb_.Close(handle_);
}

void SilverLink::ResetPipes() {
    for (std::uint8_t endpoint : {kOut, kIn}) {
        if (Failed()) return;
        if (const UsbResult r = usb_.ClearHalt(handle_, endpoint); r != UsbResult::Ok)
            Fail("resetting a pipe", r);
    }
}

void SilverLink::Fail(const char* what, UsbResult result) {
    if (!failure_.empty()) return;
    if (result == UsbResult::NoDevice || result == UsbResult::Io)
        failure_ = Name() + ": the SilverLink is gone (was it unplugged?). Plug it in again and "
                            "start the transfer again.";
    else
        failure_ = Name() + ": " + what + " failed: " + UsbResultText(result);
}

int SilverLink::Write(const std::uint8_t* data, std::size_t count,
                      std::chrono::milliseconds timeout) {
    if (Failed()) return -1;
    // libusb takes the data as writable; a copy keeps the caller's bytes as they are.
    std::uint8_t packet[kPacket];
    const int length = static_cast<int>(std::min<std::size_t>(count, kPacket));
    std::memcpy(packet, data, static_cast<std::size_t>(length));
    int sent = 0;
    const UsbResult r = usb_.Bulk(handle_, kOut, packet, length, sent,
                                  static_cast<unsigned>(std::max<long>(timeout.count(), 1)));
    if (r == UsbResult::Ok || r == UsbResult::Timeout) return sent;
    Fail("writing", r);
    return -1;
}

int SilverLink::Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) {
    if (Failed()) return -1;
    if (blockStart_ == blockEnd_) {
        // Always a whole packet: asking for less loses the rest of it when more comes.
        const auto end = std::chrono::steady_clock::now() + timeout;
        int got = 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            const UsbResult r = usb_.Bulk(handle_, kIn, block_, kPacket, got,
                                          static_cast<unsigned>(std::max<long>(left.count(), 1)));
            got = std::clamp(got, 0, kPacket);
            if (got > 0) break;
            if (r == UsbResult::Timeout) return 0;
            if (r != UsbResult::Ok) {
                Fail("reading", r);
                return -1;
            }
            // Neither data nor an error: asked again while the time lasts.
            if (std::chrono::steady_clock::now() >= end) return 0;
        }
        blockStart_ = 0;
        blockEnd_ = got;
    }
    const int n = std::min(static_cast<int>(count), blockEnd_ - blockStart_);
    std::memcpy(data, block_ + blockStart_, static_cast<std::size_t>(n));
    blockStart_ += n;
    return n;
}

} // namespace quenbix
