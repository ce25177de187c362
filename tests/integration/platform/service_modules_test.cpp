// The services whose libraries load on first use, through their modules: from the build's module folder they
// answer as the services themselves do, and from a folder without them as a computer without those services.
#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/eds_calendar_store.hpp"
#include "platform/linux/service_modules.hpp"
#include "tests/support/private_pulse.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

const std::filesystem::path kModules = VANTU_MODULE_DIR;

TEST(ServiceModules, TheTextModuleReadsAsTheEngineItself) {
  const std::filesystem::path picture = VANTU_SOURCE_DIR "/tests/fixtures/ocr/hello-annyeong.png";
  auto direct = platform::tesseract_recognizer()->recognise(picture);
  auto through = platform::text_recognizer_module(kModules)->recognise(picture);
  ASSERT_TRUE(direct.ok()) << direct.error().text();
  ASSERT_TRUE(through.ok()) << through.error().text();
  EXPECT_EQ(*through, *direct);
}

TEST(ServiceModules, TheAudioModuleHearsThePulseServer) {
  PrivatePulse pulse;
  auto input = platform::audio_input_module(kModules);
  EXPECT_EQ(input->input_format(), (platform::AudioFormat{PrivatePulse::kRate, PrivatePulse::kChannels}));
  EXPECT_EQ(input->permission(), platform::MicPermission::NotAvailable);
}

TEST(ServiceModules, TheCalendarModuleAnswersAsTheStoreItself) {
  EXPECT_EQ(platform::calendar_module(kModules)->authorization_status(),
            platform::EdsCalendarStore().authorization_status());
}

// A folder without the modules (a damaged install): each service answers as where it is missing, every time.
TEST(ServiceModules, WithoutTheirModulesTheServicesAreUnavailable) {
  TempDir empty;
  for (const auto& dir : {empty.path(), std::filesystem::path()}) {
    SCOPED_TRACE(dir.string());
    auto text = platform::text_recognizer_module(dir);
    auto calendar = platform::calendar_module(dir);
    auto audio = platform::audio_input_module(dir);
    for (int i = 0; i < 2; ++i) {
      auto read = text->recognise(dir / "any.png");
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text(), "글자 인식을 쓸 수 없어요 (tesseract kor+eng)");
      EXPECT_EQ(calendar->authorization_status(), platform::kCalendarRestricted);
      EXPECT_FALSE(calendar->events(0, 1).ok());
      std::optional<bool> granted;
      calendar->request_full_access([&](bool g) { granted = g; });
      EXPECT_EQ(granted, false);
      EXPECT_EQ(audio->input_format().sample_rate, 0);
      EXPECT_FALSE(audio->has_input_device());
      EXPECT_TRUE(audio->start({48000, 1}, 1024, [](const platform::AudioBuffer&) {}).has_value());
      audio->stop();
    }
  }
}

}  // namespace
}  // namespace vantu::testing
