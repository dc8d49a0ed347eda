#include <gtest/gtest.h>

#include "files/file_info.h"
#include "files/fixture_files.h"
#include "files/flash_file.h"
#include "files/read_back.h"

namespace quenbix::files {
namespace {

using test::LoadFixture;

// The application bytes the fixtures were made from.
std::vector<std::uint8_t> AppPage0() {
    std::vector<std::uint8_t> b = {0x80, 0x0F, 0,   0,   0,   0x3C, 0x80, 0x48,
                                   'T',  'I',  'N', 'Y', 'A', 'P',  'P',  0};
    for (std::uint8_t i = 0; i < 24; ++i)
        b.push_back(i);
    return b;
}

TEST(FlashFile, HeaderFieldsOfAnApplication) {
    const auto f = LoadFixture("tiny_app.8xk");
    const auto r = ReadFlashFile(f, "tiny_app.8xk");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.value->parts.size(), 1u);
    const FlashPart& p = r.value->objectPart();
    EXPECT_EQ(p.nameText(), "TinyApp");
    EXPECT_EQ(p.revisionMajor, 1);
    EXPECT_EQ(p.revisionMinor, 2);
    EXPECT_TRUE(p.intelHex());
    EXPECT_EQ(p.device, kFlashDevice83Plus);
    EXPECT_EQ(p.dataType, kFlashApp);
    EXPECT_EQ(p.payload.offset, kFlashHeaderSize);
    EXPECT_EQ(p.payload.length, f.size() - kFlashHeaderSize);
    EXPECT_FALSE(p.truncated);
    EXPECT_FALSE(IsFlashOs(*r.value));
    EXPECT_TRUE(r.value->warnings.empty());
}

TEST(FlashFile, IntelHexDecodesIntoPagesAndSendBlocks) {
    const auto f = LoadFixture("two_page_app.8xk");
    const auto r = ReadFlashFile(f, "t");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto image = DecodeFlashPart(f, r.value->objectPart(), "t");
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image.value->segments.size(), 2u);
    EXPECT_EQ(image.value->segments[0].page, 0);
    EXPECT_EQ(image.value->segments[0].address, 0x4000);
    EXPECT_EQ(image.value->segments[0].data, AppPage0()); // two records joined
    EXPECT_EQ(image.value->segments[1].page, 1);
    EXPECT_EQ(image.value->segments[1].data.size(), 20u);
    EXPECT_EQ(image.value->pages(), 2u);
    EXPECT_EQ(image.value->size(), 60u);
    EXPECT_EQ(image.value->sections, 1);

    // 16-byte blocks: 40 bytes give 16, 16, 8 on page 0, then 16 and 4 on page 1.
    const auto blocks = SplitFlashBlocks(*image.value, 16);
    ASSERT_EQ(blocks.size(), 5u);
    const std::uint16_t addresses[] = {0x4000, 0x4010, 0x4020, 0x4000, 0x4010};
    const std::uint16_t pages[] = {0, 0, 0, 1, 1};
    const std::size_t sizes[] = {16, 16, 8, 16, 4};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].address, addresses[i]) << i;
        EXPECT_EQ(blocks[i].page, pages[i]) << i;
        EXPECT_EQ(blocks[i].data.size(), sizes[i]) << i;
    }
    const auto padded = SplitFlashBlocks(*image.value, 128, true, 0xFF);
    ASSERT_EQ(padded.size(), 2u);
    EXPECT_EQ(padded[0].data.size(), 128u);
    EXPECT_EQ(padded[0].data[40], 0xFF);
    EXPECT_EQ(padded[0].data[39], 23);
}

// An application received from a calculator is written back into the same file.
TEST(FlashFile, WriterRoundTripsApplicationsByteForByte) {
    for (const char* fixture : {"tiny_app.8xk", "two_page_app.8xk", "tiny_app.89k"}) {
        const auto f = LoadFixture(fixture);
        const auto r = ReadFlashFile(f, fixture);
        ASSERT_TRUE(r.ok()) << r.error;
        const FlashPart& p = r.value->objectPart();
        const auto image = DecodeFlashPart(f, p, fixture);
        ASSERT_TRUE(image.ok()) << image.error;
        FlashObject o;
        o.device = p.device;
        o.dataType = p.dataType;
        o.name = p.nameText();
        o.revisionMajor = p.revisionMajor;
        o.revisionMinor = p.revisionMinor;
        std::copy_n(p.date, 4, o.date);
        std::copy_n(p.hardware, 2, o.hardware);
        o.intelHex = p.intelHex();
        if (o.intelHex) {
            o.segments = image.value->segments;
        } else {
            o.binary = image.value->segments[0].data;
        }
        const auto built = BuildFlashFile(o);
        ASSERT_TRUE(built.ok()) << built.error;
        EXPECT_EQ(*built.value, f) << fixture;
        EXPECT_EQ(ReadBackProblem(*built.value, 1, fixture), "") << fixture;
    }
    FlashObject unnamed;
    EXPECT_FALSE(BuildFlashFile(unnamed).ok());
    FlashObject past;
    past.name = "X";
    past.segments.push_back({0, 0xFFF0, std::vector<std::uint8_t>(32, 1)});
    EXPECT_NE(BuildFlashFile(past).error.find("past address 0xFFFF"), std::string::npos);
}

