// The notification rules that need no application: clipping, the argument reader, categories, the pending
// queue, the content and how an answer is read.
#include "src/desktop/notify.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantu::notify {
namespace {

// Counts whole units, not bytes: repeat("가", 41) gives 41 characters in 123 bytes, which lets the
// clipping cases tell a count of scalar values from a count of bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Trimming has to come before counting: a blank, 40 syllables and a blank are 42 scalar values as
// given but 40 once trimmed, so no ellipsis is added. The ellipsis comes on top of the limit, so a
// clipped text holds n + 1 values. U+3000 counts as white space and trims away to nothing.
TEST(NotifyTest, ClipTextTrimsAndCutsByScalarValues) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"  OK \n", 40, "OK"},
      {repeat("a", 40), 40, repeat("a", 40)},
      {repeat("a", 45), 40, repeat("a", 40) + "…"},
      // Korean syllables are three bytes each and count as one.
      {repeat("가", 41), 40, repeat("가", 40) + "…"},
      {" " + repeat("가", 40) + " ", 40, repeat("가", 40)},
      {"\u3000", 80, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_text(c.text, c.n), c.want) << c.text;
}

// Keys the reader does not know are passed over, both at the top level and inside the reply. A
// null is accepted for optional texts such as the body and the placeholder, but not for the title,
// the action list or a flag.
TEST(NotifyTest, ReaderTakesTheNotificationAndRefusesWhatTheCommandRefuses) {
  auto full = host_notification_from_json(json::Value::parse(R"({
    "id": "n1", "title": "t", "body": null, "level": "timeSensitive", "path": "/x", "thread": "g",
    "reply": {"label": "답장", "button": "보내기", "placeholder": null, "extra": 1},
    "actions": [{"id": "a", "label": "OK"}, {"id": "b", "label": "삭제", "destructive": true}], "unknown": 1})"));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->id, "n1");
  EXPECT_FALSE(full->body.has_value());
  EXPECT_EQ(full->level, Level::TimeSensitive);
  ASSERT_TRUE(full->reply.has_value());
  EXPECT_EQ(full->reply->button, "보내기");
  ASSERT_EQ(full->actions.size(), 2u);
  // Leaving the flag out means false. Writing it as null is an error, as the table below shows.
  EXPECT_FALSE(full->actions[0].destructive);
  EXPECT_TRUE(full->actions[1].destructive);

  struct Case {
    const char* json;
    // Matched as a part of the error text, so the reader may put more words around it.
    const char* error;                // nullptr: read
    std::optional<Level> level = {};  // when read
  };
  // Absent and null are different things for a list: without "actions" the notification reads with
  // no buttons, while a null there is refused. The level is lenient only about its value: an
  // unknown word or null reads as no level, but a number fails.
  const Case cases[] = {
      {R"({"body": "b"})", "missing field `title`"},
      {R"({"title": null})", "invalid type: null, expected a string"},
      {R"({"title": "t", "actions": null})", "invalid type: null, expected a sequence"},
      {R"({"title": "t", "actions": [{"id": "a"}]})", "missing field `label`"},
      {R"({"title": "t", "actions": [{"id": "a", "label": "x", "destructive": null}]})", "expected a boolean"},
      {R"({"title": "t", "reply": {"label": "x"}})", "missing field `button`"},
      {R"({"title": "t", "level": 2})", "expected a string"},
      {R"({"title": "t", "level": "urgent"})", nullptr, std::nullopt},
      {R"({"title": "t", "level": null})", nullptr, std::nullopt},
      {R"({"title": "t", "level": "passive"})", nullptr, Level::Passive},
  };
  for (const auto& c : cases) {
    auto r = host_notification_from_json(json::Value::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    } else {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().text();
      EXPECT_EQ(r->level, c.level) << c.json;
      EXPECT_TRUE(r->actions.empty());
    }
  }
}

// Fills in only the parts that a category can depend on, plus a title.
HostNotification with_buttons(std::vector<NotificationButton> buttons,
                              std::optional<NotificationReply> reply = std::nullopt) {
  HostNotification n;
  n.title = "t";
  n.actions = std::move(buttons);
  n.reply = std::move(reply);
  return n;
}

