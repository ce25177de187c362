// Push-to-talk and its recording indicator on the whole application over the headless backend, with a scripted
// recogniser and microphone and the manual clock: what the launcher hears, what the indicator shows and when it
// goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/capture/island.hpp"
#include "src/capture/recording.hpp"
#include "src/capture/voice.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/fake_audio_input.hpp"
#include "tests/support/fake_speech.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using platform::MicPermission;
using platform::SpeechAuthorization;
using recording::RecordingState;

// The launcher's page listens to the three voice events, as it does once loaded; until then nothing hears them.
void launcher_listens(StartupApp& s) {
  // The page is loaded first because the listen calls below are made in its name.
  s.backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
  int handler = 0;
  for (const char* event : {"launcher://voice", "launcher://voice-text", "launcher://voice-error"}) {
    auto listened = s.backend->call("launcher", "plugin:event|listen", {{"event", event}, {"handler", ++handler}});
    EXPECT_EQ(listened.state, framework::headless::CallResult::State::Resolved) << listened.error;
  }
}

// The screen is 1080 high, but its work area starts 25 lower and is 1055 high, so a position with
// y = 25 shows that the work area was used.
framework::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, double scale = 1.0) {
  return framework::Monitor{std::move(name), {x, 0}, {w, 1080}, scale, {x, 25}, {w, 1055}};
}

// Drives push-to-talk through voice::press and voice::release and looks at the outcome from three
// sides: the events the launcher heard, the indicator's state in the application, and the
// indicator's window in the backend. The last two differ for a while on purpose: the state turns
// hidden at once, the window stays visible until the 420 ms fold is over.
class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes are scripted and handed over before start(). The recogniser is registered for
    // en-US alone, so any other locale finds none.
    recognizer->on_device = true;
    speech->by_locale["en-US"] = recognizer;
    s.speech = speech;
    s.audio = audio;
    ASSERT_TRUE(s.start().ok()) << s.log();
    launcher_listens(s);
  }

  framework::App& app() { return *s.app; }
  RecordingState indicator() { return recording::current_state(app()); }
  framework::headless::WindowRecord window() { return s.backend->window(recording::kLabel); }
  bool shown() { return window().state.visible; }

  // The voice events the launcher's page heard, as "name payload".
  std::vector<std::string> heard() {
    // The whole history since the launcher began to listen. It is not cleared between presses, so
    // a test notes its size and asks heard_since for the rest.
    std::vector<std::string> out;
    for (const auto& [name, payload] : s.backend->emitted("launcher"))
      if (name.starts_with("launcher://voice")) out.push_back(name + " " + payload.dump());
    return out;
  }
  std::vector<std::string> heard_since(std::size_t from) {
    auto all = heard();
    // Clamping keeps the range valid: from = 5 with 3 events heard gives an empty list.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  std::vector<std::string> level_scripts() {
    std::vector<std::string> out;
    // State changes are scripts in the same list, so only the calls to level are kept.
    for (const auto& script : window().evaluated)
      if (script.find(".level(") != std::string::npos) out.push_back(script);
    return out;
  }

  // Pumps after the press so that the events and window work it queued are done before a test
  // looks.
  void press() {
    voice::press(app());
    s.backend->pump();
  }
  void release() {
    voice::release(app());
    s.backend->pump();
  }
  // The latest recognition. A further press starts another one, so a test that needs the earlier
  // task has to keep it beforehand.
  std::shared_ptr<FakeSpeechTask> task() { return recognizer->last_task(); }

  StartupApp s;
  std::shared_ptr<FakeSpeechService> speech = std::make_shared<FakeSpeechService>();
  std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
  std::shared_ptr<FakeAudioInput> audio = std::make_shared<FakeAudioInput>();
};

// ---------------------------------------------------------------------------------------------- the indicator

