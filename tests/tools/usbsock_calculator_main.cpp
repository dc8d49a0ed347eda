// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix-usbsock-calc MODEL PATH [--load FILE]... [--unplug-after N] [--cut]: the virtual USB
// calculator at the far end of a USB socket cable. It listens at PATH (SOCK_SEQPACKET), takes
// one connection, and answers each message (one bulk OUT transfer) with its bulk IN transfers,
// one message each, until the PC closes the socket. Prints "ready" on stdout once listening.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vcalc/usb_calculator.h"

using namespace quenbix;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL PATH [--load FILE]... [--unplug-after N]\n", argv[0]);
        return 2;
    }
    const auto model = dusb::ParseUsbModel(argv[1]);
    if (!model) {
        std::fprintf(stderr, "unknown model %s\n", argv[1]);
        return 2;
    }
    vcalc::UsbCalculator calc(*model);
    long unplugAfter = -1;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--load" && i + 1 < argc) {
            std::string error;
            if (!calc.LoadFile(argv[++i], error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        } else if (a == "--unplug-after" && i + 1 < argc) {
            unplugAfter = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
    unlink(argv[2]);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return 1;
    std::vector<std::uint8_t> buffer(1 << 16);
    long transfers = 0;
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (unplugAfter >= 0 && ++transfers > unplugAfter) break; // unplugged: the socket closes
        calc.Send(buffer.data(), static_cast<std::size_t>(n), std::chrono::milliseconds{0});
        for (;;) {
            std::size_t got = 0;
            if (calc.Receive(buffer.data(), buffer.size(), got, std::chrono::milliseconds{0}) !=
                    PipeResult::Ok ||
                got == 0)
                break;
            if (unplugAfter >= 0 && ++transfers > unplugAfter) goto unplugged;
            if (send(fd, buffer.data(), got, MSG_NOSIGNAL) < 0) goto unplugged;
        }
    }
unplugged:
    close(fd);
    close(listener);
    unlink(argv[2]);
    return 0;
}
