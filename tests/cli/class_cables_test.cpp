// SPDX-License-Identifier: GPL-3.0-or-later
// The cables and names of a class set: what --cable expands to, and the class list, whose
// names come from a file and so must never lead out of the directory.
#include <gtest/gtest.h>

#include "cables/cable_list.h"
#include "cli/class_cables.h"
#include "cli/class_folders.h"
#include "cli/class_list.h"
#include "cli/options.h"

namespace quenbix::cli {
namespace {

TEST(ClassCables, ExpandsRepeatsCountsAndKindsInOrder) {
    CableListing listing;
    auto add = [&](FoundCable::Kind kind, std::string device, std::string choice, bool opens,
                   std::string why = {}) {
        FoundCable f;
        f.kind = kind;
        f.device = std::move(device);
        f.choice = std::move(choice);
        f.opens = opens;
        f.why = std::move(why);
        listing.cables.push_back(f);
    };
    add(FoundCable::Kind::SilverLink, "1-4", "--cable silverlink:1-4", true);
    add(FoundCable::Kind::SilverLink, "1-5", "--cable silverlink:1-5", false, "no permission");
    add(FoundCable::Kind::SilverLink, "2-1", "--cable silverlink:2-1", true);
    add(FoundCable::Kind::Serial, "/dev/ttyS0",
        "--port 4 (black cable) or --cable gray:/dev/ttyS0 (gray cable)", true);

    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> labels; // empty: an error
        std::string errorPart;
    };
    const Case cases[] = {
        {{"virtual:ti85*3"}, {"virtual:ti85#01", "virtual:ti85#02", "virtual:ti85#03"}, ""},
        {{"socket:/a", "virtual:ti89", "socket:/b"},
         {"socket:/a", "virtual:ti89", "socket:/b"},
         ""},
        {{"virtual:ti89", "virtual:ti89*2"},
         {"virtual:ti89#01", "virtual:ti89#02", "virtual:ti89#03"},
         ""},
        {{"all-silverlink"}, {"silverlink:1-4", "silverlink:2-1"}, ""},
        {{"all:gray", "all:port"}, {"gray:/dev/ttyS0", "port:4"}, ""},
        {{"socket:/a", "socket:/a"}, {}, "named twice"},
        {{"all-silverlink", "silverlink:1-4"}, {}, "named twice"},
        {{"all:device"}, {}, "no device cable"},
    };
    for (const Case& c : cases) {
        std::vector<ClassMember> members;
        std::vector<std::string> notes;
        std::string error;
        const bool ok = ExpandClassCables(c.given, members, notes, error, &listing);
        SCOPED_TRACE(c.given.front());
        ASSERT_EQ(ok, !c.labels.empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        std::vector<std::string> labels;
        for (const ClassMember& m : members)
            labels.push_back(m.label);
        EXPECT_EQ(labels, c.labels);
        if (c.given.front() == "all-silverlink") {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find("silverlink:1-5 is left out: no permission"),
                      std::string::npos);
        }
    }
}

TEST(ClassCables, ChecksTheChoicesThatNameSeveral) {
    struct Case {
        const char* choice;
        bool ok;
        const char* one;
    };
    const Case cases[] = {
        {"virtual:ti84p*30", true, "virtual:ti84p"},
        {"virtual:ti85*0", false, ""},
        {"virtual:ti85*1001", false, ""},
        {"virtual:ti85*x", false, ""},
        {"socket:/s*3", false, ""},
        {"all-silverlink", true, ""},
        {"all:virtual", false, ""},
        {"all:nosuchkind", false, ""},
    };
    for (const Case& c : cases) {
        std::string one, error;
        EXPECT_TRUE(IsClassCableChoice(c.choice)) << c.choice;
        EXPECT_EQ(CheckClassCableChoice(c.choice, one, error), c.ok) << c.choice << ": " << error;
        EXPECT_EQ(one, c.one) << c.choice;
    }
    EXPECT_FALSE(IsClassCableChoice("socket:/tmp/s"));
}

TEST(ClassCables, EachMemberRunsOnItsOwnCableAloneWithTheVirtualOptionsOnlyWhereVirtual) {
    CliOptions o;
    o.cables = {"virtual:ti85*2", "socket:/s"};
    o.cable = "virtual:ti85";
    o.vcalcLoad = {"/f.85n"};
    CliOptions a = o, b = o, c = o;
    ApplyMemberCable({"virtual:ti85", "virtual:ti85#02"}, a);
    ApplyMemberCable({"socket:/s", "socket:/s"}, b);
    ApplyMemberCable({"port:4", "port:4"}, c);
    EXPECT_EQ(a.cable, "virtual:ti85");
    EXPECT_EQ(a.vcalcLoad.size(), 1u);
    EXPECT_TRUE(a.cables.empty());
    EXPECT_EQ(b.cable, "socket:/s");
    EXPECT_TRUE(b.vcalcLoad.empty());
    EXPECT_EQ(c.port, 4);
    EXPECT_TRUE(c.cable.empty());
}

TEST(ClassList, FolderNamesStayInTheirDirectory) {
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"Ada Lovelace", "Ada_Lovelace"},
        {"../../etc/passwd", "etc_passwd"},
        {"..", ""},
        {"-rf *", "rf"},
        {".hidden", "hidden"},
        {"a\x01\x1b[2Jb", "a__[2Jb"},
        {"Zoë Ångström", "Zoë_Ångström"},
        {"C:\\Users\\x", "C__Users_x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFolderName(c.name), c.folder) << c.name;
    // Cut at 64 bytes without splitting a character: 63 'a' and a two-byte 'é'.
    const std::string longName = std::string(63, 'a') + "\xC3\xA9" + "zzz";
    EXPECT_EQ(SafeFolderName(longName), std::string(63, 'a'));
}

TEST(ClassList, ReadsLinesAndRefusesWhatWouldMixUpStudents) {
    ClassList list;
    std::string error;
    ASSERT_TRUE(ParseClassList("# cable  student\n\nsilverlink:1-4   Ada Lovelace  \r\n"
                               "virtual:ti85#02\tAlan Turing\n",
                               "class.txt", list, error))
        << error;
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].name, "Ada Lovelace");
    EXPECT_EQ(list.entries[0].folder, "Ada_Lovelace");
    EXPECT_EQ(list.Find("virtual:ti85#02", "virtual:ti85")->name, "Alan Turing");
    EXPECT_EQ(list.Find("silverlink:1-4", "silverlink:1-4")->name, "Ada Lovelace");
    EXPECT_EQ(list.Find("socket:/s", "socket:/s"), nullptr);

    struct Bad {
        const char* text;
        const char* errorPart;
    };
    const Bad bad[] = {
        {"a Ada\nsilverlink:1-4\n", "class.txt line 2: a cable or a calculator ID, and a name"},
        {"a Ada\na Bob\n", "line 2: a is already on line 1"},
        {"a Ada Lovelace\nb Ada_Lovelace\n", "same folder (Ada_Lovelace) as line 1"},
        {"a ..\n", "nothing usable"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseClassList(b.text, "class.txt", list, error)) << b.text;
        EXPECT_NE(error.find(b.errorPart), std::string::npos) << error;
    }
}

