/*
 * Follows links from command lines and forwarded launches to their listeners. Links are picked out
 * by scheme and the other arguments are left for the caller. Launch links are read through
 * current, while links opened later go to listeners, waiting if there is none yet.
 */
#include "framework/plugins/deep_link.hpp"

#include <gtest/gtest.h>

namespace vantu::framework::plugins {
namespace {

using Strings = std::vector<std::string>;

TEST(DeepLinksTest, TakesOnlyLinksOfItsSchemes) {
  DeepLinks links({"vantu"});
  Strings args = {"/usr/bin/vantu", "vantu://open/agents/7", "--flag", "VANTU:x", "vantux://no", "https://x", "vantu",
                  "vantu:"};
  EXPECT_EQ(links.take_links(args), (Strings{"vantu://open/agents/7", "VANTU:x", "vantu:"}));
  EXPECT_EQ(args, (Strings{"/usr/bin/vantu", "--flag", "vantux://no", "https://x", "vantu"}));
}

TEST(DeepLinksTest, LaunchLinksAreAskedForAndLaterLinksWaitForTheFirstListener) {
  DeepLinks links;
  links.set_launch_args({"/usr/bin/vantu", "vantu://a", "--x"});
  EXPECT_EQ(links.current(), Strings{"vantu://a"});
  links.open_urls({"vantu://early"});  // forwarded before the set-up step listens
  std::vector<Strings> first, second;
  links.on_open_urls([&](const Strings& u) { first.push_back(u); });
  links.on_open_urls([&](const Strings& u) { second.push_back(u); });
  EXPECT_EQ(first, std::vector<Strings>{{"vantu://early"}});  // the launch link is not among them
  EXPECT_TRUE(second.empty());                                // delivered once, not again to later listeners
  // Nothing is waiting any more, so this batch reaches both listeners at once.
  links.open_urls({"vantu://b"});
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second, std::vector<Strings>{{"vantu://b"}});
}

TEST(DeepLinksTest, SecondInstanceCallbackSeesTheRestAfterLinksAreDelivered) {
  DeepLinks links;
  std::vector<std::string> order;
  links.on_open_urls([&](const Strings& u) { order.push_back("links:" + u.front()); });
  auto callback =
      links.wrap([&](const Launch& l) { order.push_back("rest:" + std::to_string(l.args.size()) + ":" + l.cwd); });
  callback(Launch{{"/usr/bin/vantu", "vantu://x"}, "/home/u"});
  // Without a link the link listener must not run at all: it calls front(), which needs a
  // non-empty list.
  callback(Launch{{"/usr/bin/vantu"}, "/tmp"});
  EXPECT_EQ(order, (Strings{"links:vantu://x", "rest:1:/home/u", "rest:1:/tmp"}));
}

}  // namespace
}  // namespace vantu::framework::plugins
