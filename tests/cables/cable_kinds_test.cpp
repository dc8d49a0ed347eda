// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/cable_kinds.h"

#include <gtest/gtest.h>

namespace quenbix {
namespace {

TEST(CableKinds, ChoiceFindsItsKindByThePrefixOnly) {
    struct Case {
        const char* choice;
        const char* prefix; // null: no kind
        const char* argument;
    };
    const Case cases[] = {
        {"virtual:ti85", "virtual", "ti85"},
        {"socket:/tmp/a:b", "socket", "/tmp/a:b"}, // a ':' in the path belongs to the path
        {"socket", "socket", ""},
        {"virtualx:ti85", nullptr, "ti85"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const CableKind* kind = FindCableKind(c.choice);
        if (c.prefix == nullptr) {
            EXPECT_EQ(kind, nullptr);
        } else {
            ASSERT_NE(kind, nullptr);
            EXPECT_EQ(kind->prefix, c.prefix);
        }
        EXPECT_EQ(CableArgument(c.choice), c.argument);
    }
}

TEST(CableKinds, EveryKindHasAUniquePrefixAndTexts) {
    for (const CableKind& kind : CableKinds()) {
        EXPECT_EQ(FindCableKind(kind.prefix), &kind) << kind.prefix;
        EXPECT_FALSE(kind.label.empty());
        EXPECT_FALSE(kind.description.empty());
    }
}

} // namespace
} // namespace quenbix
