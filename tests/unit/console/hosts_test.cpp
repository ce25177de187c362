// The external-link guard's own rules: which hosts never ask, the question's text, and known-hosts.json.
#include "src/console/hosts.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;

TEST(KnownHostsTest, OwnHostsNeverAsk) {
  EXPECT_EQ(hosts::normalize_host("Docs.Example.COM.."), "docs.example.com");
  for (const char* yes :
       {"vantu.io", "www.vantu.io", "app.dev.vantu.io", "eu.console.dev.vantu.io", "a.b.auth.dev.vantu.io"})
    EXPECT_TRUE(hosts::is_own_host(yes)) << yes;
  // The exact names cover no sub-domain; a domain covers only names under it.
  for (const char* no :
       {"x.vantu.io", "dev.vantu.io", "evilapp.dev.vantu.io", "app.dev.vantu.io.evil", "vantu.example"})
    EXPECT_FALSE(hosts::is_own_host(no)) << no;
}

// The servers the program talks to out of the box are its own: their links never ask.
TEST(KnownHostsTest, TheDefaultServersAreOwnHosts) {
  const state::Settings defaults = state::default_settings();
  for (const std::string& url :
       {defaults.environment.platform_url, defaults.environment.keycloak_url, defaults.console_manifest_url}) {
    auto parsed = weburl::parse(url);
    ASSERT_TRUE(parsed) << url;
    EXPECT_TRUE(hosts::is_own_host(hosts::normalize_host(parsed->host))) << url;
  }
}

TEST(KnownHostsTest, TheQuestionShowsTheHostAndAtMost120Characters) {
  const std::string long_url = "https://news.example/" + std::string(279, 'a');
  ASSERT_EQ(long_url.size(), 300u);
  const auto dialog = hosts::confirm_dialog("news.example", long_url);
  EXPECT_EQ(dialog.title, "vantu — 바깥 링크");
  EXPECT_EQ(dialog.message,
            "처음 여는 곳이에요.\n\nnews.example\n" + long_url.substr(0, 120) + "…\n\n브라우저로 열까요?");
  EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"열기", "항상 열기", "취소"}));
  EXPECT_EQ(dialog.kind, framework::MessageKind::Warning);
  EXPECT_EQ(hosts::confirm_dialog("a.example", "https://a.example/").message,
            "처음 여는 곳이에요.\n\na.example\nhttps://a.example/\n\n브라우저로 열까요?");
}

TEST(KnownHostsTest, RememberingWritesTheSortedListOnlyForANewHost) {
  TempDir dir("vantu-hosts");
  const fs::path file = hosts::known_hosts_path(dir.path());

  // Missing, broken or the wrong shape: an empty set, and the next host starts a fresh file.
  EXPECT_TRUE(hosts::load_known_hosts(file).empty());
  for (const char* broken : {"{", R"({"hosts": []})", R"(["a.example", 3])"}) {
    write_file(file, broken);
    EXPECT_TRUE(hosts::load_known_hosts(file).empty()) << broken;
  }
  ASSERT_TRUE(hosts::remember_host(file, "b.example"));
  EXPECT_EQ(read_file(file), "[\n  \"b.example\"\n]");

  ASSERT_TRUE(hosts::remember_host(file, "Z.example"));
  ASSERT_TRUE(hosts::remember_host(file, "a.example"));
  const std::string sorted = "[\n  \"Z.example\",\n  \"a.example\",\n  \"b.example\"\n]";
  EXPECT_EQ(read_file(file), sorted) << "in byte order";

  // A host already there leaves the file alone.
  const auto written = fs::last_write_time(file);
  EXPECT_TRUE(hosts::remember_host(file, "a.example"));
  EXPECT_EQ(read_file(file), sorted);
  EXPECT_EQ(fs::last_write_time(file), written);
}

TEST(KnownHostsTest, AnswersAtTheSameMomentKeepEveryHost) {
  TempDir dir("vantu-hosts");
  const fs::path file = hosts::known_hosts_path(dir.path());
  std::vector<std::thread> answers;
  for (int i = 0; i < 8; ++i)
    answers.emplace_back([&, i] { EXPECT_TRUE(hosts::remember_host(file, "h" + std::to_string(i) + ".example")); });
  for (auto& t : answers) t.join();
  EXPECT_EQ(hosts::load_known_hosts(file).size(), 8u);
}

}  // namespace
}  // namespace vantu::testing
