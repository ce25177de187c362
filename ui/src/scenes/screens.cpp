/*
 * Draws the opening, tour and closing screens and decides where their buttons lead. Splash goes to
 * the tour, to the login or straight to the finishing call; Tour goes on to the login or the
 * console; Ready makes the finishing call and stays in place to show an error. Splash and Tour
 * hold nothing but Setup, so their click handlers capture it by reference. Ready has a bubble, a
 * busy flag and an error of its own, so its callbacks hold the screen weakly and check it first.
 */
#include "ui/src/scenes/scenes.hpp"

#include "ui/src/app/bubble.hpp"

namespace vantu::shell::scenes {
namespace {

class Splash final : public Screen {
 public:
  explicit Splash(Setup& setup) : setup_(setup) {}

  Node render() override {
    // Read once, so the label and the disabled state agree within one drawing.
    const bool loading = setup_.loading();
    Setup& setup = setup_;
    return el("section", "scene splash")
        .add(el("div", "splash-center")
                 .add(el("img", "symbol").attr("src", "/assets/vantu-symbol.svg").attr("alt", "vantu"))
                 .add(el("h1", "wordmark")
                          .add_text("vantu ")
                          .add(el("em").add_text("for"))
                          .add_text(" " + platform_label(setup_.state())))
                 .add(el("p", "tagline").add_text("나만의 에이전트와 가장 가까이 일하는 방법")))
        .add(button("btn primary block", loading ? "잠시만요…" : "시작하기", loading, [&setup] { start(setup); }));
  }

 private:
  // The readings are taken at the moment of the click. The finishing call shows nothing; a failure, whatever
  // its text, leads to the console screen, where the usual cause is dealt with.
  static void start(Setup& setup) {
    // The order of the tests counts: a user who is signed in but not onboarded still gets the
    // tour, whose button then skips the login.
    if (!setup.onboarded()) {
      setup.set_scene(Scene::Tour);
    } else if (!setup.signed_in()) {
      setup.set_scene(Scene::Login);
    } else {
      setup.finish([&setup](Result<ipc::Unit> r) {
        if (!r) setup.set_scene(Scene::Console);
      });
    }
  }

  Setup& setup_;
};

class Tour final : public Screen {
 public:
  explicit Tour(Setup& setup) : setup_(setup) {}

  Node render() override {
    struct Request {
      int character;
      const char* text;
    };
    static constexpr Request kRequests[] = {
        {kBix, "이번 주 할 일을 정리해줘"},
        {kWren, "두 가지 제품 아이디어를 비교해줘"},
        {kLyra, "제품 출시를 알리는 글을 써줘"},
    };
    Node stage = el("div", "tour-stage");
    int position = 0;
    // Classes are numbered in table order, r0 for kBix up to r2 for kLyra, so reordering kRequests
    // changes which class each character gets.
    for (const auto& r : kRequests) {
      stage.add(el("div", "request r" + std::to_string(position++))
                    .add(character_image(r.character))
                    .add(el("span").add_text(r.text)));
    }
    // The button's handler asks signed_in at the click and not while drawing, so a sign-in that
    // becomes known in between still counts.
    Setup& setup = setup_;
    return el("section", "scene tour")
        .add(el("h1", "tour-title").add_text("어떤 일이든, 에이전트와 함께 더 가볍게"))
        .add(
            el("div", "tour-card")
                .add(el("div", "tour-copy")
                         .add(el("h3").add_text("데스크톱"))
                         .add(el("p").add_text(
                             "대화하고, 맡기고, 결과를 받아 보세요. 에이전트들이 팀처럼 나눠 맡아 일해요."))
                         .add(button("btn light", "다음", false,
                                     [&setup] { setup.set_scene(setup.signed_in() ? Scene::Console : Scene::Login); })))
                .add(std::move(stage)));
  }

 private:
  Setup& setup_;
};

class Ready final : public Screen, public std::enable_shared_from_this<Ready> {
 public:
  explicit Ready(Setup& setup) : setup_(setup) { bubble_for(line()); }

  Node render() override {
    // The bubble follows the user name; a new name means a new bubble, which types from the start.
    bubble_for(line());
    static constexpr int kCast[] = {kWren, kBix, kLyra};
    Node cast = el("div", "cast");
    int position = 0;
    // The entries of kCast double as indexes into kCharacters, so each has to be valid there.
    // Their order gives the classes: kWren is m0, kBix m1 and kLyra m2.
    for (int c : kCast) {
      cast.add(el("figure", "member m" + std::to_string(position++))
                   .add(character_image(c))
                   .add(el("figcaption").add_text(std::string(kCharacters[c].name))));
    }
    std::weak_ptr<Ready> self = weak_from_this();
    Node screen = el("section", "scene ready")
                      .add(std::move(cast))
                      .add(el("h1").add_text("준비 끝!"))
                      .add(bubble_->render())
                      .add(el("p", "aside center").add_text(reopen_hint()))
                      .add(button("btn primary block", "vantu 시작하기", busy_, [self] {
                        if (auto s = self.lock()) s->finish();
                      }));
    if (error_) screen.add(el("p", "aside center error").add_text(*error_));
    return screen;
  }

 private:
  std::string line() const { return setup_.user_name() + " 님, Bix · Wren · Lyra가 콘솔에서 기다리고 있어요."; }
  // Where vantu comes back from once its window is closed: the tray icon while a panel shows it, else the
  // desktop's list of applications.
  std::string reopen_hint() const {
    // Without a state the tray is assumed, in line with the default of tray_shown. The first test
    // also keeps a missing state from being dereferenced.
    const bool tray = !setup_.state() || setup_.state()->tray_shown;
    return tray ? "창을 닫아도 트레이의 vantu 아이콘에서 다시 열 수 있어요."
                : "창을 닫아도 앱 목록에서 vantu를 다시 열 수 있어요.";
  }
  void bubble_for(const std::string& text) {
    // Comparing the texts keeps the same bubble from one render to the next; rebuilding it each
    // time would restart its typing whenever the screen is redrawn. The null test covers the first
    // call, made by the constructor.
    if (!bubble_ || bubble_->text() != text) {
      bubble_ = std::make_unique<Bubble>(text, setup_.timers(), [&setup = setup_] { setup.changed(); });
    }
  }

  void finish() {
    if (busy_) return;
    busy_ = true;
    // Clears the message of an earlier try before the redraw, so it does not stand beside the new
    // attempt.
    error_.reset();
    setup_.changed();
    std::weak_ptr<Ready> self = weak_from_this();
    setup_.finish([self](Result<ipc::Unit> r) {
      // The strong pointer keeps the screen alive until the callback ends, which the use of setup_
      // through it needs. Unlike on the splash and login screens, a failure changes no scene: its
      // text appears below the button, which works again because busy_ is cleared either way.
      auto s = self.lock();
      if (!s) return;
      if (!r) s->error_ = r.error().text();
      s->busy_ = false;
      s->setup_.changed();
    });
  }

  Setup& setup_;
  std::unique_ptr<Bubble> bubble_;
  bool busy_ = false;
  std::optional<std::string> error_;
};

}  // namespace

std::shared_ptr<Screen> make_splash(Setup& setup) { return std::make_shared<Splash>(setup); }
std::shared_ptr<Screen> make_tour(Setup& setup) { return std::make_shared<Tour>(setup); }
// Ready has to be owned by a shared pointer: its click handler and finish use weak_from_this,
// which would otherwise give an empty pointer, and the button would do nothing.
std::shared_ptr<Screen> make_ready(Setup& setup) { return std::make_shared<Ready>(setup); }

}  // namespace vantu::shell::scenes
