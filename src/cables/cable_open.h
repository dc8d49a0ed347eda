// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a cable: a port of the port table, a device file the user names, or a socket an
// outside program listens on. A cable that cannot be opened gives one message that names the
// device and the fix, and no backend.
#pragma once

#include <memory>
#include <string>

#include "link/byte_cable.h"
#include "link/port.h"
#include "link/usb_pipe.h"

namespace quenbix {

class SysIo;
class UsbIo;

enum class CableError {
    None,
    Missing,    // no such device, driver not loaded, nothing at that address
    Permission, // the user may not open it
    Busy,       // another program holds it
    Refused,    // not a usable choice: a port number outside the table, not a port device
    Failed,     // anything else the system reported
};

struct CableOpenResult {
    std::unique_ptr<PortBackend> port; // a line cable
    std::unique_ptr<ByteCable> bytes;  // or a byte cable
    std::unique_ptr<UsbPipe> usb;      // or a direct USB link (USB calculator, USB socket)
    std::string error;
    CableError kind = CableError::None;
};

// Where the system shows its devices; tests point these at a directory of their own.
struct SystemRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// A PortTable entry: 0..3 a parallel port (ppdev), 4..7 a serial port (ttyS), found by the
// entry's base address.
CableOpenResult OpenPortCable(int portNum);
CableOpenResult OpenPortCable(int portNum, SysIo& io, const SystemRoots& roots);

// Any parallel or serial port device node (/dev/ttyUSB0, /dev/parport2): its kind is asked of
// the device itself, and it drives the lines whatever register address is written.
CableOpenResult OpenDeviceCable(const std::string& path);
CableOpenResult OpenDeviceCable(const std::string& path, SysIo& io, const SystemRoots& roots = {});

// The socket cable: connects to the outside program listening at path.
CableOpenResult OpenSocketCable(const std::string& path);
CableOpenResult OpenSocketCable(const std::string& path, SysIo& io);

// One of them by the user's choice. portNum also decides the register addresses in the link
// state for a device or socket cable. A gray cable or a SilverLink opens as a byte cable.
struct CableChoice {
    enum class Kind { Port, Device, Socket, Gray, SilverLink, UsbCalculator, UsbSocket };
    Kind kind = Kind::Port;
    int portNum = 0;
    // Device, Socket, Gray and UsbSocket; the BUS-PORT of a SilverLink or USB calculator (empty:
    // the first found).
    std::string path;
};
CableOpenResult OpenCable(const CableChoice& choice);
CableOpenResult OpenCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots);
CableOpenResult OpenCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots,
                          UsbIo& usb);

// The kinds of port device, for the messages and fixes that depend on it.
enum class PortKind { Parallel, Serial };

// The one message for a device that the system refused to open or claim with this errno:
// names the device and tells the fix. With io, a permission failure names the group of the
// device node as the node has it, and a group only when joining it would let the user open it.
CableOpenResult DeviceOpenFailure(PortKind kind, const std::string& path, int error);
CableOpenResult DeviceOpenFailure(PortKind kind, const std::string& path, int error, SysIo& io);

// What to do about a device node this user may not open, from the node's owner, group and mode
// ("Join the dialout group (the group of /dev/ttyUSB0): ..."); empty when its node is unknown.
std::string PermissionAdvice(const std::string& path, SysIo& io);

// A set-up step of an opened serial device failed with errno: closes fd and gives the message
// ("PATH: WHAT failed: why"; a port another program holds gives the busy message).
CableOpenResult SerialSetupFailure(SysIo& io, int fd, const std::string& path, const char* what);
CableOpenResult CableFailure(CableError kind, std::string text);

} // namespace quenbix
