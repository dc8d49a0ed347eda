// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/usb_calculator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cables/usb_rules.h"
#include "link/models.h"

namespace quenbix {
namespace {

// TI devices that are not calculators. Any other TI product is taken as a calculator's own
// USB port: the TI-84 Plus C SE's and CE's product ids are not public.
constexpr std::uint16_t kNotCalculators[] = {
    0xE001, // SilverLink cable
    0xE00E, // TI-89 Titanium presentation-link adapter
    0xE00F, // TI-84 Plus presentation-link adapter
    0xE012, // TI-Nspire
};

// A stalled IN pipe is cleared and read again this many times before it counts as failed.
constexpr int kStallsAllowed = 3;

std::string Id(const UsbDevice& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", d.vendor, d.product);
    return text;
}

bool Known(std::uint16_t product) {
    return !UsbCalculatorTitle(product).empty();
}

CableOpenResult OpenFailure(const std::string& place, const char* what, UsbResult result) {
    const std::string name = "usb:" + place;
    switch (result) {
    case UsbResult::Access:
        return CableFailure(CableError::Permission,
                            name + ": permission denied. " + UsbPermissionFix());
    case UsbResult::Busy:
        return CableFailure(CableError::Busy, name + " is busy: another program has claimed the "
                                                     "calculator. Close that program and try "
                                                     "again.");
    case UsbResult::NoDevice:
    case UsbResult::NotFound:
        return CableFailure(CableError::Missing,
                            name + ": the calculator is gone (unplugged?). Plug it in again.");
    default:
        return CableFailure(CableError::Failed,
                            name + ": " + what + " failed: " + UsbResultText(result));
    }
}

} // namespace

bool IsUsbCalculatorProduct(std::uint16_t product) {
    return std::none_of(std::begin(kNotCalculators), std::end(kNotCalculators),
                        [&](std::uint16_t id) { return id == product; });
}

std::string UsbCalculatorTitle(std::uint16_t product) {
    // The product ids the public notes give, in the model table.
    for (const ModelSpec& m : AllModels()) {
        if (product == 0) break;
        if (m.usb.productId == product) return m.title;
        if (m.usb.productIdSE == product) return std::string(m.title) + " Silver Edition";
    }
    return "";
}

CableOpenResult UsbCalculator::Open(UsbIo& usb, const std::string& place) {
    std::vector<UsbDevice> devices;
    if (const UsbResult listed = usb.List(devices); listed != UsbResult::Ok) {
        return CableFailure(CableError::Failed,
                            "The USB devices cannot be listed: " + UsbResultText(listed));
    }
    std::vector<UsbDevice> calcs;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(calcs), [](const UsbDevice& d) {
        return d.vendor == kVendor && IsUsbCalculatorProduct(d.product);
    });
    // The known ids first: "usb" takes a calculator the notes name before an unknown TI device.
    std::stable_partition(calcs.begin(), calcs.end(),
                          [](const UsbDevice& d) { return Known(d.product); });

    const UsbDevice* chosen = nullptr;
    if (place.empty()) {
        if (calcs.empty()) {
            const bool silverlink =
                std::any_of(devices.begin(), devices.end(), [](const UsbDevice& d) {
                    return d.vendor == kVendor && d.product == 0xE001;
                });
            return CableFailure(CableError::Missing,
                                std::string("No calculator found on USB. Plug it in with its USB "
                                            "cable and turn it on: lsusb then shows 0451:e003, "
                                            "e004 or e008 (Texas Instruments).") +
                                    (silverlink ? " A SilverLink cable is plugged in: choose it "
                                                  "with --cable silverlink."
                                                : ""));
        }
        chosen = &calcs.front();
    } else {
        const auto at = std::find_if(devices.begin(), devices.end(),
                                     [&](const UsbDevice& d) { return UsbPlace(d) == place; });
        if (at == devices.end()) {
            std::string list;
            for (const UsbDevice& d : calcs)
                list += (list.empty() ? "" : ", ") + UsbPlace(d);
            return CableFailure(CableError::Missing,
                                "No USB device at " + place + ". " +
                                    (calcs.empty() ? std::string("No calculator is plugged in.")
                                                   : "Calculators plugged in: " + list + "."));
        }
        if (at->vendor != kVendor || !IsUsbCalculatorProduct(at->product)) {
            return CableFailure(CableError::Refused,
                                "The USB device at " + place + " is " + Id(*at) +
                                    (at->vendor == kVendor && at->product == 0xE001
                                         ? ", the SilverLink cable: choose it with --cable "
                                           "silverlink:" +
                                               place + "."
                                         : ", not a calculator's own USB port."));
        }
        chosen = &*at;
    }

