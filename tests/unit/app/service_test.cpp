/*
 * Checks three helpers for talking to the platform: joining an address, unwrapping an answer and
 * naming an HTTP status.
 */
#include "src/app/service.hpp"

#include <gtest/gtest.h>

namespace vantu::service {
namespace {

TEST(ServiceTest, AddressesDropEveryTrailingSlashOfThePlatformUrl) {
  // All trailing slashes go, but a path such as /base stays in front of the API path.
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.example", "https://app.example/api/v1/auth/refresh"},
      {"https://app.example/", "https://app.example/api/v1/auth/refresh"},
      {"https://app.example///", "https://app.example/api/v1/auth/refresh"},
      {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/api/v1/auth/refresh"},
  };
  for (const auto& [platform, want] : cases) {
    state::Environment environment;
    environment.platform_url = platform;
    EXPECT_EQ(api_url(environment, "/api/v1/auth/refresh"), want) << platform;
  }
}

TEST(ServiceTest, ThePayloadIsDataWhenTheAnswerHasIt) {
  // Only a data member of the outermost object is unwrapped. A null one still counts as present
  // and gives null, while an array is returned whole.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"data":{"a":1}})", R"({"a":1})"},
      {R"({"data":null})", "null"},
      {R"({"a":1})", R"({"a":1})"},
      {R"([{"data":1}])", R"([{"data":1}])"},
      {"null", "null"},
  };
  for (const auto& [answer, want] : cases) EXPECT_EQ(payload(json::Value::parse(answer)).dump(), want) << answer;
}

TEST(ServiceTest, ReasonPhrasesComeFromTheStandardTable) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(502), "Bad Gateway");
  EXPECT_EQ(reason_phrase(203), "Non-Authoritative Information");
  // Codes without an entry give an empty phrase, not an error.
  EXPECT_EQ(reason_phrase(599), "");
  EXPECT_EQ(reason_phrase(0), "");
}

}  // namespace
}  // namespace vantu::service
