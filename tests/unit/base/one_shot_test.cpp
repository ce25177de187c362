/*
 * Checks a channel that carries at most one value from a sender to a handler set on the receiver.
 * The handler hears the value, or nullopt when the sender is destroyed unsent, and it makes no
 * difference whether that happens before or after the handler is set. With both ends on one thread
 * the handler runs inside the call that completes the pair, so the tests read what was seen right
 * after it.
 */
#include "base/one_shot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vantu {
namespace {

using Seen = std::vector<std::optional<std::string>>;

TEST(OneShotTest, TheReceiverHearsOnceOfTheValueOrOfTheSenderGoingAway) {
  {  // handler first, then the send
    auto [tx, rx] = one_shot::channel<std::string>();
    Seen seen;
    rx.on_ready([&](std::optional<std::string> v) { seen.push_back(std::move(v)); });
    EXPECT_TRUE(tx.send("a"));
    EXPECT_FALSE(tx.send("b")) << "one value only";
    EXPECT_EQ(seen, Seen{"a"});
  }
  {  // the send first: the handler hears of it at once
    auto [tx, rx] = one_shot::channel<std::string>();
    EXPECT_TRUE(tx.send("a"));
    Seen seen;
    rx.on_ready([&](std::optional<std::string> v) { seen.push_back(std::move(v)); });
    EXPECT_EQ(seen, Seen{"a"});
  }
  {  // dropped unsent, before and after the handler
    Seen seen;
    auto [tx, rx] = one_shot::channel<std::string>();
    rx.on_ready([&](std::optional<std::string> v) { seen.push_back(std::move(v)); });
    { auto gone = std::move(tx); }
    EXPECT_EQ(seen, Seen{std::nullopt});
    auto [tx2, rx2] = one_shot::channel<std::string>();
    { auto gone = std::move(tx2); }
    rx2.on_ready([&](std::optional<std::string> v) { seen.push_back(std::move(v)); });
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(seen, (Seen{std::nullopt, std::nullopt}));
  }
  {  // replacing a sender in a slot drops the old one
    Seen seen;
    auto [tx, rx] = one_shot::channel<std::string>();
    rx.on_ready([&](std::optional<std::string> v) { seen.push_back(std::move(v)); });
    std::optional<one_shot::Sender<std::string>> slot(std::move(tx));
    auto [newer, newer_rx] = one_shot::channel<std::string>();
    EXPECT_TRUE(slot->pairs_with(rx));
    // Moving tx into the slot told the handler nothing; this assignment destroys the old sender,
    // so exactly one nullopt is seen.
    slot = std::move(newer);
    EXPECT_EQ(seen, Seen{std::nullopt});
    EXPECT_FALSE(slot->pairs_with(rx));
    EXPECT_TRUE(slot->pairs_with(newer_rx));
  }
}

TEST(OneShotTest, ASendTellsWhetherTheReceiverStillListens) {
  auto [tx, rx] = one_shot::channel<std::string>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));

  // Across threads: exactly one handler call whichever side comes first.
  for (int i = 0; i < 200; ++i) {
    auto channel = one_shot::channel<std::string>();
    auto& t = channel.first;
    // Atomic because the handler runs on the sender's thread when it is set first, and on this one
    // when the value is there first.
    std::atomic<int> calls{0};
    std::thread sender([&t] { (void)t.send("x"); });
    channel.second.on_ready([&](std::optional<std::string> v) {
      EXPECT_EQ(v, "x");
      ++calls;
    });
    // Joining before the count is read, and before the channel leaves scope, ensures that send has
    // returned.
    sender.join();
    EXPECT_EQ(calls.load(), 1);
  }
}

}  // namespace
}  // namespace vantu
