// Speech recognition on this computer: no recogniser is installed for any language, so a press ends as
// unavailable before the microphone opens. Nothing here needs the user's consent.
#include <cstdlib>

#include "platform/speech.hpp"

namespace vantu::platform {

namespace {

class NoSpeechService final : public SpeechService {
 public:
  SpeechAuthorization authorization() override { return SpeechAuthorization::Authorized; }
  void request_authorization(std::function<void(SpeechAuthorization)> done) override {
    if (done) done(SpeechAuthorization::Authorized);
  }
  std::optional<std::string> preferred_locale() override { return environment_locale(); }
  std::shared_ptr<SpeechRecognizer> recognizer(std::string_view) override { return nullptr; }
  std::shared_ptr<SpeechRecognizer> default_recognizer() override { return nullptr; }
};

}  // namespace

std::optional<std::string> locale_tag(std::string_view name) {
  if (auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::optional<std::string> environment_locale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return locale_tag(value);
  }
  return std::nullopt;
}

std::shared_ptr<SpeechService> linux_speech_service() { return std::make_shared<NoSpeechService>(); }

}  // namespace vantu::platform
