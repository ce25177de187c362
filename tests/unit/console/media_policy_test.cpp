// Which media requests a console window grants: the microphone alone, for the console's own origins, while the
// system has an input.
#include <gtest/gtest.h>

#include "src/console/windows.hpp"

namespace vantu::testing {
namespace {

using windows::MediaKind;

// decide_media weighs the requested kind, the page's address, the development console's address if
// one is set, and whether an input exists. The first row is granted; the third changes nothing but
// the input to false, and that alone turns it into a refusal.
TEST(ConsoleMediaTest, OnlyTheMicrophoneOfTheConsolesOwnOriginsWithAnInput) {
  const std::optional<std::string> none;
  const std::optional<std::string> dev = "http://localhost:3300/home";
  struct Case {
    const char* page;
    MediaKind kind;
    // Refers to one of the two locals above, which outlive the table, so rows share them without
    // copies.
    const std::optional<std::string>& dev_console;
    bool input;
    bool allowed;
  };
  const Case cases[] = {
      // The installed bundle.
      {"vantu://localhost/home", MediaKind::Audio, none, true, true},
      {"vantu://localhost/__vantu/offline", MediaKind::Audio, none, true, true},
      {"vantu://localhost/home", MediaKind::Audio, none, false, false},
      {"vantu://localhost/home", MediaKind::Video, none, true, false},
      {"vantu://localhost/home", MediaKind::AudioVideo, none, true, false},
      {"vantu://localhost/home", MediaKind::Display, none, true, false},
      {"vantu://other/home", MediaKind::Audio, none, true, false},
      {"vantu-app://localhost/index.html", MediaKind::Audio, none, true, false},
      // The development console, only while it is in force, and only its exact origin.
      {"http://localhost:3300/agents/7", MediaKind::Audio, dev, true, true},
      {"http://localhost:3300/agents/7", MediaKind::Audio, none, true, false},
      {"http://127.0.0.1:3300/agents/7", MediaKind::Audio, dev, true, false},
      {"http://localhost:3301/", MediaKind::Audio, dev, true, false},
      {"https://localhost:3300/", MediaKind::Audio, dev, true, false},
      {"http://localhost:3300/", MediaKind::Display, dev, true, false},
      {"vantu://localhost/home", MediaKind::Audio, dev, true, true},
      // Anything else.
      {"https://example.com/", MediaKind::Audio, dev, true, false},
      {"about:blank", MediaKind::Audio, none, true, false},
      {"", MediaKind::Audio, none, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows::decide_media(c.kind, c.page, c.dev_console, c.input), c.allowed)
        << c.page << " " << windows::media_kind_name(c.kind) << " dev=" << c.dev_console.value_or("-")
        << " input=" << c.input;
}

TEST(ConsoleMediaTest, RequestsAreNamedByWhatTheyCapture) {
  // Display wins over the other flags: the last row asks for audio and display and is named
  // "display". Screen capture with sound therefore cannot pass for a plain microphone request.
  const std::pair<framework::MediaRequest, std::string_view> cases[] = {
      {{true, false, false, ""}, "audio"},      {{false, true, false, ""}, "video"},
      {{true, true, false, ""}, "audio+video"}, {{false, false, true, ""}, "display"},
      {{true, false, true, ""}, "display"},
  };
  for (const auto& [request, name] : cases) EXPECT_EQ(windows::media_kind_name(windows::media_kind(request)), name);
}

TEST(ConsoleMediaTest, TheFrameGuardNamesTheConsolesOrigins) {
  EXPECT_EQ(windows::console_media_origins(std::nullopt), std::vector<std::string>{"vantu://localhost"});
  // The address is reduced to its origin: the host becomes lower case, the port stays, and path
  // and query are dropped.
  EXPECT_EQ(windows::console_media_origins("http://LOCALHOST:3300/x?y"),
            (std::vector<std::string>{"vantu://localhost", "http://localhost:3300"}));
  // With no port in the address none is written out, so the entry does not end in ":443".
  EXPECT_EQ(windows::console_media_origins("https://console.example/"),
            (std::vector<std::string>{"vantu://localhost", "https://console.example"}));
  // The origins must appear in the script as one compact JSON array, in the order given. The
  // script is searched as text here, not run.
  const std::string script = windows::media_frame_guard_script({"vantu://localhost", "http://localhost:3300"});
  EXPECT_NE(script.find(R"(["vantu://localhost","http://localhost:3300"])"), std::string::npos) << script;
}

}  // namespace
}  // namespace vantu::testing