TEST_F(VoiceTest, AHideFollowedByANewStateWithinTheFoldNeverTakesTheIndicatorAway) {
  recording::set_state(app(), RecordingState::listening());
  // The first state has to build the window, which needs the pump; later states act on the
  // existing window at once.
  s.backend->pump();
  ASSERT_TRUE(shown());
  EXPECT_EQ(window().recipe.options.title, "vantu");
  EXPECT_EQ(window().recipe.url, "vantu://localhost/__vantu/recording");
  EXPECT_TRUE(window().ignore_cursor_events);
  EXPECT_EQ(window().panel, panels::style(panels::PanelKind::Recording));
  EXPECT_FALSE(window().state.focused);

  recording::set_state(app(), RecordingState::hidden());
  EXPECT_EQ(window().evaluated.back(), "window.__vantuRecording?.set('hidden')");
  s.advance(300ms);
  recording::set_state(app(), RecordingState::listening());
  s.advance(200ms);  // past the first hide's 420 ms
  EXPECT_TRUE(shown());
  // The count catches a window that was hidden and shown again, which visibility alone would miss.
  EXPECT_EQ(window().hide_count, 0);

  // A received state hidden 1.1 s later, replaced by listening within that time: it stays.
  const auto g = recording::set_state(app(), RecordingState::received());
  // The timer belongs to the state that returned `g`. Listening replaces that state at 600 ms, so
  // the timer finds itself outdated at 1100 ms and changes nothing, which the further 2 s run well
  // past.
  recording::hide_later(app(), g, 1100ms);
  s.advance(600ms);
  recording::set_state(app(), RecordingState::listening());
  s.advance(2s);
  EXPECT_EQ(indicator(), RecordingState::listening());
  EXPECT_TRUE(shown());

  // Left alone, hidden goes out once the fold is over.
  recording::set_state(app(), RecordingState::hidden());
  // 419 ms and then 1 ms pin the fold to exactly 420 ms.
  s.advance(419ms);
  EXPECT_TRUE(shown());
  s.advance(1ms);
  EXPECT_FALSE(shown());
}

TEST_F(VoiceTest, HiddenBeforeAnyWindowBuildsNothingButStillTimes) {
  // Counted first because the application may have timers of its own pending.
  const std::size_t timers = s.scheduler->pending();
  recording::set_state(app(), RecordingState::hidden());
  s.backend->pump();
  EXPECT_FALSE(s.backend->has_window(recording::kLabel));
  // The fold is timed even with no window to fold; when it runs out it must not build one.
  EXPECT_EQ(s.scheduler->pending(), timers + 1);
  s.advance(420ms);
  EXPECT_FALSE(s.backend->has_window(recording::kLabel));
  EXPECT_EQ(indicator(), RecordingState::hidden());
}

TEST_F(VoiceTest, TheIndicatorComesUpAtTheTopCentreOfThePointersMonitor) {
  const auto left = monitor("left", 0, 1920);
  const auto right = monitor("right", 1920, 2561);
  s.backend->set_monitors({left, right}, 0);

  // The right monitor begins at x = 1920, so 2500 lies on it.
  s.backend->set_cursor_position(framework::PhysicalPosition{2500, 400});
  recording::set_state(app(), RecordingState::listening());
  s.backend->pump();
  const auto on_right = island::top_centre(right, recording::kWidth);
  // The odd width makes the half pixel appear: rounding down or to the even number would give 3020
  // instead of 3021.
  EXPECT_EQ(on_right.x, 1920 + 1101);  // (2561 − 360) / 2 = 1100.5, away from zero
  EXPECT_EQ(window().state.outer_position, (framework::PhysicalPosition{3021, 25}));

  // No pointer: the primary monitor.
  s.backend->set_cursor_position(std::nullopt);
  recording::set_state(app(), RecordingState::received());
  // The primary is the left one, index 0 in set_monitors: (1920 − 360) / 2 = 780. A window that
  // already exists is moved by a new state.
  EXPECT_EQ(window().state.outer_position, (framework::PhysicalPosition{780, 25}));

  // No monitor at all: it stays where it was.
  s.backend->set_monitors({}, 0);
  recording::set_state(app(), RecordingState::listening());
  EXPECT_EQ(window().state.outer_position, (framework::PhysicalPosition{780, 25}));
}

TEST_F(VoiceTest, AFinishedPageLoadGetsTheCurrentState) {
  recording::set_state(app(), RecordingState::failed("no-speech"));
  s.backend->pump();
  // Counted before the load, so that the single script added afterwards is known to come from it.
  const std::size_t before = window().evaluated.size();
  s.backend->load_page(recording::kLabel, "vantu://localhost/__vantu/recording");
  const auto evaluated = window().evaluated;
  ASSERT_EQ(evaluated.size(), before + 1);
  // A failure reaches the page under the name 'error', with its kind as a second, quoted argument.
  EXPECT_EQ(evaluated.back(), "window.__vantuRecording?.set('error', \"no-speech\")");
}

