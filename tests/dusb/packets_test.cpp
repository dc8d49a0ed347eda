// SPDX-License-Identifier: GPL-3.0-or-later
// Raw and virtual packet framing against the byte sequences of the protocol notes' examples.
#include <gtest/gtest.h>

#include "dusb/bytes.h"
#include "dusb/parameters.h"
#include "dusb/raw_packet.h"
#include "dusb/variable_packets.h"
#include "dusb/virtual_packet.h"

namespace quenbix::dusb {
namespace {

using test::Concat;
using test::Hex;

std::vector<std::uint8_t> OneFrame(VirtualType type, const std::vector<std::uint8_t>& body,
                                   std::uint32_t chunk = 250) {
    const auto frames = SplitVirtual(static_cast<std::uint16_t>(type), body, chunk);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? std::vector<std::uint8_t>{} : frames[0];
}

TEST(DusbFraming, SetUpExchangeMatchesTheNotes) {
    EXPECT_EQ(EncodeBufferSize(RawType::BufferSizeRequest, 0x400),
              Hex("00 00 00 04 01 00 00 04 00"));
    EXPECT_EQ(EncodeBufferSize(RawType::BufferSizeAllocation, 0xFA),
              Hex("00 00 00 04 02 00 00 00 FA"));
    EXPECT_EQ(OneFrame(VirtualType::SetMode, EncodeSetMode(Mode::Normal)),
              Hex("00 00 00 10 04 00 00 00 0A 00 01 00 03 00 01 00 00 00 00 07 D0"));
    EXPECT_EQ(EncodeAcknowledgement(), Hex("00 00 00 02 05 E0 00"));
    EXPECT_EQ(OneFrame(VirtualType::ModeAcknowledgement, Hex("00 00 07 D0")),
              Hex("00 00 00 0A 04 00 00 00 04 00 12 00 00 07 D0"));
    std::uint32_t value = 0;
    EXPECT_EQ(DecodeSetMode(Hex("00 02 00 01 00 00 00 00 07 D0"), value), Mode::Basic);
    EXPECT_EQ(value, 2000u);
}

TEST(DusbFraming, ShortRepliesMatchTheNotes) {
    EXPECT_EQ(OneFrame(VirtualType::ParameterRequest, EncodeParameterRequest({param::OsVersion})),
              Hex("00 00 00 0A 04 00 00 00 04 00 07 00 01 00 0B"));
    EXPECT_EQ(OneFrame(VirtualType::Delay, Hex("00 01 D4 C0")),
              Hex("00 00 00 0A 04 00 00 00 04 BB 00 00 01 D4 C0"));
    EXPECT_EQ(OneFrame(VirtualType::DataAcknowledgement, Hex("01")),
              Hex("00 00 00 07 04 00 00 00 01 AA 00 01"));
    EXPECT_EQ(OneFrame(VirtualType::EndOfTransmission, {}),
              Hex("00 00 00 06 04 00 00 00 00 DD 00"));
    EXPECT_EQ(OneFrame(VirtualType::Error, Hex("00 22")),
              Hex("00 00 00 08 04 00 00 00 02 EE 00 00 22"));

    // The OS version answer: one valid parameter of 4 bytes.
    std::vector<Parameter> params;
    std::string error;
    ASSERT_TRUE(DecodeParameterData(Hex("00 01 00 0B 00 00 04 00 02 2B 00"), params, error));
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].id, param::OsVersion);
    EXPECT_TRUE(params[0].present);
    EXPECT_EQ(params[0].value, Hex("00 02 2B 00"));
    EXPECT_EQ(OneFrame(VirtualType::ParameterData, EncodeParameterData(params)),
              Hex("00 00 00 11 04 00 00 00 0B 00 08 00 01 00 0B 00 00 04 00 02 2B 00"));
    // The product name of the notes: 25 bytes, no terminator; and a parameter not available.
    ASSERT_TRUE(DecodeParameterData(
        Concat({Hex("00 02 00 02 00 00 19"), std::vector<std::uint8_t>(25, 'x'), Hex("00 22 01")}),
        params, error));
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].value.size(), 25u);
    EXPECT_FALSE(params[1].present);
}