    const std::string where = UsbPlace(*chosen);
    int handle = 0;
    if (const UsbResult r = usb.Open(*chosen, handle); r != UsbResult::Ok)
        return OpenFailure(where, "opening", r);
    if (const UsbResult r = usb.SetConfiguration(handle, kConfiguration); r != UsbResult::Ok) {
        usb.Close(handle);
        return OpenFailure(where, "selecting configuration 1", r);
    }
    if (const UsbResult r = usb.Claim(handle, kInterface); r != UsbResult::Ok) {
        usb.Close(handle);
        return OpenFailure(where, "claiming its interface", r);
    }
    CableOpenResult result;
    result.usb.reset(new UsbCalculator(usb, handle, where));
    return result;
}

UsbCalculator::UsbCalculator(UsbIo& usb, int handle, std::string place)
    : usb_(usb), handle_(handle), place_(std::move(place)) {}

UsbCalculator::~UsbCalculator() {
    usb_.Release(handle_, kInterface);
    usb_.Close(handle_);
}

PipeResult UsbCalculator::Fail(const char* what, UsbResult result) {
    const bool gone = result == UsbResult::NoDevice || result == UsbResult::Io;
    if (gone) gone_ = true;
    if (failure_.empty()) {
        failure_ = gone ? Name() + ": the calculator was unplugged"
                        : Name() + ": " + what + " failed: " + UsbResultText(result);
    }
    return gone ? PipeResult::Unplugged : PipeResult::Failed;
}

PipeResult UsbCalculator::Send(const std::uint8_t* data, std::size_t count,
                               std::chrono::milliseconds timeout) {
    if (!failure_.empty()) return PipeResult::Failed;
    // libusb takes the data as writable; a copy keeps the caller's bytes as they are.
    std::vector<std::uint8_t> copy(data, data + count);
    int sent = 0;
    const UsbResult r = usb_.Bulk(handle_, kOut, copy.data(), static_cast<int>(copy.size()), sent,
                                  static_cast<unsigned>(std::max<long>(timeout.count(), 1)));
    ++transfers_;
    if (r == UsbResult::Ok && sent == static_cast<int>(count)) return PipeResult::Ok;
    if (r == UsbResult::Ok || r == UsbResult::Timeout) {
        // Part of a raw packet on the wire and the rest not: the calculator cannot make sense
        // of what follows, so the conversation is over.
        if (sent > 0) return Fail("sending", UsbResult::Timeout);
        return PipeResult::Timeout;
    }
    if (r == UsbResult::Pipe) usb_.ClearHalt(handle_, kOut);
    return Fail("sending", r);
}

PipeResult UsbCalculator::Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                                  std::chrono::milliseconds timeout) {
    received = 0;
    if (!failure_.empty()) return PipeResult::Failed;
    int got = 0;
    const UsbResult r = usb_.Bulk(handle_, kIn, data, static_cast<int>(max), got,
                                  static_cast<unsigned>(std::max<long>(timeout.count(), 1)));
    received = static_cast<std::size_t>(std::clamp(got, 0, static_cast<int>(max)));
    if (received > 0) ++transfers_;
    switch (r) {
    case UsbResult::Ok:
        stalls_ = 0;
        return PipeResult::Ok;
    case UsbResult::Timeout:
        // A time-out after part of the data keeps it: the framing goes by the length.
        return received > 0 ? PipeResult::Ok : PipeResult::Timeout;
    case UsbResult::Pipe:
        // A stalled pipe is cleared and read again; one that keeps stalling has failed.
        if (++stalls_ <= kStallsAllowed && usb_.ClearHalt(handle_, kIn) == UsbResult::Ok)
            return received > 0 ? PipeResult::Ok : PipeResult::Timeout;
        return Fail("receiving (the calculator stalled its pipe)", r);
    default:
        return Fail("receiving", r);
    }
}

} // namespace quenbix