TEST_F(VoiceTest, TheOwnSchemeServesTheIndicatorPage) {
  framework::SchemeRequest request;
  request.url = "vantu://localhost/__vantu/recording";
  auto pending = s.backend->request_scheme("vantu", request);
  // The response arrives asynchronously, so the loop runs until it is done.
  ASSERT_TRUE(s.backend->pump_until([&] { return pending->done(); }));
  const auto response = *pending->response();
  EXPECT_EQ(response.status, 200);
  const std::string body(response.body.begin(), response.body.end());
  EXPECT_NE(body.find("<title>vantu 듣는 중</title>"), std::string::npos);
  // The application's scripts call this object through `?.`, so if the page did not define it they
  // would silently do nothing.
  EXPECT_NE(body.find("__vantuRecording"), std::string::npos);
  EXPECT_EQ(body.find("/*@recording.js@*/"), std::string::npos) << "the script is inlined";
}

// ---------------------------------------------------------------------------------------------- push-to-talk

TEST_F(VoiceTest, ReleasedBeforeAnyTextTheIndicatorGoesAtOnceAndALateFinalTextShowsReceived) {
  press();
  EXPECT_EQ(heard(), (std::vector<std::string>{"launcher://voice \"start\""}));
  EXPECT_EQ(indicator(), RecordingState::listening());
  ASSERT_TRUE(audio->capturing());
  // The stream is asked for buffers of 1024 frames, the size the level test pushes.
  EXPECT_EQ(audio->buffer_frames, 1024u);
  EXPECT_EQ(speech->asked_locales, (std::vector<std::string>{"en-US"}));
  ASSERT_EQ(recognizer->requests().size(), 1u);
  EXPECT_TRUE(recognizer->requests()[0]->options.on_device);
  EXPECT_TRUE(recognizer->requests()[0]->options.partial_results);
  EXPECT_TRUE(s.logged("voice listening on_device=true")) << s.log();

  release();
  EXPECT_EQ(heard().back(), "launcher://voice \"stop\"");
  EXPECT_EQ(indicator(), RecordingState::hidden());
  EXPECT_FALSE(audio->capturing());
  // Releasing ends the request without cancelling the task, which leaves the recogniser free to
  // finish.
  EXPECT_TRUE(recognizer->requests()[0]->ended);
  s.advance(420ms);
  EXPECT_FALSE(shown());

  // The recognition was only released: its final text still comes, on the recogniser's thread.
  task()->deliver_text_on_thread("hello there", true);
  // The text starts on another thread and has to cross to the main loop, so both the delivery and
  // the window coming back are waited for.
  ASSERT_TRUE(s.backend->pump_until([&] { return task()->delivered == 1 && shown(); }));
  EXPECT_EQ(heard().back(), R"(launcher://voice-text {"text":"hello there","isFinal":true})");
  EXPECT_EQ(indicator(), RecordingState::received());
  // Received lasts exactly 1100 ms: still there at 1099, gone 1 ms later.
  s.advance(1099ms);
  EXPECT_EQ(indicator(), RecordingState::received());
  s.advance(1ms);
  EXPECT_EQ(indicator(), RecordingState::hidden());
}

TEST_F(VoiceTest, TextWhileHeldKeepsListeningAndBlankTextIsSentButNotCounted) {
  press();
  task()->deliver_text("  \t", false);
  // The blanks go out untrimmed. Inside the raw string `\t` is two characters, the JSON escape for
  // the tab.
  EXPECT_EQ(heard().back(), R"(launcher://voice-text {"text":"  \t","isFinal":false})");
  release();
  EXPECT_EQ(indicator(), RecordingState::hidden()) << "blank text is nothing received";

  // This press starts with nothing received, whatever the one before it heard.
  press();
  task()->deliver_text("open", false);
  task()->deliver_text("open the", false);
  EXPECT_EQ(indicator(), RecordingState::listening());
  release();
  // Text that came while the key was held decides what the release shows: received here, hidden
  // when there was none.
  EXPECT_EQ(indicator(), RecordingState::received());
  task()->deliver_text("open the settings", true);
  EXPECT_EQ(heard().back(), R"(launcher://voice-text {"text":"open the settings","isFinal":true})");
  // The clock has not moved since the release, so one step of 1100 ms covers the whole time of the
  // received state.
  s.advance(1100ms);
  EXPECT_EQ(indicator(), RecordingState::hidden());
}

