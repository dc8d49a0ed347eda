// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/usb_io.h"

#include <libusb.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace quenbix {
namespace {

UsbResult ResultOf(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return UsbResult::Ok;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbResult::Timeout;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbResult::NoDevice;
    case LIBUSB_ERROR_ACCESS:
        return UsbResult::Access;
    case LIBUSB_ERROR_BUSY:
        return UsbResult::Busy;
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbResult::NotFound;
    case LIBUSB_ERROR_PIPE:
        return UsbResult::Pipe;
    case LIBUSB_ERROR_IO:
        return UsbResult::Io;
    default:
        return UsbResult::Other;
    }
}

UsbDevice Describe(libusb_device* dev) {
    UsbDevice d;
    d.bus = libusb_get_bus_number(dev);
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
    for (int i = 0; i < depth; ++i) {
        if (i) d.ports += '.';
        d.ports += std::to_string(ports[i]);
    }
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(dev, &desc) == LIBUSB_SUCCESS) {
        d.vendor = desc.idVendor;
        d.product = desc.idProduct;
    }
    return d;
}

class LibUsb : public UsbIo {
  public:
    ~LibUsb() override {
        for (auto& [id, h] : handles_)
            libusb_close(h);
        if (context_) libusb_exit(context_);
    }

    UsbResult List(std::vector<UsbDevice>& devices) override {
        devices.clear();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!Start()) return UsbResult::Other;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        if (n < 0) return ResultOf(static_cast<int>(n));
        for (ssize_t i = 0; i < n; ++i)
            devices.push_back(Describe(list[i]));
        libusb_free_device_list(list, 1);
        std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
            return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
        });
        return UsbResult::Ok;
    }

    UsbResult Open(const UsbDevice& device, int& handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!Start()) return UsbResult::Other;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        if (n < 0) return ResultOf(static_cast<int>(n));
        UsbResult result = UsbResult::NoDevice;
        for (ssize_t i = 0; i < n; ++i) {
            const UsbDevice d = Describe(list[i]);
            if (d.bus != device.bus || d.ports != device.ports) continue;
            libusb_device_handle* h = nullptr;
            result = ResultOf(libusb_open(list[i], &h));
            if (result == UsbResult::Ok) {
                handle = ++lastHandle_;
                handles_[handle] = h;
            }
            break;
        }
        libusb_free_device_list(list, 1);
        return result;
    }

    void Close(int handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) return;
        libusb_close(it->second);
        handles_.erase(it);
    }

    UsbResult SetConfiguration(int handle, int configuration) override {
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        int current = 0;
        if (const int r = libusb_get_configuration(h, &current); r != LIBUSB_SUCCESS)
            return ResultOf(r);
        return current == configuration ? UsbResult::Ok
                                        : ResultOf(libusb_set_configuration(h, configuration));
    }

    UsbResult Claim(int handle, int interface) override {
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        libusb_set_auto_detach_kernel_driver(h, 1);
        return ResultOf(libusb_claim_interface(h, interface));
    }

    void Release(int handle, int interface) override {
        if (auto* h = Handle(handle)) libusb_release_interface(h, interface);
    }

    UsbResult ClearHalt(int handle, std::uint8_t endpoint) override {
        auto* h = Handle(handle);
        return h ? ResultOf(libusb_clear_halt(h, endpoint)) : UsbResult::NoDevice;
    }

    UsbResult Bulk(int handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                   int& transferred, unsigned timeoutMs) override {
        transferred = 0;
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        // libusb waits for ever on a time-out of 0.
        return ResultOf(libusb_bulk_transfer(h, endpoint, data, length, &transferred,
                                             timeoutMs == 0 ? 1 : timeoutMs));
    }

  private:
    bool Start() {
        if (!context_ && libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
        return context_ != nullptr;
    }
    // The table is shared by the cables of transfers on other threads; a handle itself is used
    // by its one cable alone, outside the lock.
    libusb_device_handle* Handle(int handle) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : it->second;
    }

    std::mutex mutex_; // over the context's start and the table of handles
    libusb_context* context_ = nullptr;
    std::map<int, libusb_device_handle*> handles_;
    int lastHandle_ = 0;
};

} // namespace

std::string UsbPlace(const UsbDevice& device) {
    return std::to_string(device.bus) + "-" + device.ports;
}

UsbIo& SystemUsb() {
    static LibUsb usb;
    return usb;
}

std::string UsbResultText(UsbResult result) {
    switch (result) {
    case UsbResult::Ok:
        return "done";
    case UsbResult::Timeout:
        return "timed out";
    case UsbResult::NoDevice:
        return "no such device (it may have been disconnected)";
    case UsbResult::Access:
        return "permission denied";
    case UsbResult::Busy:
        return "in use by another program";
    case UsbResult::NotFound:
        return "not found";
    case UsbResult::Pipe:
        return "the device stalled the pipe";
    case UsbResult::Io:
        return "input/output error";
    case UsbResult::Other:
        break;
    }
    return "USB error";
}

} // namespace quenbix
