// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/cable_open.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cables/gray_cable.h"
#include "cables/parallel_port.h"
#include "cables/port_table_cable.h"
#include "cables/serial_port.h"
#include "cables/silverlink.h"
#include "cables/socket_cable.h"
#include "cables/sys_io.h"
#include "cables/system_ports.h"
#include "cables/usb_calculator.h"
#include "cables/usb_io.h"
#include "cables/usb_socket_cable.h"
#include "link/link_state.h"

namespace quenbix {
namespace {

// The character-device major number of ppdev (/dev/parportN).
constexpr unsigned kPpdevMajor = 99;
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

const char* const kParallelModules = "sudo modprobe -a parport_pc ppdev";
const char* const kUsbSerialModules = "sudo modprobe -a usbserial ftdi_sio pl2303 cdc_acm";

std::string FoundList(const std::vector<ListedPort>& ports) {
    std::string list;
    for (const auto& p : ports) {
        if (!p.address || !p.hardware) continue;
        list +=
            (list.empty() ? "" : ", ") + p.name + " at " + Hex(static_cast<unsigned>(*p.address));
    }
    return list;
}

// holder: the driver the system names as holding the port, or empty when unknown.
CableOpenResult BusyFailure(PortKind kind, const std::string& path, const std::string& holder) {
    return CableFailure(
        CableError::Busy,
        path + " is busy: " + (holder.empty() ? "another program" : holder) +
            " has claimed it. Close the program that uses it" +
            (kind == PortKind::Parallel ? " (a printer driver: sudo rmmod lp)" : "") +
            " and try again.");
}

CableOpenResult OpenParallel(int portNum, SysIo& io, const SystemRoots& roots) {
    const unsigned base = PortTable[static_cast<std::size_t>(portNum)];
    const std::string dir = ParportDir(roots);
    std::vector<ListedPort> ports = ListPorts(dir, "parport");
    for (auto& p : ports)
        p.address = LeadingNumber(ReadFirstLine(dir + "/" + p.name + "/base-addr"), 10);
    const auto match = std::find_if(ports.begin(), ports.end(),
                                    [&](const ListedPort& p) { return p.address == base; });
    if (match == ports.end()) {
        const std::string found = FoundList(ports);
        if (found.empty()) {
            return CableFailure(CableError::Missing,
                                "No parallel port found: the parallel port drivers are not "
                                "loaded, or the PC has no parallel port. Load the drivers: " +
                                    std::string(kParallelModules));
        }
        return CableFailure(CableError::Missing, "No parallel port at " + Hex(base) +
                                                     " (found: " + found +
                                                     "). Choose the port with that address.");
    }
    const std::string path = roots.dev + "/" + match->name;
    const std::string holder = ParallelHolder(roots, match->name);
    if (!holder.empty()) return BusyFailure(PortKind::Parallel, path, holder);
    const int fd = io.Open(path, kOpenFlags);
    if (fd < 0) return DeviceOpenFailure(PortKind::Parallel, path, errno, io);
    return ParallelPort::Attach(io, fd, path, static_cast<std::uint16_t>(base));
}

CableOpenResult OpenSerial(int portNum, SysIo& io, const SystemRoots& roots) {
    const unsigned base = PortTable[static_cast<std::size_t>(portNum)];
    const std::string dir = roots.sys + "/class/tty";
    std::vector<ListedPort> ports = ListPorts(dir, "ttyS");
    for (auto& p : ports) {
        p.address = LeadingNumber(ReadFirstLine(dir + "/" + p.name + "/port"), 16);
        // The driver lists every standard address; type 0 means no UART answered there.
        p.hardware =
            LeadingNumber(ReadFirstLine(dir + "/" + p.name + "/type"), 10).value_or(1) != 0;
    }
    const auto match = std::find_if(ports.begin(), ports.end(), [&](const ListedPort& p) {
        return p.address == base && p.hardware;
    });
    if (match == ports.end()) {
        const auto listed = std::find_if(ports.begin(), ports.end(),
                                         [&](const ListedPort& p) { return p.address == base; });
        std::string text = "No serial port at " + Hex(base);
        if (listed != ports.end())
            text += " (" + listed->name +
                    " has that address, but no serial port hardware answers there)";
        const std::string found = FoundList(ports);
        text +=
            found.empty() ? ". The PC shows no serial port hardware." : ". Found: " + found + ".";
        text += " For a USB serial adapter, choose its device file (for example /dev/ttyUSB0).";
        return CableFailure(CableError::Missing, text);
    }
    const std::string path = roots.dev + "/" + match->name;
    const int fd = io.Open(path, kOpenFlags);
    if (fd < 0) return DeviceOpenFailure(PortKind::Serial, path, errno, io);
    return SerialPort::Attach(io, fd, path, static_cast<std::uint16_t>(base));
}

bool IsPpdev(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == kPpdevMajor;
}

} // namespace

CableOpenResult CableFailure(CableError kind, std::string text) {
    CableOpenResult result;
    result.error = std::move(text);
    result.kind = kind;
    return result;
}

CableOpenResult SerialSetupFailure(SysIo& io, int fd, const std::string& path, const char* what) {
    const int error = errno;
    io.Close(fd);
    if (error == EBUSY) return DeviceOpenFailure(PortKind::Serial, path, error);
    return CableFailure(CableError::Failed, path + ": " + what + " failed: " + ErrnoText(error));
}

std::string PermissionAdvice(const std::string& path, SysIo& io) {
    struct stat st {};
    if (io.Stat(path, st) != 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string group = std::to_string(st.st_gid);
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        group = found->gr_name;
    // Joining the group helps only when the group may read and write the node, and the group
    // is one to give a user (not root's).
    const bool groupMay = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (!groupMay || st.st_gid == 0) {
        return "Its group " + group + " may not open it (mode " + mode +
               "), so no group to join helps: a udev rule that gives it a group of its users "
               "(MODE=\"0660\", GROUP=\"dialout\" for example) does, or run as its owner.";
    }
    std::vector<gid_t> mine(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))) + 1);
    const int count = getgroups(static_cast<int>(mine.size()), mine.data());
    bool member = getegid() == st.st_gid;
    for (int i = 0; i < count; ++i)
        member = member || mine[static_cast<std::size_t>(i)] == st.st_gid;
    if (member) {
        return "This program runs in its group " + group +
               " already: if you joined it lately, log out and in again; else it is refused for "
               "another reason (a security module).";
    }
    return "Join the " + group + " group (the group of " + path + "): sudo usermod -aG " + group +
           " $USER, then log out and in again.";
}