TEST_F(VoiceTest, RecogniserErrorsByCode) {
  struct Case {
    std::int64_t code;
    // No value means the code is ignored: nothing is sent and listening goes on.
    std::optional<std::string> kind;
  };
  const std::vector<Case> cases = {{1, std::nullopt},     {216, std::nullopt},   {301, std::nullopt},
                                   {1101, "unavailable"}, {1700, "unavailable"}, {1110, "no-speech"},
                                   {42, "failed"}};
  for (const auto& c : cases) {
    press();
    // Taken after the press, so "start" is not among the events compared below.
    const std::size_t from = heard().size();
    task()->deliver_error(c.code);
    if (!c.kind) {
      EXPECT_TRUE(heard_since(from).empty()) << c.code;
      EXPECT_EQ(indicator(), RecordingState::listening()) << c.code;
      // An ignored code leaves the press running, so it has to be released before the next case.
      release();
      continue;
    }
    // The order matters as well: the launcher hears the reason before the stop.
    EXPECT_EQ(heard_since(from), (std::vector<std::string>{"launcher://voice-error {\"kind\":\"" + *c.kind + "\"}",
                                                           "launcher://voice \"stop\""}))
        << c.code;
    EXPECT_TRUE(s.logged("voice error kind=\"" + *c.kind + "\" code=" + std::to_string(c.code))) << s.log();
    EXPECT_EQ(indicator(), RecordingState::failed(*c.kind));
    release();  // a failure already set the indicator: the release leaves it
    EXPECT_EQ(indicator(), RecordingState::failed(*c.kind)) << c.code;
    // A failure stays up for 2600 ms, longer than the 1100 ms of received text.
    s.advance(2599ms);
    EXPECT_EQ(indicator(), RecordingState::failed(*c.kind)) << c.code;
    s.advance(1ms);
    EXPECT_EQ(indicator(), RecordingState::hidden()) << c.code;
  }
}

TEST_F(VoiceTest, PermissionsAskedOnAFirstPressThenPressAgain) {
  // Speech not determined: the press only asks.
  speech->status = SpeechAuthorization::NotDetermined;
  // Both permissions are open, yet the first press asks for speech alone; the microphone's turn
  // comes with the answer to that.
  audio->mic = MicPermission::Undetermined;
  press();
  EXPECT_EQ(speech->asked, 1);
  EXPECT_EQ(audio->starts, 0);
  EXPECT_EQ(indicator(), RecordingState::listening());
  EXPECT_TRUE(s.logged("voice asking speech permission"));
  release();
  EXPECT_EQ(indicator(), RecordingState::hidden());

  // Granted, with the microphone still to ask: the two prompts follow one another.
  const auto before = indicator();
  speech->answer(SpeechAuthorization::Authorized);
  ASSERT_TRUE(s.backend->pump_until([&] { return audio->asked == 1; }));
  EXPECT_TRUE(s.logged("voice speech granted"));
  const std::size_t from = heard().size();
  audio->answer(true);
  ASSERT_TRUE(s.backend->pump_until([&] { return !heard_since(from).empty(); }));
  // pump_until stops at the first event, so settling lets any further one arrive before the exact
  // comparison.
  s.settle();
  EXPECT_EQ(heard_since(from), (std::vector<std::string>{R"(launcher://voice-error {"kind":"press-again"})"}))
      << "a notice, no stop";
  EXPECT_TRUE(s.logged("voice mic granted"));
  // The answers come after the key was let go, so the notice must not bring the indicator back.
  EXPECT_EQ(indicator(), before);

  // The next press records.
  press();
  EXPECT_TRUE(audio->capturing());
  release();
}

