// SPDX-License-Identifier: GPL-3.0-or-later
// The few libusb calls the SilverLink needs, behind one interface, so that tests can put a
// scripted fake under the cable: list the devices, open one by its place on the bus, claim its
// interface, reset a pipe, and bulk transfers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenbix {

// NoLibrary: libusb-1.0 itself cannot be loaded.
enum class UsbResult { Ok, Timeout, NoDevice, Access, Busy, NotFound, Pipe, Io, NoLibrary, Other };

// A device on the bus: where it is plugged in ("1-4", "3-1.2": bus, then the port path) and
// what it says it is.
struct UsbDevice {
    int bus = 0;
    std::string ports; // "4", "1.2"
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// "1-4": the bus, then the port path, as Linux names the device in /sys/bus/usb/devices.
std::string UsbPlace(const UsbDevice& device);

class UsbIo {
  public:
    virtual ~UsbIo() = default;

    // The devices plugged in now, in bus and port order.
    virtual UsbResult List(std::vector<UsbDevice>& devices) = 0;
    // Opens the device plugged in at device's place; handle is set on Ok.
    virtual UsbResult Open(const UsbDevice& device, int& handle) = 0;
    virtual void Close(int handle) = 0;
    // Selects the configuration, unless the device is in it already (setting it again would
    // fail while a kernel driver holds an interface).
    virtual UsbResult SetConfiguration(int handle, int configuration) {
        (void)handle;
        (void)configuration;
        return UsbResult::Ok;
    }
    // Claims the interface, detaching a kernel driver that holds it (given back on release).
    virtual UsbResult Claim(int handle, int interface) = 0;
    virtual void Release(int handle, int interface) = 0;
    // Resets a pipe: clears a halt and the endpoint's state.
    virtual UsbResult ClearHalt(int handle, std::uint8_t endpoint) = 0;
    // A bulk transfer of up to length bytes; transferred is set on every result, since a
    // time-out may come after part of the data.
    virtual UsbResult Bulk(int handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                           int& transferred, unsigned timeoutMs) = 0;
};

// libusb-1.0, loaded at the first call that needs the bus.
UsbIo& SystemUsb();

// A short text for a result: "timed out", "no such device (it may have been disconnected)".
std::string UsbResultText(UsbResult result);

} // namespace quenbix