CableOpenResult DeviceOpenFailure(PortKind kind, const std::string& path, int error, SysIo& io) {
    if (error == EACCES || error == EPERM) {
        const std::string advice = PermissionAdvice(path, io);
        if (!advice.empty())
            return CableFailure(CableError::Permission, path + ": permission denied. " + advice);
    }
    return DeviceOpenFailure(kind, path, error);
}

CableOpenResult DeviceOpenFailure(PortKind kind, const std::string& path, int error) {
    const bool parallel = kind == PortKind::Parallel;
    switch (error) {
    case ENOENT:
        return CableFailure(CableError::Missing,
                            parallel ? path + ": no such device. Load the parallel port drivers: " +
                                           kParallelModules
                                     : path +
                                           ": no such device. Plug the adapter in (dmesg "
                                           "shows the name it gets); if it gets none, load "
                                           "the USB serial drivers: " +
                                           kUsbSerialModules);
    case ENXIO:
    case ENODEV:
    case EIO:
        return CableFailure(CableError::Missing,
                            parallel ? path +
                                           ": no parallel port behind this device. Load the "
                                           "drivers: " +
                                           kParallelModules
                                     : path + ": no serial port behind this device (an "
                                              "unplugged adapter, or no port hardware there).");
    case EACCES:
    case EPERM:
        return CableFailure(CableError::Permission, path + ": permission denied. Join the " +
                                                        (parallel ? "lp" : "dialout") +
                                                        " group: sudo usermod -aG " +
                                                        (parallel ? "lp" : "dialout") +
                                                        " $USER, then log out and in again.");
    case EBUSY:
    case EINTR: // the wait for a port another program holds was broken off
        return BusyFailure(kind, path, {});
    default:
        return CableFailure(CableError::Failed, path + ": cannot open: " + ErrnoText(error));
    }
}