TEST_F(VoiceTest, RefusedPermissionsAndAMissingMicrophoneEndEveryPress) {
  struct Case {
    std::string name;
    // Spoils one thing in an otherwise working setup, and `kind` is what the press must then
    // report.
    std::function<void()> arrange;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"speech denied", [&] { speech->status = SpeechAuthorization::Denied; }, "speech-denied"},
      {"speech restricted", [&] { speech->status = SpeechAuthorization::Restricted; }, "speech-denied"},
      {"microphone denied", [&] { audio->mic = MicPermission::Denied; }, "mic-denied"},
      {"no channels",
       [&] {
         audio->format = {48000, 0};
       },
       "no-microphone"},
      {"no rate",
       [&] {
         audio->format = {0, 2};
       },
       "no-microphone"},
      {"no recogniser", [&] { speech->by_locale.clear(); }, "unavailable"},
      {"recogniser not available", [&] { recognizer->is_available = false; }, "unavailable"},
  };
  for (const auto& c : cases) {
    // Everything is put back first, so nothing spoiled by an earlier case leaks into the next.
    // NotAvailable for the microphone does not block a press: the last press of this test gets as
    // far as starting the audio with it.
    speech->status = SpeechAuthorization::Authorized;
    speech->by_locale["en-US"] = recognizer;
    recognizer->is_available = true;
    audio->mic = MicPermission::NotAvailable;
    audio->format = {48000, 1};
    c.arrange();
    for (int i = 0; i < 2; ++i) {  // every press, not only the first
      const int starts = audio->starts;
      const std::size_t from = heard().size();
      press();
      EXPECT_EQ(heard_since(from), (std::vector<std::string>{"launcher://voice \"start\"",
                                                             "launcher://voice-error {\"kind\":\"" + c.kind + "\"}",
                                                             "launcher://voice \"stop\""}))
          << c.name;
      EXPECT_EQ(indicator(), RecordingState::failed(c.kind)) << c.name;
      // The refusal comes before the microphone is opened, so the number of starts does not move.
      EXPECT_EQ(audio->starts, starts) << c.name << ": the microphone stays closed";
      release();
      s.advance(2600ms);
      EXPECT_EQ(indicator(), RecordingState::hidden()) << c.name;
    }
  }

  // The last case left the recogniser unavailable, which would end the press before it reached the
  // audio.
  recognizer->is_available = true;
  audio->start_error = platform::AudioStartError{-3, "busy"};
  press();
  EXPECT_EQ(heard().back(), "launcher://voice \"stop\"");
  EXPECT_EQ(indicator(), RecordingState::failed("audio-start"));
  EXPECT_TRUE(s.logged(R"(voice error kind="audio-start" code=-3)")) << s.log();
  // Audio is started before recognition, so a failed start leaves no task behind, and none of the
  // refused presses above made one either.
  EXPECT_TRUE(recognizer->tasks().empty()) << "no recognition without audio";
  release();
}

TEST_F(VoiceTest, TheLocaleFallsBackToKoreanAndTheRecogniserToTheDefaultOne) {
  speech->locale = std::nullopt;
  auto fallback = std::make_shared<FakeRecognizer>();
  // ko-KR is not in by_locale, so the service's default recogniser is used.
  speech->fallback = fallback;
  press();
  EXPECT_EQ(speech->asked_locales, (std::vector<std::string>{"ko-KR"}));
  EXPECT_EQ(fallback->tasks().size(), 1u);
  // This recogniser was not marked on_device, and the request follows it; the en-US one gives
  // true.
  EXPECT_FALSE(fallback->requests()[0]->options.on_device);
  release();
}

TEST_F(VoiceTest, LevelsGoToTheIndicatorAtMostEveryFiftyMillisecondsWhileListening) {
  press();
  // A constant buffer at the given level: amplitude is 10^(db/20), so −25 dB gives about 0.056.
  // The expected values follow a straight line over 50 dB: 0 dB is 1, −25 is 0.5, −50 and below is
  // 0.
  const auto minus = [](float db) { return std::vector<float>(1024, std::pow(10.0f, db / 20.0f)); };
  struct Step {
    std::vector<float> samples;
    int at_ms;
    std::optional<std::string> script;
  };
  // Times are absolute and the gap counts from the last level sent, not from the last buffer: 51
  // passes because it is 51 ms after 0, although a buffer came at 30. 101 and 151 pass at exactly
  // 50 ms, and 200 is dropped at 49.
  const std::vector<Step> steps = {
      {std::vector<float>(1024, 0.0f), 0, "window.__vantuRecording?.level(0.000)"},
      {std::vector<float>(1024, 1.0f), 30, std::nullopt},  // 30 ms after the last: none
      {std::vector<float>(1024, 1.0f), 51, "window.__vantuRecording?.level(1.000)"},
      {minus(-25), 101, "window.__vantuRecording?.level(0.500)"},
      {minus(-50), 151, "window.__vantuRecording?.level(0.000)"},
      {minus(-10), 200, std::nullopt},
  };
  std::vector<std::string> expected;
  for (const auto& step : steps) {
    audio->push(step.samples, std::chrono::milliseconds(step.at_ms));
    if (step.script) expected.push_back(*step.script);
    // The whole list is compared after each step, so a level that should have been dropped shows
    // up as an extra entry.
    EXPECT_EQ(level_scripts(), expected) << step.at_ms;
  }
  EXPECT_EQ(recognizer->requests()[0]->appended, static_cast<int>(steps.size())) << "every buffer is appended";

  // Received is no longer listening: levels stop, the audio still goes to the recogniser.
  task()->deliver_text("hi", false);
  recording::set_state(app(), RecordingState::received());
  // 400 ms is long past the gap, so the state alone can be holding the level back.
  audio->push(std::vector<float>(1024, 1.0f), 400ms);
  EXPECT_EQ(level_scripts(), expected);
  EXPECT_EQ(recognizer->requests()[0]->appended, static_cast<int>(steps.size()) + 1);

  // A buffer without float data still reaches the recogniser.
  platform::AudioBuffer not_float;
  not_float.frames = 1024;
  // Nothing to measure in this one, but that must not keep it from being appended.
  audio->push(not_float);
  EXPECT_EQ(recognizer->requests()[0]->appended, static_cast<int>(steps.size()) + 2);
  release();
}

