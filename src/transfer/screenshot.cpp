// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/screenshot.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "link/host.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/usb_transfers.h"

namespace quenbix {
namespace {

struct Geometry {
    int bytes; // read from the calculator
    int width;
    int height;
    int bytesPerRow;
};

// The clipped reading keeps the TI-89's visible 160 x 100 of the 240 x 128 bitmap.
Geometry GeometryFor(const ScreenSpec& screen, bool clipped) {
    if (clipped) return {screen.bytes, 160, 100, 20};
    return {screen.bytes, screen.width, screen.height, screen.width / 8};
}

void Progress(LinkState& s, std::int32_t count, std::int32_t total) {
    if (s.MeterCtl) s.MeterCtl->SetProgress(count, total);
}

void Stopped(LinkState& s, LinkHost& host) {
    host.SetStatus("Ready.");
    s.ImageBuf.clear();
    s.ImageBuf.shrink_to_fit();
}

void Report(LinkState& s, LinkHost& host, const char* text, MsgIcon icon) {
    host.MessageBox("Quenbix", text, MsgButtons::Ok, icon);
    host.SetStatus(text);
    s.ImageBuf.clear();
    s.ImageBuf.shrink_to_fit();
}

void Deliver(LinkState& s, LinkHost& host, const ScreenBitmap& bitmap);

// Over direct USB: the calculator's screen parameter, a one-bit screen turned into the
// bitmap's 0-is-black, a colour one kept in colour; the TI-89 Titanium's clipped to 160 x 100
// with the clip option as on the link port.
void UsbScreen(LinkState& s, LinkHost& host) {
    const UsbTarget target = UsbTargetOf(s, std::chrono::milliseconds{4000});
    if (!target.spec) return Report(s, host, UsbModelUnknownText().c_str(), MsgIcon::Error);
    dusb::UsbScreen screen;
    if (UsbScreenShot(s, host, target, screen) != RequestResult::Done) return Stopped(s, host);
    ScreenBitmap bitmap;
    const bool clipped = s.Ti89ClipSS && target.spec->folders && !screen.colour;
    bitmap.width = clipped ? target.spec->visibleWidth : screen.width;
    bitmap.height = clipped ? target.spec->visibleHeight : screen.height;
    if (screen.colour) {
        bitmap.rgb.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
        for (std::size_t i = 0; i < bitmap.rgb.size(); ++i) {
            const unsigned px =
                static_cast<unsigned>(screen.bytes[2 * i] << 8 | screen.bytes[2 * i + 1]);
            const unsigned r = (px >> 11) & 31, g = (px >> 5) & 63, b = px & 31;
            bitmap.rgb[i] = (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
        }
    } else {
        const int from = screen.width / 8;
        bitmap.bytesPerRow = (bitmap.width + 7) / 8;
        bitmap.bits.assign(static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height, 0);
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                if (!((screen.bytes[static_cast<std::size_t>(y) * from + x / 8] >> (7 - x % 8)) &
                      1))
                    bitmap.bits[static_cast<std::size_t>(y) * bitmap.bytesPerRow + x / 8] |=
                        static_cast<unsigned char>(0x80 >> (x % 8));
    }
    Deliver(s, host, bitmap);
}

} // namespace

void ScreenShot(LinkState& s, LinkHost& host) {
    if (s.Usb) return UsbScreen(s, host);
    if (SpecOf(s.CalcModel).screen.colour) {
        // What a colour model answers a screen request on the link port is not known.
        return Report(s, host,
                      ("Screen shot not supported on this model: the " +
                       std::string(SpecOf(s.CalcModel).title) +
                       " sends no screen image over the link port.")
                          .c_str(),
                      MsgIcon::Error);
    }
    SendShortPacket(s, host, CmdScreen);
    // The calculator's acknowledge and the header of its data packet; only the machine ID is used.
    GetBlock(s, host, s.HeaderBuf, 8, false);
    if (!s.Transferring) return host.SetStatus("Ready.");
    AdoptMachineId(s, s.HeaderBuf[0]);
    const bool clipped = s.Ti89ClipSS && s.CalcFamily == Family::Ti89;
    const Geometry g = GeometryFor(SpecOf(s.CalcModel).screen, clipped);
    ShowCalcType(s, host);
    // A data packet of another size is not this model's screen (a colour model taken for a
    // TI-84 Plus, or a calculator gone astray): nothing is read as an image.
    if (s.HeaderBuf[5] != CmdData || PacketWord(s.HeaderBuf + 6) != g.bytes) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Screen shot not supported on this model: the calculator answered with "
                      "packet 0x%02X of %u bytes where a %s sends a screen of %d bytes.",
                      s.HeaderBuf[5], static_cast<unsigned>(PacketWord(s.HeaderBuf + 6)),
                      SpecOf(s.CalcModel).title, g.bytes);
        s.Transferring = 0;
        return Report(s, host, text, MsgIcon::Error);
    }
    s.ImageBuf.assign(static_cast<std::size_t>(g.bytes), 0);

