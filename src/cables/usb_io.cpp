// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/usb_io.h"

#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace quenbix {
namespace {

// libusb-1.0 is loaded when a USB cable is first used, not when a program starts: loading it
// (and the libudev it pulls in) was a tenth of each quenbix-cli run that never touches USB,
// such as one over a socket. The calls it needs, looked up once.
#define QUENBIX_LIBUSB_CALLS(X)                                                                    \
    X(libusb_init)                                                                                 \
    X(libusb_exit)                                                                                 \
    X(libusb_get_device_list)                                                                      \
    X(libusb_free_device_list)                                                                     \
    X(libusb_get_bus_number)                                                                       \
    X(libusb_get_port_numbers)                                                                     \
    X(libusb_get_device_descriptor)                                                                \
    X(libusb_open)                                                                                 \
    X(libusb_close)                                                                                \
    X(libusb_get_configuration)                                                                    \
    X(libusb_set_configuration)                                                                    \
    X(libusb_set_auto_detach_kernel_driver)                                                        \
    X(libusb_claim_interface)                                                                      \
    X(libusb_release_interface)                                                                    \
    X(libusb_clear_halt)                                                                           \
    X(libusb_bulk_transfer)

constexpr const char* kLibUsbName = "libusb-1.0.so.0";

struct LibUsbCalls {
#define QUENBIX_LIBUSB_POINTER(name) decltype(&::name) name = nullptr;
    QUENBIX_LIBUSB_CALLS(QUENBIX_LIBUSB_POINTER)
#undef QUENBIX_LIBUSB_POINTER

    // False when the library or one of its calls is missing.
    bool Load() {
        void* library = dlopen(kLibUsbName, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
#define QUENBIX_LIBUSB_LOOKUP(name)                                                                \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                             \
    if (name == nullptr) return false;
        QUENBIX_LIBUSB_CALLS(QUENBIX_LIBUSB_LOOKUP)
#undef QUENBIX_LIBUSB_LOOKUP
        return true;
    }
};

LibUsbCalls lib; // loaded by the first Start(), under its lock

// The library a package must depend on, in the ELF note that says so for a library loaded at
// run time (the ELF dlopen metadata of the UAPI group: note type 0x407c0c0a, owner "FDO"):
// packaging tools read it where they cannot see a DT_NEEDED entry.
asm(".pushsection .note.dlopen,\"a\",%note\n"
    ".balign 4\n"
    ".long 4\n"
    ".long 2f - 1f\n"
    ".long 0x407c0c0a\n"
    ".asciz \"FDO\"\n"
    "1: .asciz \"[{\\\"feature\\\":\\\"usb\\\",\\\"description\\\":\\\"USB SilverLink and "
    "calculators on their own USB port\\\",\\\"priority\\\":\\\"required\\\",\\\"soname\\\":["
    "\\\"libusb-1.0.so.0\\\"]}]\"\n"
    "2: .balign 4\n"
    ".popsection\n");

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
    d.bus = lib.libusb_get_bus_number(dev);
    std::uint8_t ports[8];
    const int depth = lib.libusb_get_port_numbers(dev, ports, sizeof ports);
    for (int i = 0; i < depth; ++i) {
        if (i) d.ports += '.';
        d.ports += std::to_string(ports[i]);
    }
    libusb_device_descriptor desc{};
    if (lib.libusb_get_device_descriptor(dev, &desc) == LIBUSB_SUCCESS) {
        d.vendor = desc.idVendor;
        d.product = desc.idProduct;
    }
    return d;
}

class LibUsb : public UsbIo {
  public:
    ~LibUsb() override {
        for (auto& [id, h] : handles_)
            lib.libusb_close(h);
        if (context_) lib.libusb_exit(context_);
    }

    UsbResult List(std::vector<UsbDevice>& devices) override {
        devices.clear();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const UsbResult started = Start(); started != UsbResult::Ok) return started;
        libusb_device** list = nullptr;
        const ssize_t n = lib.libusb_get_device_list(context_, &list);
        if (n < 0) return ResultOf(static_cast<int>(n));
        for (ssize_t i = 0; i < n; ++i)
            devices.push_back(Describe(list[i]));
        lib.libusb_free_device_list(list, 1);
        std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
            return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
        });
        return UsbResult::Ok;
    }

    UsbResult Open(const UsbDevice& device, int& handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const UsbResult started = Start(); started != UsbResult::Ok) return started;
        libusb_device** list = nullptr;
        const ssize_t n = lib.libusb_get_device_list(context_, &list);
        if (n < 0) return ResultOf(static_cast<int>(n));
        UsbResult result = UsbResult::NoDevice;
        for (ssize_t i = 0; i < n; ++i) {
            const UsbDevice d = Describe(list[i]);
            if (d.bus != device.bus || d.ports != device.ports) continue;
            libusb_device_handle* h = nullptr;
            result = ResultOf(lib.libusb_open(list[i], &h));
            if (result == UsbResult::Ok) {
                handle = ++lastHandle_;
                handles_[handle] = h;
            }
            break;
        }
        lib.libusb_free_device_list(list, 1);
        return result;
    }

    void Close(int handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) return;
        lib.libusb_close(it->second);
        handles_.erase(it);
    }

    UsbResult SetConfiguration(int handle, int configuration) override {
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        int current = 0;
        if (const int r = lib.libusb_get_configuration(h, &current); r != LIBUSB_SUCCESS)
            return ResultOf(r);
        return current == configuration ? UsbResult::Ok
                                        : ResultOf(lib.libusb_set_configuration(h, configuration));
    }

    UsbResult Claim(int handle, int interface) override {
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        lib.libusb_set_auto_detach_kernel_driver(h, 1);
        return ResultOf(lib.libusb_claim_interface(h, interface));
    }

    void Release(int handle, int interface) override {
        if (auto* h = Handle(handle)) lib.libusb_release_interface(h, interface);
    }

    UsbResult ClearHalt(int handle, std::uint8_t endpoint) override {
        auto* h = Handle(handle);
        return h ? ResultOf(lib.libusb_clear_halt(h, endpoint)) : UsbResult::NoDevice;
    }

    UsbResult Bulk(int handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                   int& transferred, unsigned timeoutMs) override {
        transferred = 0;
        auto* h = Handle(handle);
        if (!h) return UsbResult::NoDevice;
        // libusb waits for ever on a time-out of 0.
        return ResultOf(lib.libusb_bulk_transfer(h, endpoint, data, length, &transferred,
                                             timeoutMs == 0 ? 1 : timeoutMs));
    }

  private:
    // Ok once the library is loaded and its context made; NoLibrary when libusb-1.0 is
    // missing.
    UsbResult Start() {
        if (context_) return UsbResult::Ok;
        if (!loaded_) {
            if (!lib.Load()) return UsbResult::NoLibrary;
            loaded_ = true;
        }
        if (lib.libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
        return context_ ? UsbResult::Ok : UsbResult::Other;
    }
    // The table is shared by the cables of transfers on other threads; a handle itself is used
    // by its one cable alone, outside the lock.
    libusb_device_handle* Handle(int handle) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : it->second;
    }

    std::mutex mutex_; // over the context's start and the table of handles
    bool loaded_ = false;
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
    case UsbResult::NoLibrary:
        return std::string("libusb-1.0 is not installed: ") + kLibUsbName +
               " cannot be loaded; install the libusb-1.0 package";
    case UsbResult::Other:
        break;
    }
    return "USB error";
}

} // namespace quenbix
