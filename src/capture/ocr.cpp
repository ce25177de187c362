/*
 * Turns a picked screen region into clipboard text. The work runs on a thread of its own and
 * passes through a chain of gates: screen permission, the screenshot, recognition, ordering of the
 * boxes, then the clipboard. A screenshot that fails or is cancelled ends with a log line alone,
 * while each outcome after that also tells the user through a notification. The ordering and
 * counting helpers hold no state.
 */
#include "src/capture/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <thread>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "platform/pasteboard.hpp"
#include "platform/screen_capture.hpp"
#include "src/capture/capture.hpp"
#include "src/desktop/notify.hpp"

namespace vantu::ocr {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::ocr";
constexpr std::size_t kBodyChars = 80;

// `centre` is the vertical middle of the box, with y growing upwards, so a larger value is higher
// on the screen.
struct Placed {
  std::string text;
  double x, centre, h;
};

// Numeric order for finite values, and some order for the rest, so that sorting never misbehaves.
bool before(double a, double b) {
  // NaN compares false with everything, so it would count as equal to both 1 and 2 and break the
  // strict weak ordering std::stable_sort requires. Mapped to infinity, it gets one fixed place.
  const auto key = [](double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; };
  return key(a) < key(b);
}

}  // namespace

std::string reading_order(std::vector<platform::TextBox> boxes) {
  std::vector<Placed> placed;
  for (auto& box : boxes) {
    std::string trimmed(text::trim(text::utf8_lossy(box.text)));
    if (trimmed.empty()) continue;
    placed.push_back({std::move(trimmed), box.x, box.y + box.h / 2, box.h});
  }
  // Swapping the arguments gives descending order. A NaN centre therefore comes first, and as its
  // distance test below is false, it stays on a line of its own.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return before(b.centre, a.centre); });
  std::vector<std::vector<Placed>> lines;
  for (auto& box : placed) {
    // Relies on the sort above, as the latest line alone is tried. With heights of 20, centres
    // 100, 92 and 84 make one line: 84 is 16 from 100 but 8 from 92, under the limit of 10. A box
    // of height 10 at 94 beside one at 100 starts a new line, since 6 is not below 5.
    const bool joins = !lines.empty() && std::any_of(lines.back().begin(), lines.back().end(), [&](const Placed& m) {
      return std::fabs(m.centre - box.centre) < std::min(m.h, box.h) / 2;
    });
    if (joins) lines.back().push_back(std::move(box));
    else lines.push_back({std::move(box)});
  }
  std::string out;
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(), [](const Placed& a, const Placed& b) { return before(a.x, b.x); });
    if (!out.empty()) out += '\n';
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) out += ' ';
      out += line[i].text;
    }
  }
  return out;
}

std::size_t visible_chars(std::string_view text) {
  std::size_t n = 0;
  // Counts code points, not bytes: "가 나" gives 2.
  for (char32_t c : unicode::decode(text)) n += !unicode::is_white_space(c);
  return n;
}

std::string body_of(std::string_view text) {
  std::u32string out;
  bool in_space = false;
  for (char32_t c : unicode::decode(text)) {
    if (unicode::is_white_space(c)) {
      if (!in_space) out.push_back(U' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  // Cut after the runs are collapsed and before encoding, so the limit counts code points and no
  // UTF-8 sequence is split.
  if (out.size() > kBodyChars) out.resize(kBodyChars);
  return unicode::encode(out);
}

void spawn_capture_text(framework::App& app) {
  // The thread holds a reference, so the application must outlive it.
  app.spawn_thread([&app] { capture_text(app); });
}

void notify(framework::App& app, std::string title, std::optional<std::string> body) {
  // Posting ends later, on the notification service, which logs its own failures.
  (void)notify::send_notification(app, notify::plain_notification(std::move(title), std::move(body), std::nullopt));
}

void capture_text(framework::App& app) {
  auto screen = app.try_state<platform::ScreenCapture>();
  if (!screen || !screen->preflight()) {
    capture::permission::guide(app);
    return;
  }
  // The result has two layers: an outer error means the capture failed, an empty inner value means
  // the user cancelled.
  auto taken = capture::screenshot(app, false);
  if (!taken) {
    log::warn(kTarget, "text capture failed: " + taken.error().text());
    return;
  }
  if (!*taken) {
    log::info(kTarget, "text capture cancelled");
    return;
  }
  const std::filesystem::path picture = **taken;
  auto reader = app.try_state<platform::TextRecognizer>();
  // A missing recogniser becomes an ordinary error, so that path too reaches the deletion of the
  // picture below.
  auto read = reader ? reader->recognise(picture)
                     : Result<std::vector<platform::TextBox>>(Error("글자 인식을 쓸 수 없어요 (tesseract kor+eng)"));
  std::error_code ec;
  std::filesystem::remove(picture, ec);  // whatever the outcome
  if (!read) {
    log::warn(kTarget, "text recognition failed: " + read.error().text());
    notify(app, "글자를 읽지 못했어요", std::nullopt);
    return;
  }
  const std::string found = reading_order(std::move(*read));
  if (text::trim(found).empty()) {
    notify(app, "글자를 찾지 못했어요", "글자가 더 크게 보이게 해서 다시 골라 보세요");
    return;
  }
  auto pasteboard = app.try_state<platform::Pasteboard>();
  // A missing pasteboard and a failed write end in the same notification.
  const bool copied = pasteboard && pasteboard->write_text(found).ok();
  const std::size_t count = visible_chars(found);
  log::info(kTarget, "text captured", {{"ok", copied}, {"chars", count}});
  if (!copied) {
    notify(app, "클립보드에 넣지 못했어요", std::nullopt);
    return;
  }
  notify(app, "글자를 복사했어요 — " + std::to_string(count) + "자", body_of(found));
}

}  // namespace vantu::ocr
