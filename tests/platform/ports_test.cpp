// The prompt port and the recording canvas: the two test doubles every view test relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/prompts.h"

namespace lq {
namespace {

TEST(ScriptedPrompts, AnswersInOrderThenDefaults) {
    ScriptedPrompts p;
    p.yesNoAnswers = {true};
    p.inputAnswers = {std::string("secret"), std::nullopt};
    p.message("连接主站失败!", "连接主站", Prompts::Icon::Error);
    EXPECT_TRUE(p.yesNo("断线后自动重连失败,想手动连接吗?", "连接主站"));
    EXPECT_FALSE(p.yesNo("again?"));
    EXPECT_EQ(p.input("密码", "", true), "secret");
    EXPECT_FALSE(p.input("密码"));
    EXPECT_FALSE(p.input("密码")) << "no answer left: cancelled";
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"连接主站失败!"}));
    ASSERT_EQ(p.asked.size(), 6u);
    EXPECT_EQ(p.asked[1].title, "连接主站");
}

TEST(RecordingCanvas, RecordsPrimitivesWithState) {
    RecordingCanvas c;
    c.setPen({Color::fromBgr(0x0000FF), 2, PenStyle::Dot});
    c.line({0, 0}, {10, 5});
    const Point tri[] = {{0, 0}, {4, 0}, {2, 3}};
    c.setBrush(Color{0, 255, 0});
    c.polygon(tri);
    c.setTextColor(Color{255, 255, 255});
    c.text({5, 6}, "MA5: 1.23", TextAlign::Right);
    c.setClip({0, 0, 100, 50});
    EXPECT_EQ(c.dump(),
              "line 0,0 10,5 pen=#ff0000/2/dot\n"
              "polygon 0,0 4,0 2,3 pen=#ff0000/2/dot brush=#00ff00\n"
              "text 5,6 right #ffffff \"MA5: 1.23\"\n"
              "clip 0,0 100,50\n");
    EXPECT_EQ(c.textWidth("MA"), 12);
    EXPECT_EQ(c.textWidth("均线"), 24);
    EXPECT_EQ(Color::fromBgr(0x123456).bgr(), 0x123456u);
}

// Numbers at every change of their digit count and past the table of small ones; ops cleared and
// recorded again (into the strings kept from before) read as new, longer and shorter ones alike;
// the pen and brush set again to what they were change nothing.
TEST(RecordingCanvas, NumbersAndReusedOps) {
    RecordingCanvas c;
    const std::pair<Point, const char*> cases[] = {
        {{0, 9}, "0,9"},           {{10, 99}, "10,99"},       {{100, 999}, "100,999"},
        {{1000, 9999}, "1000,9999"}, {{10000, 123456}, "10000,123456"}, {{-1, -10000}, "-1,-10000"},
        {{2147483647, -2147483647 - 1}, "2147483647,-2147483648"}};
    for (const auto& [p, text] : cases) {
        c.clear();
        c.pixel(p, Color{1, 2, 3});
        c.polyline(std::vector<Point>{p, {7, 7}, p});
        EXPECT_EQ(c.dump(), std::string("pixel ") + text + " #010203\npolyline " + text + " 7,7 " + text +
                                " pen=#000000/1/solid\n");
    }
    c.clear();
    c.setPen({Color{255, 0, 0}, 1});
    c.setBrush(std::nullopt);
    c.setPen({Color{255, 0, 0}, 1});
    c.rect({1, 2, 3, 4});
    c.clearClip();
    c.setBrush(Color{0, 0, 255});
    c.setBrush(Color{0, 0, 255});
    c.rect({5, 6, 7, 8});
    EXPECT_EQ(c.dump(), "rect 1,2 3,4 pen=#ff0000/1/solid brush=none\nnoclip\nrect 5,6 7,8 pen=#ff0000/1/solid brush=#0000ff\n");
}

}  // namespace
}  // namespace lq