// The ids are pinned as literals, so a change in how labels, the destructive flag or the reply
// enter them fails here even if the new ids still differ from one another.
TEST(NotifyTest, CategoriesFollowLabelsFlagsAndReplyAndTheRegistryKeepsSixteen) {
  EXPECT_EQ(category_id(with_buttons({{"a", "OK", false}})), "vantu.actions.481f41bfe8219dc7");
  EXPECT_EQ(category_id(with_buttons({{"x", "삭제", true}})), "vantu.actions.fc424b68550de07b");
  EXPECT_EQ(category_id(with_buttons({{"a", "OK", false}}, NotificationReply{"답장", "보내기", std::nullopt})),
            "vantu.actions.161a3fd146696ebc");
  // With neither buttons nor a reply there is nothing to offer, hence no category.
  EXPECT_EQ(category_id(with_buttons({})), std::nullopt);

  Notifier notifier;
  // Button ids take no part: the same labels with other ids share one category.
  ASSERT_EQ(register_category(notifier, with_buttons({{"a", "OK", false}})), "vantu.actions.481f41bfe8219dc7");
  ASSERT_EQ(register_category(notifier, with_buttons({{"other", "OK", false}})), "vantu.actions.481f41bfe8219dc7");
  EXPECT_EQ(registered_categories(notifier).size(), 1u);
  // Fifteen new labels beside the "OK" category make sixteen, exactly the limit, so nothing may be
  // dropped yet and "OK" is still at the front.
  for (int i = 1; i <= 15; ++i) (void)register_category(notifier, with_buttons({{"a", "L" + std::to_string(i)}}));
  EXPECT_EQ(registered_categories(notifier).size(), 16u);
  EXPECT_EQ(registered_categories(notifier).front(), "vantu.actions.481f41bfe8219dc7");
  // One category over the limit: the front one leaves and the new one goes to the back, so the
  // size stays at sixteen.
  const auto seventeenth = register_category(notifier, with_buttons({{"a", "L16"}}));
  const auto kept = registered_categories(notifier);
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept.back(), seventeenth);
  EXPECT_NE(kept.front(), "vantu.actions.481f41bfe8219dc7") << "the oldest goes";
}

// Ids n0 to n64 are 65 entries for 64 places, so only n0 is lost.
TEST(NotifyTest, PendingQueueHoldsOneEntryPerIdAndTheNewestSixtyFour) {
  Notifier notifier;
  for (int i = 0; i < 65; ++i) push_pending(notifier, {route::ConsoleResponse{}, "n" + std::to_string(i), {}, {}});
  EXPECT_FALSE(find_pending(notifier, "n0").has_value()) << "the 65th pushes out the oldest";
  EXPECT_TRUE(find_pending(notifier, "n1").has_value());
  EXPECT_TRUE(find_pending(notifier, "n64").has_value());

  // The second push uses another kind of route, which makes the replacement visible. The entry
  // also moves to the back and so counts as the newest, while the size stays at 64.
  push_pending(notifier, {route::ConsolePath{"/me/billing"}, "n1", {}, {}});
  auto again = find_pending(notifier, "n1");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<route::ConsolePath>(again->route)) << "pushing an id again replaces its entry";
  EXPECT_EQ(notifier.pending.size(), 64u);
  EXPECT_EQ(notifier.pending.back().id, "n1");
  EXPECT_TRUE(find_pending(notifier, "n1").has_value()) << "finding leaves the entry";

  remove_pending(notifier, "n1");
  EXPECT_FALSE(find_pending(notifier, "n1").has_value());
}