TEST(FlashFile, OperatingSystemsAreRecognised) {
    struct Case {
        const char* fixture;
        bool os;
    };
    const Case cases[] = {{"tiny_os.8xu", true},      {"tiny_os.v2u", true},
                          {"tiny_app.8xk", false},    {"tiny_app.89k", false},
                          {"ti83p_hello.8xp", false}, {"licence_and_app.8xk", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsFlashOsFile(LoadFixture(c.fixture)), c.os) << c.fixture;
    const auto os = LoadFixture("tiny_os.8xu");
    const auto image = DecodeFlashPart(os, ReadFlashFile(os, "os").value->objectPart(), "os");
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.value->sections, 3);
    const FileInfo info = DescribeFile(os, "os.8xu");
    EXPECT_EQ(info.kind, "operating system");
    EXPECT_NE(RenderInfoText({info}).find("warning: an operating system: send refuses it"),
              std::string::npos);
}

TEST(FlashFile, DamagedAndOddFiles) {
    const auto bad = LoadFixture("bad_record.8xk");
    const auto r = ReadFlashFile(bad, "bad_record.8xk");
    ASSERT_TRUE(r.ok()); // the header reads; the HEX does not
    const auto image = DecodeFlashPart(bad, r.value->objectPart(), "bad_record.8xk");
    ASSERT_FALSE(image.ok());
    EXPECT_NE(image.error.find("'bad_record.8xk': Intel HEX record 3: its checksum does not hold"),
              std::string::npos)
        << image.error;
    EXPECT_NE(DescribeFile(bad, "bad_record.8xk").error, "");

    // A size field beyond the file: what is there is read, with a warning.
    const FileInfo big = DescribeFile(LoadFixture("size_too_large.8xk"), "big.8xk");
    EXPECT_EQ(big.error, "");
    ASSERT_EQ(big.warnings.size(), 1u);
    EXPECT_NE(big.warnings[0].find("gives 300000 bytes, the file holds"), std::string::npos);

    // A licence part and a two-byte checksum before the application.
    const auto two = LoadFixture("licence_and_app.8xk");
    const auto parts = ReadFlashFile(two, "two");
    ASSERT_TRUE(parts.ok()) << parts.error;
    ASSERT_EQ(parts.value->parts.size(), 2u);
    EXPECT_EQ(parts.value->object, 1u);
    EXPECT_EQ(parts.value->objectPart().nameText(), "TinyApp");
    EXPECT_EQ(parts.value->trailingBytes, 0u);

    auto nameTooLong = LoadFixture("tiny_app.8xk");
    nameTooLong[16] = 9;
    EXPECT_NE(ReadFlashFile(nameTooLong, "n").error.find("name length of 9"), std::string::npos);
    const std::vector<std::uint8_t> cut(nameTooLong.begin(), nameTooLong.begin() + 50);
    EXPECT_NE(ReadFlashFile(cut, "c").error.find("cut short, 50 of 78"), std::string::npos);
    const struct {
        const char* text;
        const char* says;
    } hex[] = {
        {":00000001FF\r\n:0", "record 2: not a record"},
        {":0100000041BE\r\n", "no end record"},
        {":02000000AB", "announces 2 data bytes and holds 0"},
        {":0200000041G100", "not a hex digit"},
        {":030000004142BE", "announces 3 data bytes and holds 2"},
        {":0000000AF6", "type 10"},
        {":03000002000102F8", "page record with 3 data bytes"},
    };
    for (const auto& h : hex) {
        const std::string t = h.text;
        const auto d = DecodeIntelHex(std::vector<std::uint8_t>(t.begin(), t.end()), "h");
        ASSERT_FALSE(d.ok()) << h.text;
        EXPECT_NE(d.error.find(h.says), std::string::npos) << d.error;
    }
    // LF alone and a final CR LF are taken.
    const std::string lf = ":020000020000FC\n:0100000041BE\n:00000001FF\r\n";
    EXPECT_TRUE(DecodeIntelHex(std::vector<std::uint8_t>(lf.begin(), lf.end()), "lf").ok());
}

TEST(FlashFile, InfoDescribesNameVersionSizeAndPages) {
    const FileInfo app = DescribeFile(LoadFixture("two_page_app.8xk"), "two_page_app.8xk");
    ASSERT_EQ(app.error, "");
    EXPECT_EQ(RenderInfoText({app}),
              "two_page_app.8xk: Flash application for the TI-83 Plus/TI-84 Plus family: "
              "TwoPage, version 01.02, 60 bytes, 2 pages, dated 2026-12-24\n");
    const FileInfo ti89t = DescribeFile(LoadFixture("tiny_app.89k"), "tiny_app.89k");
    ASSERT_TRUE(ti89t.flash.has_value());
    EXPECT_EQ(ti89t.flash->device, "TI-89 Titanium");
    EXPECT_EQ(ti89t.flash->size, 32u);
    EXPECT_EQ(ti89t.flash->pages, 0u);
    EXPECT_EQ(ti89t.checksumsOk, std::nullopt);
    EXPECT_TRUE(AllFilesRead({app, ti89t}));
}

TEST(FlashFile, ExtensionsByDeviceAndType) {
    struct Case {
        std::uint8_t device, type;
        bool ce, v200;
        const char* ext;
    };
    const Case cases[] = {
        {kFlashDevice83Plus, kFlashApp, false, false, "8xk"},
        {kFlashDevice83Plus, kFlashApp, true, false, "8ek"},
        {kFlashDevice83Plus, kFlashOs, false, false, "8xu"},
        {kFlashDevice83Plus, kFlashOs, true, false, "8eu"},
        {kFlashDevice83Plus, kFlashCertificate, false, false, "8xq"},
        {kFlashDevice89, kFlashApp, false, false, "89k"},
        {kFlashDevice89, kFlashOs, false, false, "89u"},
        {kFlashDevice92Plus, kFlashApp, false, false, "9xk"},
        {kFlashDevice92Plus, kFlashApp, false, true, "v2k"},
        {kFlashDevice92Plus, kFlashOs, false, true, "v2u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashExtension(c.device, c.type, c.ce, c.v200), c.ext) << c.ext;
}

} // namespace
} // namespace quenbix::files
