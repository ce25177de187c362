#pragma once
// Speech recognition as push-to-talk needs it: whether the user allowed it, a recogniser for a language, and a
// request fed with audio whose results come back on the service's own thread. Results and errors may keep coming
// after the audio has ended, until the recogniser sends its final result or the task is cancelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio_input.hpp"

namespace vantu::platform {

// The recogniser's authorisation, with the numbers the system uses for it.
enum class SpeechAuthorization : int { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

struct SpeechResult {
  std::string text;  // the best transcription so far, exactly as recognised
  bool is_final = false;
};

struct SpeechError {
  std::int64_t code = 0;
  std::string message;
};

// One result, one error or both; called on the service's thread.
using SpeechResultHandler = std::function<void(const std::optional<SpeechResult>&, const std::optional<SpeechError>&)>;

// Audio for one recognition: buffers are appended in order until the audio ends.
class SpeechRequest {
 public:
  virtual ~SpeechRequest() = default;
  virtual void append(const AudioBuffer& buffer) = 0;
  virtual void end_audio() = 0;
};

// A running recognition. After cancel() it delivers nothing more.
class SpeechTask {
 public:
  virtual ~SpeechTask() = default;
  virtual void cancel() = 0;
};

struct SpeechRequestOptions {
  bool partial_results = true;
  bool on_device = false;
  bool punctuation = true;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool available() const = 0;
  virtual bool supports_on_device() const = 0;
  virtual std::shared_ptr<SpeechRequest> new_request(const SpeechRequestOptions& options) = 0;
  virtual std::shared_ptr<SpeechTask> start_task(std::shared_ptr<SpeechRequest> request,
                                                 SpeechResultHandler handler) = 0;
};

class SpeechService {
 public:
  virtual ~SpeechService() = default;
  virtual SpeechAuthorization authorization() = 0;
  // Asks the user; the answer comes on another thread.
  virtual void request_authorization(std::function<void(SpeechAuthorization)> done) = 0;
  // The system's preferred locale as a language tag ("ko-KR"); none when it names none.
  virtual std::optional<std::string> preferred_locale() = 0;
  // A recogniser for the locale; null when there is none.
  virtual std::shared_ptr<SpeechRecognizer> recognizer(std::string_view locale) = 0;
  // The recogniser of the system's default language; null when there is none.
  virtual std::shared_ptr<SpeechRecognizer> default_recognizer() = 0;
};

// The language tag of a POSIX locale name ("ko_KR.UTF-8" → "ko-KR"); none for "", "C" and "POSIX" (with or
// without an encoding or modifier).
std::optional<std::string> locale_tag(std::string_view posix_name);
// The first set one of LC_ALL, LC_MESSAGES and LANG, as a language tag.
std::optional<std::string> environment_locale();

// This computer's service: there is nothing to authorise and no recogniser for any language.
std::shared_ptr<SpeechService> linux_speech_service();

}  // namespace vantu::platform
