// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "link/link_state.h"
#include "link/models.h"

namespace quenbix {
namespace {

TEST(ModelTable, EachModelIsWhatItsNameSays) {
    struct Case {
        const char* name;
        Model model;
        Family family;
        std::uint8_t calcType; // the seven first keep the codes stored settings hold
        std::uint8_t pcId;
        std::uint8_t calcId;
        const char* label;
        int screenBytes;
    };
    const Case cases[] = {
        {"ti82", Model::Ti82, Family::Ti8x, 2, 0x02, 0x82, "TI82", 768},
        {"ti83", Model::Ti83, Family::Ti8x, 3, 0x03, 0x83, "TI83", 768},
        {"ti85", Model::Ti85, Family::Ti8x, 5, 0x05, 0x85, "TI85", 1024},
        {"ti86", Model::Ti86, Family::Ti8x, 6, 0x06, 0x86, "TI86", 1024},
        {"ti89", Model::Ti89, Family::Ti89, 8, 0x08, 0x98, "TI89,TI92+", 3840},
        {"ti92", Model::Ti92, Family::Ti89, 9, 0x09, 0x89, "TI92", 3840},
        {"ti92p", Model::Ti92Plus, Family::Ti89, 8, 0x08, 0x88, "TI89,TI92+", 3840},
        {"ti83p", Model::Ti83Plus, Family::Ti83Plus, 0x23, 0x23, 0x73, "TI83+", 768},
        {"ti84p", Model::Ti84Plus, Family::Ti83Plus, 0x23, 0x23, 0x73, "TI84+", 768},
        {"ti84pcse", Model::Ti84PlusCSE, Family::Ti83Plus, 0x23, 0x23, 0x73, "TI84+CSE", 153600},
        {"ti89t", Model::Ti89Titanium, Family::Ti89, 8, 0x08, 0x98, "TI89T", 3840},
        {"v200", Model::Voyage200, Family::Ti89, 8, 0x08, 0x88, "V200", 3840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ParseModel(c.name), c.model);
        const ModelSpec& m = SpecOf(c.model);
        EXPECT_EQ(m.family, c.family);
        EXPECT_EQ(m.calcType, c.calcType);
        EXPECT_EQ(m.pcId, c.pcId);
        EXPECT_EQ(m.calcId, c.calcId);
        EXPECT_STREQ(m.label, c.label);
        EXPECT_EQ(m.screen.bytes, c.screenBytes);
        EXPECT_TRUE(m.linkPort);
        // A monochrome bitmap is one bit a pixel.
        if (!m.screen.colour) {
            EXPECT_EQ(m.screen.width * m.screen.height / 8, m.screen.bytes);
        }
    }
    // The CE has no link port: no ID to send, not in the link-port list.
    const ModelSpec& ce = SpecOf(Model::Ti84PlusCE);
    EXPECT_FALSE(ce.linkPort);
    EXPECT_EQ(ce.family, Family::Ti83Plus);
    EXPECT_EQ(LinkPortModelNames().find("ti84pce"), std::string::npos);
    EXPECT_NE(LinkPortModelNames().find("v200"), std::string::npos);
}

TEST(ModelTable, ParseTakesTheWaysPeopleWriteANameAndNothingElse) {
    EXPECT_EQ(ParseModel("TI-84+"), Model::Ti84Plus);
    EXPECT_EQ(ParseModel("ti83+"), Model::Ti83Plus);
    EXPECT_EQ(ParseModel("TI-89T"), Model::Ti89Titanium);
    EXPECT_EQ(ParseModel("V200"), Model::Voyage200);
    EXPECT_EQ(ParseModel("TI-92+"), Model::Ti92Plus);
    for (const char* bad : {"", "ti84", "ti8", "ti83pp", "v2000", "ti89 t x"})
        EXPECT_FALSE(ParseModel(bad)) << bad;
}

TEST(ModelState, TheModelTravelsWithItsCodeAndIsKeptWhereTheIdAgrees) {
    LinkState s;
    SetCalcModel(s, Model::Ti89Titanium);
    EXPECT_EQ(s.CalcType, 8);
    EXPECT_EQ(s.CalcFamily, Family::Ti89);

    // A Titanium answers with the TI-89's ID: it stays a Titanium.
    AdoptMachineId(s, 0x98);
    EXPECT_EQ(s.CalcModel, Model::Ti89Titanium);
    // The TI-92 Plus's ID: not a Titanium.
    AdoptMachineId(s, 0x88);
    EXPECT_EQ(s.CalcModel, Model::Ti92Plus);
    // A TI-83 Plus family ID changes the family, and with it every family rule.
    AdoptMachineId(s, 0x73);
    EXPECT_EQ(s.CalcModel, Model::Ti83Plus);
    EXPECT_EQ(s.CalcFamily, Family::Ti83Plus);
    EXPECT_EQ(s.CalcType, 0x23);
    char buf[16];
    EXPECT_STREQ(ModelLabel(s, buf), "TI83+");

    SetCalcModel(s, Model::Voyage200);
    SetCalcType(s, 8); // the code it has: still a Voyage 200
    EXPECT_EQ(s.CalcModel, Model::Voyage200);
    SetCalcType(s, 6);
    EXPECT_EQ(s.CalcModel, Model::Ti86);
    EXPECT_EQ(s.CalcFamily, Family::Ti8x);

    // A code no model has keeps the model but labels the code.
    SetCalcType(s, 0x0C);
    EXPECT_EQ(s.CalcModel, Model::Ti86);
    EXPECT_STREQ(ModelLabel(s, buf), "TIxx");
}

} // namespace
} // namespace quenbix