TEST_F(VoiceTest, ANewPressCancelsTheRecognitionThePreviousOneLeftFinishing) {
  press();
  release();
  // Kept here because task() returns the new recognition after the next press.
  const auto old = task();
  ASSERT_FALSE(old->cancelled);
  press();
  EXPECT_TRUE(old->cancelled);
  ASSERT_NE(task(), old);
  // An answer that was already under way when it was cancelled does not reach the new dictation.
  const std::size_t from = heard().size();
  // The fake is told to deliver in spite of the cancellation, so the application itself has to
  // drop the text.
  old->deliver_text("stale words", true, /*even_if_cancelled=*/true);
  EXPECT_TRUE(heard_since(from).empty());
  // Were the stale text counted, the release below would show received instead of hidden.
  EXPECT_FALSE(app().state<voice::Voice>().received);
  release();
  EXPECT_EQ(indicator(), RecordingState::hidden());

  // A press while the previous recording still runs ends it, cancelled as well.
  press();
  const auto running = task();
  // No release in between: the second press itself ends the running recording and opens the
  // microphone again for its own.
  press();
  EXPECT_TRUE(running->cancelled);
  EXPECT_TRUE(audio->capturing());
  release();
}

// The command check: the voice chord on the global-shortcut plugin, with this computer's speech service (no
// recogniser for any language).
class VoiceOnThisComputerTest : public ::testing::Test {
 protected:
  StartupApp s;
};

TEST_F(VoiceOnThisComputerTest, TheVoiceChordEndsHonestlyUnavailable) {
  ASSERT_TRUE(s.start().ok()) << s.log();
  launcher_listens(s);
  auto chord = framework::plugins::parse_accelerator("Alt+Shift+V");
  ASSERT_TRUE(chord.ok());
  // Goes through the shortcut plugin rather than voice::press, so the binding of the chord is
  // covered too.
  ASSERT_TRUE(s.shortcuts->press(*chord, framework::plugins::KeyState::Pressed));
  s.backend->pump();
  std::vector<std::string> heard;
  // Not filtered by name, so an unexpected event of another kind sent to the launcher would fail
  // the comparison.
  for (const auto& [name, payload] : s.backend->emitted("launcher")) heard.push_back(name + " " + payload.dump());
  EXPECT_EQ(heard,
            (std::vector<std::string>{"launcher://voice \"start\"", R"(launcher://voice-error {"kind":"unavailable"})",
                                      "launcher://voice \"stop\""}));
  EXPECT_EQ(recording::current_state(*s.app), RecordingState::failed("unavailable"));
  EXPECT_TRUE(s.backend->window(recording::kLabel).state.visible);
  EXPECT_TRUE(s.logged("voice press")) << s.log();

  ASSERT_TRUE(s.shortcuts->press(*chord, framework::plugins::KeyState::Released));
  s.backend->pump();
  EXPECT_EQ(recording::current_state(*s.app), RecordingState::failed("unavailable"));
  // The two times follow one another: 2600 ms until the failure turns to hidden, then 420 ms of
  // fold before the window goes.
  s.advance(2600ms);
  EXPECT_EQ(recording::current_state(*s.app), RecordingState::hidden());
  s.advance(420ms);
  EXPECT_FALSE(s.backend->window(recording::kLabel).state.visible);
}

}  // namespace
}  // namespace vantu::testing