TEST(DusbFraming, DirectoryListingMatchesTheNotes) {
    EXPECT_EQ(OneFrame(VirtualType::DirectoryRequest, EncodeDirectoryRequest(ListingAttributes())),
              Hex("00 00 00 1D 04 00 00 00 17 00 09 00 00 00 06 00 02 00 03 00 05 00 01 00 41 "
                  "00 42 00 01 00 01 00 01 01"));
    const auto entry = Hex("00 01 41 00 00 06 00 02 00 00 04 F0 07 00 00 00 03 00 00 01 00 00 05 "
                           "01 00 01 00 00 04 00 00 00 09 00 41 01 00 42 01");
    VariableHeader h;
    ASSERT_TRUE(DecodeVariableHeader(entry, h));
    EXPECT_EQ(h.name.folder, "");
    EXPECT_EQ(h.name.name, "A");
    EXPECT_EQ(AttributeNumber(h.attrs, attr::Type), 0xF0070000u);
    EXPECT_EQ(AttributeNumber(h.attrs, attr::Archived), 0u);
    EXPECT_EQ(AttributeNumber(h.attrs, attr::Size), 9u);
    EXPECT_EQ(FindAttribute(h.attrs, attr::AppVarCreator), nullptr); // flagged not available
    EXPECT_EQ(FindAttribute(h.attrs, attr::Locked), nullptr);
    EXPECT_EQ(OneFrame(VirtualType::VariableHeader, EncodeVariableHeader(h)),
              Concat({Hex("00 00 00 2D 04 00 00 00 27 00 0A"), entry}));
}

TEST(DusbFraming, RequestToSendMatchesTheComputedExample) {
    SendRequest r;
    r.name = {"", "ABC"};
    r.size = 16;
    r.attrs = {NumberAttribute(attr::Type, 0xF0070005, 4), NumberAttribute(attr::Archived, 0, 1),
               NumberAttribute(attr::Version, 0, 4)};
    const auto body = EncodeRequestToSend(r);
    EXPECT_EQ(body, Hex("00 03 41 42 43 00 00 00 00 10 01 00 03 00 02 00 04 F0 07 00 05 00 03 00 "
                        "01 00 00 08 00 04 00 00 00 00"));
    SendRequest back;
    ASSERT_TRUE(DecodeRequestToSend(body, back));
    EXPECT_EQ(back.name.name, "ABC");
    EXPECT_EQ(back.size, 16u);
    EXPECT_EQ(AttributeNumber(back.attrs, attr::Type), 0xF0070005u);
}

TEST(DusbFraming, NameBlocksAndRequestsRoundTripAndRefuseDamage) {
    // A TI-89 Titanium name with its folder; a folderless one.
    std::vector<std::uint8_t> block;
    AppendNameBlock(block, {"main", "prog"});
    EXPECT_EQ(block, Hex("04 6D 61 69 6E 00 04 70 72 6F 67 00"));
    VarRequest v{{"main", "prog"},
                 {attr::Archived, attr::Version},
                 {NumberAttribute(attr::RequestType, 0xF00C0012, 4)}};
    VarRequest vb;
    ASSERT_TRUE(DecodeVariableRequest(EncodeVariableRequest(v), vb));
    EXPECT_EQ(vb.name.folder, "main");
    EXPECT_EQ(vb.wanted, v.wanted);
    DeleteRequest d{{"", "A"}, {NumberAttribute(attr::Type, 0xF0070000, 4)}};
    DeleteRequest db;
    ASSERT_TRUE(DecodeDelete(EncodeDelete(d), db));
    EXPECT_EQ(db.name.name, "A");

    // Every cut of a header is refused, never read past its end.
    auto body = EncodeVariableHeader({{"main", "prog"}, {NumberAttribute(attr::Size, 9, 4)}});
    for (std::size_t n = 0; n < body.size(); ++n) {
        VariableHeader h;
        EXPECT_FALSE(DecodeVariableHeader({body.begin(), body.begin() + static_cast<long>(n)}, h))
            << n;
    }
    // A name part that lacks its closing 00.
    VariableHeader h;
    EXPECT_FALSE(DecodeVariableHeader(Hex("00 01 41 07 00 00"), h));
}

