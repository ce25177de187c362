// The desktop search provider: its items in the data folder's file, and the desktop's calls on a private session
// bus (gdbus, as the desktop's search would call) reaching the application, which opens a chosen item.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/search_provider.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/spotlight.hpp"
#include "src/palette/vantu.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using Provider = platform::DesktopSearchProvider;

// Runs gdbus against the provider and answers what it printed; empty when it failed.
std::string gdbus(const std::string& address, const fs::path& out, std::vector<std::string> args) {
  // The address is passed explicitly, so the call goes to the test's private bus and not to the
  // session bus of the machine.
  std::vector<std::string> argv = {"gdbus",         "call",
                                   "--address",     address,
                                   "--dest",        std::string(Provider::kBusName),
                                   "--object-path", std::string(Provider::kObjectPath),
                                   "--method"};
  // The first entry becomes the value of --method, so the method name has to lead and its
  // arguments follow in gdbus's text form.
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = Child::spawn(argv, {}, out);
  const auto status = child.wait();
  // A failed call gives an empty text, which the searches for an expected id or title then fail
  // on.
  if (status != 0) return {};
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two providers in turn share one file: the first indexes and is destroyed at the end of the
// block, and the second can know the items from the file only.
TEST(DesktopSearchProviderTest, ItemsOutliveTheProcessAndMatchEveryTerm) {
  TempDir dir{"vantu-search"};
  const fs::path file = dir.path() / "data" / "search-items.json";
  // PRD stands only among the keywords of the space, and the conversation has Ann outside its
  // title, so the queries below need more than the title to match.
  const std::vector<platform::SearchableItem> items = {
      {"/agents/A", "Ann", "vantu agent", {"vantu", "ann"}},
      {"/agents/A/conversations/c1", "주간 보고 정리", "vantu conversation · Ann", {"vantu", "Ann"}},
      {"/spaces/s1", "Product", "vantu space", {"vantu", "PRD"}},
  };
  {
    Provider provider({.file = file, .bus_address = "unix:path=/nonexistent", .post_to_main = {}});
    // Starts as an error, so a callback that has not run by the time index returns fails the test.
    Status done = Error("not called");
    provider.index("d", items, [&](Status st) { done = std::move(st); });
    ASSERT_TRUE(done.ok()) << done.error().text();
    // A second domain with a matching title, kept apart so that deleting "d" has something to
    // leave behind.
    provider.index("other", {{"/x", "Ann's other", "", {}}}, [](Status) {});
  }
  Provider provider({.file = file, .bus_address = "unix:path=/nonexistent", .post_to_main = {}});
  struct Case {
    std::vector<std::string> terms;
    std::vector<std::string> want;
  };
  // Terms are joined by "and" and ignore case: "ann" alone fits three items, and adding "보고"
  // leaves the conversation. No terms at all find nothing, not everything.
  const Case cases[] = {
      {{"ANN"}, {"/agents/A", "/agents/A/conversations/c1", "/x"}},
      {{"ann", "보고"}, {"/agents/A/conversations/c1"}},
      {{"prd"}, {"/spaces/s1"}},
      {{"vantu", "zzz"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(provider.search(c.terms), c.want) << (c.terms.empty() ? "" : c.terms[0]);
  // Given in the reverse of the indexed order. The answer comes back in the indexed order, and the
  // conversation, which also has "vantu", stays out because it is not in this list.
  const std::vector<std::string> within = {"/spaces/s1", "/agents/A"};
  EXPECT_EQ(provider.search({"vantu"}, &within), (std::vector<std::string>{"/agents/A", "/spaces/s1"}));

  provider.delete_domain("d", [](Status) {});
  EXPECT_EQ(provider.search({"ann"}), (std::vector<std::string>{"/x"})) << "only the other domain's";
  // A third provider reads the file afresh, which shows that the deletion was written and not just
  // dropped from memory.
  Provider again({.file = file, .bus_address = "unix:path=/nonexistent", .post_to_main = {}});
  EXPECT_EQ(again.search({"ann"}), (std::vector<std::string>{"/x"}));
}

TEST(DesktopSearchProviderTest, TheDesktopFindsAConversationAndOpensIt) {
  // Declared first and so destroyed last, after the application and the provider that use its
  // address.
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  StartupApp s{"vantu_desktop=debug"};
  DevServiceHome dev{s.home};
  dev.write_settings({{"onboardingCompleted", true}, {"spotlightIndex", true}});
  dev.save_sign_in(*s.credentials);
  std::shared_ptr<Provider> provider;
  // The test keeps its own reference to the provider the application gets, so that it can ask
  // below whether the provider is exported.
  s.searchable = [&](framework::App& app) {
    provider = std::make_shared<Provider>(
        Provider::Options{.file = s.home.data() / "search-items.json",
                          .bus_address = bus.address(),
                          .post_to_main = [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); }});
    return provider;
  };
  ASSERT_TRUE(s.start().ok()) << s.log();
  ASSERT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
  // A call made before the provider is on the bus would find nobody to answer it.
  ASSERT_TRUE(eventually([&] { return provider->exported(); })) << s.log();
  palette::refresh_and_reindex(*s.app);

  const fs::path out = s.home.path() / "gdbus.out";
  // The term is a GVariant array of strings in text form. It matches inside the title "회의록 요약",
  // which need not be a whole word.
  const std::string found =
      gdbus(bus.address(), out, {"org.gnome.Shell.SearchProvider2.GetInitialResultSet", "['회의']"});
  EXPECT_NE(found.find("'/agents/B/conversations/c3'"), std::string::npos) << found;
  // The desktop narrows by passing its earlier results with new terms. The agent is offered too
  // but does not match, so it must drop out.
  const std::string narrowed = gdbus(bus.address(), out,
                                     {"org.gnome.Shell.SearchProvider2.GetSubsearchResultSet",
                                      "['/agents/B/conversations/c3', '/agents/A']", "['요약']"});
  EXPECT_NE(narrowed.find("'/agents/B/conversations/c3'"), std::string::npos) << narrowed;
  EXPECT_EQ(narrowed.find("'/agents/A'"), std::string::npos) << narrowed;
  const std::string metas =
      gdbus(bus.address(), out, {"org.gnome.Shell.SearchProvider2.GetResultMetas", "['/agents/B/conversations/c3']"});
  EXPECT_NE(metas.find("회의록 요약"), std::string::npos) << metas;

  // The method returns no values, for which gdbus still prints an empty tuple, so a non-empty text
  // means that the call succeeded.
  EXPECT_FALSE(gdbus(bus.address(), out,
                     {"org.gnome.Shell.SearchProvider2.ActivateResult", "/agents/B/conversations/c3", "[]", "0"})
                   .empty());
  // gdbus() blocks this thread until the reply, so work posted to the main thread gets its turn
  // only when the backend is pumped here.
  EXPECT_TRUE(s.backend->pump_until([&] {
    return s.logged("deep link opened in console path=\"/agents/B/conversations/c3\"");
  })) << s.log();
}

}  // namespace
}  // namespace vantu::testing
