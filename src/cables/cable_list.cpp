// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/cable_list.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "cables/silverlink.h"
#include "cables/sys_io.h"
#include "cables/system_ports.h"
#include "cables/usb_calculator.h"
#include "cables/usb_io.h"
#include "link/link_state.h"

namespace quenbix {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The port table entry with this base address and kind, or -1.
int TableEntry(unsigned long base, bool parallel) {
    for (int i = 0; i < kPortCount; ++i) {
        if (PortTable[static_cast<std::size_t>(i)] == base && IsParallelPort(i) == parallel)
            return i;
    }
    return -1;
}

// Opens and closes the device at once; the reason it cannot be opened otherwise.
void TryOpen(SysIo& io, PortKind kind, FoundCable& found) {
    const int fd = io.Open(found.device, kOpenFlags);
    if (fd < 0) {
        found.why = DeviceOpenFailure(kind, found.device, errno, io).error;
        return;
    }
    io.Close(fd);
    found.opens = true;
}

// A USB adapter's ids and names, from the USB device above its tty in /sys.
std::string UsbSerialDetail(const std::string& ttyDir) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::canonical(ttyDir + "/device", ec);
    for (int up = 0; !ec && up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
        const std::string vendor = ReadFirstLine(dir.string() + "/idVendor");
        if (vendor.empty()) continue;
        std::string detail = "USB " + vendor + ":" + ReadFirstLine(dir.string() + "/idProduct");
        for (const char* name : {"manufacturer", "product"}) {
            const std::string text = ReadFirstLine(dir.string() + "/" + name);
            if (!text.empty()) detail += " " + text;
        }
        return detail;
    }
    return {};
}

void ListParallel(SysIo& io, const SystemRoots& roots, CableListing& out) {
    for (const ListedPort& p : ListPorts(ParportDir(roots), "parport")) {
        FoundCable found;
        found.kind = FoundCable::Kind::Parallel;
        found.device = roots.dev + "/" + p.name;
        const auto base =
            LeadingNumber(ReadFirstLine(ParportDir(roots) + "/" + p.name + "/base-addr"), 10);
        const int entry = base ? TableEntry(*base, true) : -1;
        if (base) found.detail = "at " + Hex(static_cast<unsigned>(*base));
        found.choice = entry >= 0 ? "--port " + std::to_string(entry) : "--device " + found.device;
        const std::string holder = ParallelHolder(roots, p.name);
        if (!holder.empty()) {
            found.why = found.device + " is busy: " + holder + " has claimed it.";
        } else {
            TryOpen(io, PortKind::Parallel, found);
        }
        out.cables.push_back(found);
    }
}

void ListSerial(SysIo& io, const SystemRoots& roots, CableListing& out) {
    const std::string dir = roots.sys + "/class/tty";
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        const bool builtIn = std::string(prefix) == "ttyS";
        for (const ListedPort& p : ListPorts(dir, prefix)) {
            const std::string ttyDir = dir + "/" + p.name;
            // The driver lists every standard address; type 0 means no UART answered there.
            if (builtIn && LeadingNumber(ReadFirstLine(ttyDir + "/type"), 10).value_or(1) == 0)
                continue;
            FoundCable found;
            found.kind = FoundCable::Kind::Serial;
            found.device = roots.dev + "/" + p.name;
            int entry = -1;
            if (builtIn) {
                if (const auto base = LeadingNumber(ReadFirstLine(ttyDir + "/port"), 16)) {
                    found.detail = "at " + Hex(static_cast<unsigned>(*base));
                    entry = TableEntry(*base, false);
                }
            } else {
                found.detail = UsbSerialDetail(ttyDir);
            }
            found.choice =
                (entry >= 0 ? "--port " + std::to_string(entry) : "--device " + found.device) +
                " (black cable) or --cable gray:" + found.device + " (gray cable)";
            TryOpen(io, PortKind::Serial, found);
            out.cables.push_back(found);
        }
    }
}

void ListUsb(UsbIo& usb, CableListing& out) {
    std::vector<UsbDevice> devices;
    if (const UsbResult r = usb.List(devices); r != UsbResult::Ok) {
        out.notes.push_back("The USB devices cannot be listed (" + UsbResultText(r) +
                            "): SilverLinks are not shown.");
        return;
    }
    for (const UsbDevice& d : devices) {
        if (d.vendor != SilverLink::kVendor) continue;
        FoundCable found;
        found.device = UsbPlace(d);
        char id[16];
        std::snprintf(id, sizeof id, "%04X:%04X", d.vendor, d.product);
        found.detail = std::string(id) + " " + TiUsbProductText(d.product);
        if (d.product == SilverLink::kProduct) {
            found.kind = FoundCable::Kind::SilverLink;
            found.choice = "--cable silverlink:" + found.device;
            CableOpenResult opened = SilverLink::Open(usb, found.device);
            found.opens = opened.bytes != nullptr;
            found.why = opened.error;
        } else if (IsUsbCalculatorProduct(d.product)) {
            // A calculator on its own USB port: its model, and whether it can be opened.
            found.kind = FoundCable::Kind::UsbCalculator;
            const std::string title = UsbCalculatorTitle(d.product);
            found.detail =
                std::string(id) + " " +
                (title.empty() ? std::string("a calculator with its own USB port") : title);
            found.choice = "--cable usb:" + found.device;
            CableOpenResult opened = UsbCalculator::Open(usb, found.device);
            found.opens = opened.usb != nullptr;
            found.why = opened.error;
        } else {
            found.kind = FoundCable::Kind::TiUsb;
            found.why = "Not used: not a calculator (a presentation adapter or a TI-Nspire).";
        }
        out.cables.push_back(found);
    }
}

} // namespace

CableListing ListCables() {
    return ListCables(SystemIo(), SystemUsb(), {});
}

CableListing ListCables(SysIo& io, UsbIo& usb, const SystemRoots& roots) {
    CableListing out;
    ListParallel(io, roots, out);
    ListSerial(io, roots, out);
    ListUsb(usb, out);
    return out;
}

} // namespace quenbix