TEST(ClassList, MatchesACalculatorIdWhateverItsSpellingAndTheUsbShortForm) {
    ClassList list;
    std::string error;
    ASSERT_TRUE(ParseClassList("0a32c-ce301-1821 Ada\nvirtual:ti84p#02 Alan\n0B32CCE401 Grace\n",
                               "class.txt", list, error))
        << error;
    struct Case {
        const char* told;
        const char* student; // null: none
    };
    const Case cases[] = {
        {"0A32C-CE301-1821", "Ada"},
        {"0A32C-CE301", "Ada"},        // over USB: the first ten digits
        {"0A32C-CE301-1822", nullptr}, // another calculator
        {"0B32C-CE401-1822", "Grace"}, // the list's ten digits, the link port's whole ID
        {"0A32C", nullptr},            // a part is no ID
        {"virtual:ti84p#02", nullptr}, // a cable is matched by cable, not as an ID
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const ClassListEntry* e = list.FindById(c.told);
        EXPECT_EQ(e ? e->name : "(none)", c.student ? c.student : "(none)") << c.told;
    }
    // One ID spelt two ways is one calculator given twice.
    EXPECT_FALSE(
        ParseClassList("0A32C-CE301-1821 Ada\n0a32cce3011821 Bob\n", "class.txt", list, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST(ClassFolders, NamedByCableAndIdSafelyAndNeverShared) {
    const std::string longId(100, '7');
    struct Case {
        const char* label;
        const char* id;
        const char* folder;
    };
    const Case cases[] = {
        {"silverlink:1-4", "0A32C-CE301-1821", "silverlink-1-4_0A32C-CE301-1821"},
        {"virtual:ti89t#02", "../etc/??[2J..", "virtual-ti89t-02_etc_2J"},
        {"usb:2-1",
         "a/b\x01"
         "c",
         "usb-2-1_a_b_c"},
        {"usb:2-1", "..", "usb-2-1"},
        {"usb:2-1", "", "usb-2-1"},
        {"usb:1-1", longId.c_str(), nullptr}, // cut to a folder name's 64 bytes
    };
    for (const Case& c : cases) {
        const std::string folder = FolderOfCableAndId(c.label, c.id);
        if (c.folder) {
            EXPECT_EQ(folder, c.folder) << c.id;
        }
        EXPECT_LE(folder.size(), 64u) << c.id;
        EXPECT_EQ(folder.find('/'), std::string::npos) << c.id;
    }

    ClassFolders folders;
    folders.Reserve("Ada_Lovelace");
    EXPECT_EQ(folders.Take("usb-2-1_0A32C", false), "usb-2-1_0A32C");
    EXPECT_EQ(folders.Take("usb-2-1_0A32C", false), "usb-2-1_0A32C-2"); // the same ID twice
    EXPECT_EQ(folders.Take("USB-2-1_0a32c", false), "USB-2-1_0a32c-3"); // case is no difference
    EXPECT_EQ(folders.Take("Ada_Lovelace", false), "Ada_Lovelace-2");   // kept for the student
    EXPECT_EQ(folders.Take("Ada_Lovelace", true), "Ada_Lovelace");
    EXPECT_EQ(folders.Take("Ada_Lovelace", true), "Ada_Lovelace-3"); // her second calculator
}

} // namespace
} // namespace quenbix::cli
