// Events reach only the windows they are sent to, and only pages that listen to them.

#include <gtest/gtest.h>

#include "framework/page_api.hpp"
#include "tests/unit/framework/fixture.hpp"

namespace vantu::framework::testing {
namespace {

// Both windows are granted listen and unlisten and opened before each test, so a test starts with
// two loaded pages that may listen but do not yet. An event goes out through emit_to, is delivered
// by a pump, and is then read back from what the backend recorded for that window.
class EventsTest : public HeadlessApp {
 protected:
  void SetUp() override {
    // The capability check matches the exact pair of label and command, so each window needs its
    // own two grants.
    for (const char* label : {"palette", "main"}) {
      allow(label, "plugin:event|listen");
      allow(label, "plugin:event|unlisten");
    }
    start();
    open("palette");
    open("main");
  }

  // Listening resolves to the handler number itself, the same number that unlisten takes as
  // eventId. A failed ASSERT_EQ leaves only this helper, so the calling test records the failure
  // and goes on.
  void listen(const std::string& label, const std::string& event, std::uint64_t handler) {
    auto r = backend_->call(label, "plugin:event|listen", {{"event", event}, {"handler", handler}});
    ASSERT_EQ(r.state, headless::CallResult::State::Resolved) << r.error;
    EXPECT_EQ(r.value, handler);
  }

  // One entry is kept per delivery, so an event that arrives twice also shows in the size.
  std::vector<std::string> names(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& [name, payload] : backend_->emitted(label)) out.push_back(name);
    return out;
  }
};

TEST_F(EventsTest, OnlyTheNamedListeningWindowHearsAnEvent) {
  app_->emit_to("palette", "palette://shown", {{"n", 1}});  // nobody listens yet
  // Pumping before the listen below settles this event while nobody listens, so n 1 must not turn
  // up later.
  backend_->pump();
  EXPECT_TRUE(names("palette").empty());

  listen("palette", "palette://shown", 1);
  app_->emit_to("palette", "palette://shown", {{"n", 2}});
  app_->emit_to("palette", "palette://other", {{"n", 3}});  // not listened to
  app_->emit_to("main", "palette://shown", {{"n", 4}});     // another window
  app_->emit_to("nowhere", "palette://shown", {});
  backend_->pump();

  auto got = backend_->emitted("palette");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "palette://shown");
  EXPECT_EQ(got[0].second, Json({{"n", 2}}));
  EXPECT_TRUE(names("main").empty());
}

TEST_F(EventsTest, EmitFromAnotherThreadArrivesOnThePump) {
  listen("main", "host://action", 5);
  std::thread([&] { app_->emit_to("main", "host://action", {{"action", "search"}}); }).join();
  // The join proves that the emit has returned, so an empty list here means that delivery waits
  // for the pump.
  EXPECT_TRUE(names("main").empty());
  backend_->pump();
  EXPECT_EQ(names("main"), std::vector<std::string>{"host://action"});
}

TEST_F(EventsTest, UnlistenAndPageLoadsForgetListeners) {
  listen("palette", "a", 1);
  // A second handler for the same event in the same window, so that removing handler 1 can be seen
  // to leave handler 2 in place.
  listen("palette", "a", 2);
  ASSERT_EQ(backend_->call("palette", "plugin:event|unlisten", {{"event", "a"}, {"eventId", 1}}).state,
            headless::CallResult::State::Resolved);
  app_->emit_to("palette", "a", 1);  // handler 2 still listens
  backend_->pump();
  ASSERT_EQ(backend_->call("palette", "plugin:event|unlisten", {{"event", "a"}, {"eventId", 2}}).state,
            headless::CallResult::State::Resolved);
  app_->emit_to("palette", "a", 2);
  backend_->pump();
  // The record adds up over both pumps: payload 1 arrived while handler 2 was left, payload 2 came
  // after both were gone.
  EXPECT_EQ(names("palette").size(), 1u);

  listen("main", "b", 1);
  backend_->load_page("main", "vantu://localhost/home");  // a new page has no listeners
  app_->emit_to("main", "b", 0);
  backend_->pump();
  EXPECT_TRUE(names("main").empty());
}

TEST_F(EventsTest, ListenRefusedByTheCheckAndBadArgumentsListenToNothing) {
  open("call");  // no grants at all
  EXPECT_EQ(backend_->call("call", "plugin:event|listen", {{"event", "x"}, {"handler", 1}}).error,
            "Command plugin:event|listen not allowed by ACL");
  // This window does hold the grant, so the rejection comes from the empty event name and not from
  // the capability check.
  auto bad = backend_->call("palette", "plugin:event|listen", {{"event", ""}, {"handler", 1}});
  EXPECT_EQ(bad.state, headless::CallResult::State::Rejected);
  EXPECT_NE(bad.error.find("invalid args `event`"), std::string::npos) << bad.error;
  app_->emit_to("call", "x", 0);
  // Emitting under the empty name shows that the rejected listen left no listener behind.
  app_->emit_to("palette", "", 0);
  backend_->pump();
  EXPECT_TRUE(names("call").empty());
  EXPECT_TRUE(names("palette").empty());
}

TEST_F(EventsTest, DroppedFilesBecomeAFrameworkEventForListeners) {
  listen("main", std::string(page_api::kDragDropEvent), 9);
  backend_->drop_files("main", {"/tmp/a.txt", "/tmp/b c.png"}, {12, 34});
  backend_->pump();
  auto got = backend_->emitted("main");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, Json::parse(R"({"type":"drop","paths":["/tmp/a.txt","/tmp/b c.png"],
                                           "position":{"x":12.0,"y":34.0}})"));
}

}  // namespace
}  // namespace vantu::framework::testing