TEST(DusbFraming, ScreenReplySplitsAsComputedInTheNotes) {
    std::vector<std::uint8_t> body = Hex("00 01 00 22 00 03 00");
    for (int i = 0; i < 768; ++i)
        body.push_back(static_cast<std::uint8_t>(i));
    const auto frames = SplitVirtual(0x0008, body, 250);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(frames[i].begin(), frames[i].begin() + 5),
                  Hex("00 00 00 FA 03"));
    EXPECT_EQ(std::vector<std::uint8_t>(frames[3].begin(), frames[3].begin() + 5),
              Hex("00 00 00 1F 04"));
    EXPECT_EQ(std::vector<std::uint8_t>(frames[0].begin() + 5, frames[0].begin() + 18),
              Hex("00 00 03 07 00 08 00 01 00 22 00 03 00"));
    EXPECT_EQ(frames[0][18 + 236], 236); // screen bytes 0-236 in the first chunk
    EXPECT_EQ(frames[1][5], 237);
    EXPECT_EQ(frames[3][5], 737 % 256);

    // Joined again, chunk by chunk.
    VirtualAssembler joiner(1 << 16);
    VirtualPacket out;
    std::string error;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::uint8_t> data(frames[i].begin() + 5, frames[i].end());
        const auto status = joiner.Add(data, i + 1 == frames.size(), out, error);
        EXPECT_EQ(status, i + 1 == frames.size() ? VirtualAssembler::Status::Packet
                                                 : VirtualAssembler::Status::NeedMore);
    }
    EXPECT_EQ(out.type, 0x0008);
    EXPECT_EQ(out.data, body);
}

TEST(DusbFraming, RawFramerTakesAnyCutAndRefusesBadHeaders) {
    const auto a = EncodeAcknowledgement();
    const auto b = OneFrame(VirtualType::EndOfTransmission, {});
    const auto both = Concat({a, b});
    // Fed one byte at a time, or both packets in one transfer: the same two packets.
    for (std::size_t cut : {std::size_t{1}, both.size()}) {
        RawFramer framer;
        std::vector<RawPacket> got;
        std::string error;
        for (std::size_t at = 0; at < both.size(); at += cut) {
            framer.Feed(both.data() + at, std::min(cut, both.size() - at));
            RawPacket p;
            while (framer.Next(250, p, error) == RawFramer::Status::Packet)
                got.push_back(p);
        }
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, 5);
        EXPECT_EQ(got[1].data, Hex("00 00 00 00 DD 00"));
    }
    struct Case {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"00 00 00 FB 03", "virtual data of 251 data bytes, more than the 250 agreed"},
        {"FF FF FF FF 04",
         "virtual data (last) of 4294967295 data bytes, more than the 250 agreed"},
        {"00 00 00 02 06 E0 00", "raw packet of unknown type 6"},
        {"00 00 00 00 00", "raw packet of unknown type 0"},
    };
    for (const Case& c : cases) {
        RawFramer framer;
        const auto bytes = Hex(c.bytes);
        framer.Feed(bytes.data(), bytes.size());
        RawPacket p;
        std::string error;
        EXPECT_EQ(framer.Next(250, p, error), RawFramer::Status::Error) << c.bytes;
        EXPECT_EQ(error, c.error);
    }
}

TEST(DusbFraming, AssemblerRefusesWrongLengths) {
    struct Case {
        std::vector<std::vector<std::uint8_t>> chunks; // the last one is the last chunk
        const char* error;
    } cases[] = {
        {{Hex("00 00 00 02 DD 00 01 02 03")},
         "end of transmission longer than its announced 2 bytes"},
        {{Hex("00 00 00 04 EE 00 00")}, "error ended after 1 of its 4 bytes"},
        {{Hex("00 00 00")}, "a virtual packet of 3 bytes, shorter than its header"},
        {{Hex("00 10 00"), Hex("01 00 0D")},
         "variable contents announcing 1048577 bytes, more than "
         "the 65536 taken"},
    };
    for (const Case& c : cases) {
        VirtualAssembler joiner(1 << 16);
        VirtualPacket out;
        std::string error;
        VirtualAssembler::Status status = VirtualAssembler::Status::NeedMore;
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
            status = joiner.Add(c.chunks[i], i + 1 == c.chunks.size(), out, error);
        EXPECT_EQ(status, VirtualAssembler::Status::Error) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace quenbix::dusb