CableOpenResult OpenPortCable(int portNum) {
    return OpenPortCable(portNum, SystemIo(), {});
}

CableOpenResult OpenPortCable(int portNum, SysIo& io, const SystemRoots& roots) {
    if (portNum < 0 || portNum >= kPortCount) {
        return CableFailure(CableError::Refused,
                            "Port " + std::to_string(portNum) +
                                " is not in the port table: choose 0 to 3 for a parallel (LPT) "
                                "port or 4 to 7 for a serial (COM) port.");
    }
    return IsParallelPort(portNum) ? OpenParallel(portNum, io, roots)
                                   : OpenSerial(portNum, io, roots);
}

CableOpenResult OpenDeviceCable(const std::string& path) {
    return OpenDeviceCable(path, SystemIo());
}

CableOpenResult OpenDeviceCable(const std::string& path, SysIo& io, const SystemRoots& roots) {
    if (path.empty())
        return CableFailure(CableError::Refused, "No device file named for the cable.");
    // The kind decides the fix for a device that cannot be opened; the node tells it even
    // when it cannot be opened.
    struct stat st {};
    const bool looksParallel =
        (io.Stat(path, st) == 0 && IsPpdev(st)) || path.find("parport") != std::string::npos;
    const int fd = io.Open(path, kOpenFlags);
    if (fd < 0) {
        return DeviceOpenFailure(looksParallel ? PortKind::Parallel : PortKind::Serial, path, errno,
                                 io);
    }
    if (io.Fstat(fd, st) < 0) {
        const int error = errno;
        io.Close(fd);
        return CableFailure(CableError::Failed,
                            path + ": cannot read its kind: " + ErrnoText(error));
    }
    if (IsPpdev(st)) {
        const std::string holder =
            ParallelHolder(roots, "parport" + std::to_string(minor(st.st_rdev)));
        if (!holder.empty()) {
            io.Close(fd);
            return BusyFailure(PortKind::Parallel, path, holder);
        }
        return ParallelPort::Attach(io, fd, path, std::nullopt);
    }
    // A tty answers TCGETS. The buffer is larger than any termios layout the kernel fills in.
    alignas(8) unsigned char termiosBuf[256] = {};
    if (S_ISCHR(st.st_mode) && io.Ioctl(fd, TCGETS, termiosBuf) == 0) {
        return SerialPort::Attach(io, fd, path, std::nullopt);
    }
    io.Close(fd);
    return CableFailure(CableError::Refused,
                        path + " is not a serial or parallel port device. Name a serial port "
                               "(/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0) or a parallel port "
                               "(/dev/parport0).");
}

CableOpenResult OpenSocketCable(const std::string& path) {
    return OpenSocketCable(path, SystemIo());
}

CableOpenResult OpenSocketCable(const std::string& path, SysIo& io) {
    return SocketCable::Connect(io, path);
}

CableOpenResult OpenCable(const CableChoice& choice) {
    return OpenCable(choice, SystemIo(), {});
}

CableOpenResult OpenCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots) {
    return OpenCable(choice, io, roots, SystemUsb());
}

CableOpenResult OpenCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots,
                          UsbIo& usb) {
    switch (choice.kind) {
    case CableChoice::Kind::Gray:
        return GrayCable::Open(io, choice.path);
    case CableChoice::Kind::SilverLink:
        return SilverLink::Open(usb, choice.path);
    case CableChoice::Kind::Port:
        return PortTableCable::Open(choice.portNum, io, roots);
    case CableChoice::Kind::Device:
        return OpenDeviceCable(choice.path, io, roots);
    case CableChoice::Kind::Socket:
        return OpenSocketCable(choice.path, io);
    case CableChoice::Kind::UsbCalculator:
        return UsbCalculator::Open(usb, choice.path);
    case CableChoice::Kind::UsbSocket: {
        std::string error;
        CableOpenResult result;
        result.usb = UsbSocketCable::Connect(choice.path, error);
        if (!result.usb) return CableFailure(CableError::Missing, error);
        return result;
    }
    }
    return CableFailure(CableError::Refused, "Unknown kind of cable.");
}

} // namespace quenbix