    // The checksum covers every byte sent, also those the clipped reading drops.
    std::uint16_t sum = 0;
    auto next = [&]() {
        const std::uint8_t b = GetByte(s, host);
        sum = static_cast<std::uint16_t>(sum + b);
        return b;
    };
    if (!clipped) {
        for (int i = 0; i < g.bytes; ++i) {
            s.ImageBuf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(~next());
            Progress(s, i, g.bytes + 10);
            if (!s.Transferring) return Stopped(s, host);
        }
    } else {
        for (int r = 0; r < 100; ++r) {
            for (int c = 0; c < 20; ++c) {
                s.ImageBuf[static_cast<std::size_t>(20 * r + c)] =
                    static_cast<std::uint8_t>(~next());
                Progress(s, 30 * r + c, 3840);
                if (!s.Transferring) return Stopped(s, host);
            }
            for (int c = 20; c < 30; ++c)
                next(); // the rest of the 30-byte row
            if (!s.Transferring) return Stopped(s, host);
        }
        for (int k = 0; k < 840; ++k) {
            next();
            Progress(s, 3000 + k, 3840);
            if (!s.Transferring) return Stopped(s, host);
        }
    }
    // The packet's checksum, then the acknowledge the calculator waits for.
    GetBlock(s, host, s.ReplyBuf, 2, false);
    if (!s.Transferring) return Stopped(s, host);
    SendAck(s, host);
    // Stopped during the acknowledge, or a stop asked for since: no picture is delivered.
    if (CheckAbort(s, host)) return Stopped(s, host);
    if (PacketWord(s.ReplyBuf) != sum) {
        return Report(s, host, "The screen image arrived damaged (checksum error). Try again.",
                      MsgIcon::Error);
    }

    ScreenBitmap bitmap;
    bitmap.width = g.width;
    bitmap.height = g.height;
    bitmap.bytesPerRow = g.bytesPerRow;
    bitmap.bits.assign(s.ImageBuf.begin(), s.ImageBuf.begin() + g.bytesPerRow * g.height);
    Deliver(s, host, bitmap);
}

namespace {

void Deliver(LinkState& s, LinkHost& host, const ScreenBitmap& bitmap) {
    switch (host.DeliverScreen(bitmap)) {
    case ScreenDelivery::Delivered:
        host.SetStatus("Screen copied to clipboard. Ready.");
        break;
    case ScreenDelivery::BitmapFailed:
        return Report(s, host, "Error: Unable to create Bitmap.", MsgIcon::None);
    case ScreenDelivery::ClipboardFailed:
        return Report(s, host, "Error: Unable to open Clipboard!", MsgIcon::None);
    }
    s.ImageBuf.clear();
    s.ImageBuf.shrink_to_fit();
}

} // namespace

void HandleScreenShot(LinkState& s, LinkHost& host) {
    host.SetStatus("Getting ScreenShot...");
    ScreenShot(s, host);
}

} // namespace quenbix
