/*
 * Checks a callable wrapper that holds either a plain function or a member function bound to an
 * object, with an optional number as third argument. One test compares pairs of wrappers from a
 * table, one calls each kind and reads the effect from counters, and one builds wrappers with
 * unusable numbers and checks the printed message. The counters add up the argument passed, so a
 * total shows both that a call arrived and what it carried.
 */
#include <gtest/gtest.h>

#include <string>

#include "xenolink/Function.h"

using namespace Quelto::Bascor;

namespace {

struct Target {
    int calls = 0;
    // Read inside the call, so it shows the tag in force while the body runs.
    unsigned reuseSeen = 0;
    void hit(int n) {
        calls += n;
        reuseSeen = Detail::currentFunctionReuse();
    }
    void other(int) {}
};

// Never reset, so the exact total expected in CallsByKind relies on no other test calling plain.
int g_plainCalls = 0;
void plain(int n) { g_plainCalls += n; }
void plainOther(int) {}

using Proc = TFunction1<void, int>;

}  // namespace

TEST(Function, EqualityFollowsKindFunctionAndObject) {
    Target a, b;
    struct Case {
        const char* what;
        Proc left, right;
        bool equal;
    };
    const Case cases[] = {
        {"same member, same object", Proc(&Target::hit, &a), Proc(&Target::hit, &a), true},
        {"same member, other object", Proc(&Target::hit, &a), Proc(&Target::hit, &b), false},
        {"other member, same object", Proc(&Target::hit, &a), Proc(&Target::other, &a), false},
        {"same plain function", Proc(&plain), Proc(&plain), true},
        {"other plain function", Proc(&plain), Proc(&plainOther), false},
        {"two empty ones", Proc(), Proc(), true},
        {"a null plain function is empty", Proc(static_cast<void (*)(int)>(nullptr)), Proc(), true},
        {"member against plain", Proc(&Target::hit, &a), Proc(&plain), false},
        {"untagged against tagged", Proc(&Target::hit, &a), Proc(&Target::hit, &a, 16), false},
        {"same tag", Proc(&Target::hit, &a, 16), Proc(&Target::hit, &a, 16), true},
        {"other tags", Proc(&Target::hit, &a, 16), Proc(&Target::hit, &a, 17), false},
        {"the all-ones pattern matches any tag", Proc(&Target::hit, &a, kFunctionAnyReuse), Proc(&Target::hit, &a, 40),
         true},
        {"the pattern still needs the same object", Proc(&Target::hit, &a, kFunctionAnyReuse),
         Proc(&Target::hit, &b, 40), false},
        {"the pattern does not match an untagged one", Proc(&Target::hit, &a, kFunctionAnyReuse),
         Proc(&Target::hit, &a), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal) << c.what;
        // The table puts the all-ones pattern on the left only; swapping the sides proves that it
        // matches from the right too.
        EXPECT_EQ(c.right == c.left, c.equal) << c.what;
    }
}

TEST(Function, CallsByKind) {
    Target t;
    Proc member(&Target::hit, &t);
    EXPECT_EQ(member.kind(), kFunctionMember);
    EXPECT_NE(member.typeName(), nullptr);
    member(2);
    EXPECT_EQ(t.calls, 2);

    Proc tagged(&Target::hit, &t, 21);
    tagged(1);
    EXPECT_EQ(t.calls, 3);
    EXPECT_EQ(t.reuseSeen, 21u) << "a tagged function learns its tag before it runs";

    Proc fn(&plain);
    EXPECT_EQ(fn.kind(), kFunctionPlain);
    EXPECT_EQ(fn.typeName(), nullptr);
    fn(5);
    EXPECT_EQ(g_plainCalls, 5);

    // The copy is bound to the same t, so calling it with 1 takes the shared total from 3 to 4.
    Proc copy = member;
    EXPECT_TRUE(copy == member);
    copy(1);
    EXPECT_EQ(t.calls, 4);
}

TEST(Function, InvalidKindPrintsAndCallsNothing) {
    Target t;
    for (unsigned kind : {5u, static_cast<unsigned>(kFunctionAnyReuse)}) {
        Proc bad(&Target::hit, &t, kind);
        // Capture must begin before the call and end before the comparison, or the message would
        // go to the real output.
        testing::internal::CaptureStdout();
        bad(1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "FUNCTION_FUNCTION::operator() invalid function type : " + std::to_string(kind) +
                           ", typeid : " + bad.typeName() + "\n");
    }
    // Checked after both kinds, so neither call may have reached hit.
    EXPECT_EQ(t.calls, 0);
}