TEST(NotifyTest, ContentTakesLevelSoundThreadAndRequestId) {
  struct Case {
    const char* name;
    HostNotification n;
    Level level;
    bool sound;
    std::optional<std::string> thread;
    std::string request_id;
  };
  // Builds a notification from just the fields that decide the content; the one button stands for
  // having buttons at all.
  auto make = [](std::optional<std::string> id, std::optional<Level> level, std::optional<std::string> path,
                 std::optional<std::string> thread, bool buttons) {
    HostNotification n;
    n.id = std::move(id);
    n.title = "t";
    n.level = level;
    n.path = std::move(path);
    n.thread = std::move(thread);
    if (buttons) n.actions = {{"a", "OK", false}};
    return n;
  };
  // Without a level, buttons raise it to TimeSensitive; a level that is given wins, so Passive
  // stays Passive even with a button, and it alone has no sound. A missing or blank thread comes
  // from the path without its query, fragment and last slash: "/agents/7/?tab=x#y" gives
  // "/agents/7", and "/" leaves nothing.
  const Case cases[] = {
      {"path without thread", make("n", std::nullopt, "/agents/7/?tab=x#y", std::nullopt, false), Level::Active, true,
       "/agents/7", "n"},
      {"one slash", make("n", std::nullopt, "/", std::nullopt, false), Level::Active, true, std::nullopt, "n"},
      {"thread trimmed wins", make("n", std::nullopt, "/a", " g ", true), Level::TimeSensitive, true, "g", "n"},
      {"blank thread falls back", make("n", std::nullopt, "/a#b", "  ", false), Level::Active, true, "/a", "n"},
      {"passive keeps quiet", make(std::nullopt, Level::Passive, std::nullopt, std::nullopt, true), Level::Passive,
       false, std::nullopt, "vantu-1700000000000000007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is passed in so that the id made for a notification without one can be foretold.
    // Its last digit would be lost in a double, so the case also shows that it stays an integer.
    const Content content = content_of(c.n, std::nullopt, 1'700'000'000'000'000'007ULL);
    EXPECT_EQ(content.level, c.level);
    EXPECT_EQ(content.sound, c.sound);
    EXPECT_EQ(content.thread, c.thread);
    EXPECT_EQ(content.request_id, c.request_id);
  }
}

TEST(NotifyTest, AnAnswerIsAClickUnlessItNamesSomethingItHas) {
  // Buttons are answered by position: b0 is "yes" and b1 is "no".
  const PendingNotification two{route::ConsoleResponse{}, "n", {"yes", "no"}, std::nullopt};
  struct Case {
    std::string action;
    std::optional<std::string> text;
    bool entry;
    Answer want;
  };
  // A reply is trimmed, and one with no text left is a plain click. A button number is read as a
  // number, so "b+1" is 1. A number past the two buttons, no number, a negative one, or
  // 18446744073709551616 (2 to the 64th, one too many for 64 bits) falls back to a click. So does
  // "b0" when no pending entry is there to name its button.
  const Case cases[] = {
      {"default", std::nullopt, true, answer::Click{}},  {"dismiss", std::nullopt, true, answer::Dismissal{}},
      {"reply", "  네 \n", true, answer::Reply{"네"}},   {"reply", "   ", true, answer::Click{}},
      {"reply", std::nullopt, true, answer::Click{}},    {"b1", std::nullopt, true, answer::Button{"no"}},
      {"b+1", std::nullopt, true, answer::Button{"no"}}, {"b0", std::nullopt, false, answer::Click{}},
      {"b7", std::nullopt, true, answer::Click{}},       {"b", std::nullopt, true, answer::Click{}},
      {"b-1", std::nullopt, true, answer::Click{}},      {"b18446744073709551616", std::nullopt, true, answer::Click{}},
      {"x", std::nullopt, true, answer::Click{}},
  };
  for (const auto& c : cases) {
    const Answer got = classify(Response{"n", c.action, c.text}, c.entry ? std::optional(two) : std::nullopt);
    // Must stop the test on a mismatch: the std::get calls below throw if the wanted answer holds
    // another alternative.
    ASSERT_EQ(got.index(), c.want.index()) << c.action;
    if (auto* b = std::get_if<answer::Button>(&got)) {
      EXPECT_EQ(b->id, std::get<answer::Button>(c.want).id);
    }
    if (auto* r = std::get_if<answer::Reply>(&got)) {
      EXPECT_EQ(r->text, std::get<answer::Reply>(c.want).text);
    }
  }
}

}  // namespace
}  // namespace vantu::notify
