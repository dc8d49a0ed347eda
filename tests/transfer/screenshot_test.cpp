// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "link/packets.h"
#include "transfer/screenshot.h"
#include "transfer/transfer_fixture.h"

namespace quenbix::test {
namespace {

struct ScreenShotTest : TransferFixture {
    // The calculator answers the request with its acknowledge and the image.
    void ScriptScreen(ScriptedCalculator& c, std::uint8_t id, const Bytes& image,
                      bool corrupt = false) {
        c.Expect(4);
        Bytes packet = DataPacket(id, CmdData, image);
        if (corrupt) packet.back() ^= 1;
        c.Send(Concat({Ack(id), packet}));
        c.Expect(4); // the acknowledge of the image
    }
};

TEST_F(ScreenShotTest, GeometryByModel) {
    struct Case {
        std::uint8_t id;
        bool clip;
        int bytes, width, height, bytesPerRow;
        const char* label;
    };
    const Case cases[] = {
        {0x83, false, 768, 96, 64, 12, "TI83"},          {0x86, false, 1024, 128, 64, 16, "TI86"},
        {0x98, false, 3840, 240, 128, 30, "TI89,TI92+"}, {0x89, true, 3840, 160, 100, 20, "TI92"},
        {0x85, true, 1024, 128, 64, 16, "TI85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        s.Ti89ClipSS = c.clip;
        SetCalcType(s, 5);
        host.screens.clear();
        Bytes image(static_cast<std::size_t>(c.bytes));
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7);
        image[0] = 0xF0;
        ScriptScreen(calc2, c.id, image);
        s.Transferring = 1;
        HandleScreenShot(s, host);

        EXPECT_EQ(Bytes(calc2.FromPc().begin(), calc2.FromPc().begin() + 4),
                  (Bytes{5, 0x6D, 0, 0}));
        EXPECT_EQ(Bytes(calc2.FromPc().begin() + 4, calc2.FromPc().end()),
                  Ack(NormaliseMachineId(c.id)));
        ASSERT_EQ(host.screens.size(), 1u);
        const ScreenBitmap& bm = host.screens[0];
        EXPECT_EQ(bm.width, c.width);
        EXPECT_EQ(bm.height, c.height);
        EXPECT_EQ(bm.bytesPerRow, c.bytesPerRow);
        ASSERT_EQ(bm.bits.size(), static_cast<std::size_t>(c.bytesPerRow * c.height));
        EXPECT_EQ(bm.bits[0], 0x0F); // dark pixels become black (0) bits
        // Row 1 starts with byte bytesPerRow of the image in the whole reading, byte 30 when
        // clipped.
        const std::size_t src = c.bytesPerRow == 20 ? 30 : static_cast<std::size_t>(c.bytesPerRow);
        EXPECT_EQ(bm.bits[static_cast<std::size_t>(c.bytesPerRow)],
                  static_cast<std::uint8_t>(~image[src]));
        EXPECT_EQ(host.LastStatus(), "Screen copied to clipboard. Ready.");
        EXPECT_EQ(host.modelLabels.back(), c.label);
        EXPECT_TRUE(calc2.Done());
    }
}

TEST_F(ScreenShotTest, DamagedImageIsNotDelivered) {
    ScriptScreen(calc, 0x83, Bytes(768, 0x11), true);
    s.Transferring = 1;
    ScreenShot(s, host);
    EXPECT_TRUE(host.screens.empty());
    EXPECT_TRUE(HasMessage("damaged"));
    EXPECT_TRUE(calc.Done()); // acknowledged all the same: the calculator is not left waiting
}

TEST_F(ScreenShotTest, DeliveryFailuresAreReported) {
    struct Case {
        ScreenDelivery result;
        const char* text;
    };
    for (const Case& c :
         {Case{ScreenDelivery::BitmapFailed, "Error: Unable to create Bitmap."},
          Case{ScreenDelivery::ClipboardFailed, "Error: Unable to open Clipboard!"}}) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        ScriptScreen(calc2, 0x83, Bytes(768, 0));
        host.screenResult = c.result;
        host.messages.clear();
        s.Transferring = 1;
        ScreenShot(s, host);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].title, "Quenbix");
        EXPECT_EQ(host.messages[0].text, c.text);
        EXPECT_EQ(host.LastStatus(), c.text);
    }
}

TEST_F(ScreenShotTest, StopBeforeTheReplyKeepsTheModel) {
    calc.Expect(4); // the request, then silence
    SetCalcType(s, 6);
    s.Transferring = 1;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == 3) StopTransfer(s);
    };
    ScreenShot(s, host);
    EXPECT_EQ(s.CalcType, 6);
    EXPECT_EQ(host.LastStatus(), "Ready.");
    EXPECT_TRUE(host.screens.empty());
    EXPECT_EQ(line.PcDriven(), 3);
}

} // namespace
} // namespace quenbix::test
