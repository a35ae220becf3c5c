/*
 * Pins down how Result and ResultOf report success, failure and cancellation. Result carries a
 * message with an optional position, plus notes and warnings that Absorb gathers over several
 * steps. ResultOf adds a value that is there only on success.
 */
#include "common/Result.h"

#include <gtest/gtest.h>

#include <memory>

namespace moraine {
namespace {

TEST(ResultTest, TextPutsTheKnownPositionBeforeTheMessage) {
    struct Case {
        Result result;
        const char* text;
    };
    // Each part of the position appears only if it was given, so a line without a file starts the
    // text.
    const Case cases[] = {
        {Result::Fail("bad"), "bad"},
        {Result::Fail("bad", "a.map"), "a.map: bad"},
        {Result::Fail("bad", "a.map", 3), "a.map, line 3: bad"},
        {Result::Fail("bad", "a.map", 3, 7), "a.map, line 3, column 7: bad"},
        {Result::Fail("bad", "", 3), "line 3: bad"},
        // A message that names its file already does not get it twice.
        {Result::Fail("a.map: bad", "a.map"), "a.map: bad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.Text(), c.text);
}

TEST(ResultTest, ACancelIsAFailureMarkedAsCancelled) {
    const Result r = Result::Cancelled();
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(Result::Fail("x").cancelled);
}

TEST(ResultTest, AbsorbKeepsEveryNoteAndTheFirstFailure) {
    Result whole;
    whole.notes.push_back("one");
    Result step = Result::Fail("first", "f.shader", 2, 1);
    step.warnings.push_back("careful");
    whole.Absorb(step);
    // The second failure loses its message but not its note; a later step must not hide the first
    // cause.
    Result later = Result::Fail("second");
    later.notes.push_back("two");
    whole.Absorb(later);
    EXPECT_FALSE(whole);
    EXPECT_EQ(whole.message, "first");
    EXPECT_EQ(whole.line, 2);
    EXPECT_EQ(whole.notes, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(whole.warnings, (std::vector<std::string>{"careful"}));
}

TEST(ResultOfTest, ASuccessHoldsItsValueAndAFailureNone) {
    ResultOf<std::unique_ptr<int>> made(std::make_unique<int>(4));
    made.notes.push_back("a note");
    ASSERT_TRUE(made);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(**made, 4);
    // Moving the value out leaves the outcome, with its notes, readable.
    std::unique_ptr<int> taken = std::move(made).value();
    EXPECT_EQ(*taken, 4);
    EXPECT_EQ(made.outcome().notes.size(), 1u);

    ResultOf<int> failed = Result::Fail("no", "x.mrn", 1, 2);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(failed.Text(), "x.mrn, line 1, column 2: no");
}

TEST(ResultOfTest, AnOkOutcomeWithoutAValueIsAFailure) {
    // Success promises a value, so an Ok without one is turned into a failure with a message of
    // its own.
    ResultOf<int> r = Result::Ok();
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(r.message.empty());
}

TEST(ResultOfDeathTest, AskingAFailureForItsValueStops) {
    ResultOf<int> r = Result::Fail("no");
    // The statement runs in a child process, so its abort does not end the test run.
    EXPECT_DEATH((void)r.value(), "");
}

} // namespace
} // namespace moraine
