/*
 * Builds the two guide screens, one for signing in and one for getting a console ready. Each is a
 * small state machine: a variant holds the phase, enter picks the spoken line, swaps both into
 * Body and tells Setup that something changed, and render draws the buttons and note of the
 * current phase. Host calls answer through callbacks that hold the screen by weak pointer, so a
 * reply that comes after the screen is gone changes no phase. Setup is held by plain reference and
 * has to outlive the screens and their pending calls.
 */
#include "ui/src/app/bubble.hpp"
#include "ui/src/scenes/scenes.hpp"

#include <variant>

namespace vantu::shell::scenes {
namespace {

// A guide body: its phase, the bubble of that phase and the key under which its elements are built, so that
// every phase change builds the body anew and the bubble types from the beginning.
template <class Phase>
class Body {
 public:
  // Makes a bubble at once, so bubble() does not meet a null pointer. The owning screen's
  // constructor then calls enter, which raises generation_ from 1 to 2, so the first keys drawn
  // end in "-2", as in "actions-2".
  Body(Setup& setup, Phase phase) : setup_(setup) { set(std::move(phase), std::string()); }

  void set(Phase phase, std::string bubble_text) {
    phase_ = std::move(phase);
    // Assigning the result of make_unique alone would build the new bubble while the old one still
    // exists; the reset ends the old one first. The callback captures Setup and not this Body.
    bubble_.reset();
    bubble_ = std::make_unique<Bubble>(std::move(bubble_text), setup_.timers(), [&s = setup_] { s.changed(); });
    ++generation_;
  }
  const Phase& phase() const { return phase_; }
  Node bubble() const { return bubble_->render(); }
  std::string key(const char* part) const { return std::string(part) + "-" + std::to_string(generation_); }

 private:
  Setup& setup_;
  Phase phase_;
  std::unique_ptr<Bubble> bubble_;
  std::uint64_t generation_ = 0;
};

struct Idle {};
struct Waiting {};
struct SignedIn {
  std::string name;
};
struct ConsoleSignedOut {};
struct LoginFailed {
  std::string error;
};
using LoginPhase = std::variant<Idle, Waiting, SignedIn, ConsoleSignedOut, LoginFailed>;

class Login final : public Screen, public std::enable_shared_from_this<Login> {
 public:
  // notice_ and onboarded_ are read once here and stay fixed for the life of the screen, so its
  // wording does not shift when Setup's state is loaded again. An expired session starts at Idle
  // even if Setup still reports a signed-in user; in the other two cases signed_in decides.
  explicit Login(Setup& setup)
      : setup_(setup), notice_(setup.notice()), onboarded_(setup.onboarded()), body_(setup, Idle{}) {
    if (notice_ == ipc::Notice::ConsoleSignedOut) {
      title_ = "콘솔 로그인이 끊겼어요.";
      enter(setup.signed_in() ? LoginPhase(ConsoleSignedOut{}) : LoginPhase(Idle{}));
    } else if (notice_ == ipc::Notice::SessionExpired) {
      title_ = "다시 로그인이 필요해요.";
      enter(Idle{});
    } else {
      title_ = onboarded_ ? "다시 만나서 반가워요." : "안녕, 반가워요.";
      enter(setup.signed_in() ? LoginPhase(SignedIn{setup.user_name()}) : LoginPhase(Idle{}));
    }
  }

  Node render() override {
    std::weak_ptr<Login> weak = weak_from_this();
    // Wraps a method as a click handler that holds the screen weakly, so a click that arrives
    // after the screen is gone does nothing instead of touching a dead object.
    auto act = [weak](void (Login::*fn)()) {
      return [weak, fn] {
        if (auto s = weak.lock()) ((*s).*fn)();
      };
    };
    std::vector<Node> body;
    body.push_back(body_.bubble());
    Node actions = el("div", "actions").keyed(body_.key("actions"));
    std::optional<std::string> note;
    const LoginPhase& phase = body_.phase();
    if (std::holds_alternative<Idle>(phase)) {
      actions.add(button("btn primary", "브라우저로 로그인", false, act(&Login::sign_in)));
      note = "로그인 정보는 이 컴퓨터의 키 모음에만 저장돼요.";
    } else if (std::holds_alternative<Waiting>(phase)) {
      actions.add(el("span", "spinner")).add(button("btn ghost", "취소", false, act(&Login::cancel)));
    } else if (std::holds_alternative<SignedIn>(phase)) {
      actions.add(button("btn primary", onboarded_ ? "콘솔로 가기" : "다음", busy_, act(&Login::go_on)));
    } else if (std::holds_alternative<ConsoleSignedOut>(phase)) {
      actions.add(button("btn primary", "콘솔 다시 열기", busy_, act(&Login::reopen)))
          .add(button("btn", "다시 로그인", false, act(&Login::sign_in)));
      note =
          "계속 반복되면 콘솔 버전이 데스크톱 로그인을 아직 지원하지 않는 거예요. 메뉴의 ‘콘솔 업데이트 확인…’으로 새 "
          "버전을 받아 보세요.";
    } else {
      actions.add(button("btn primary", "다시 시도", false, act(&Login::sign_in)));
      // This branch relies on LoginFailed being the one phase left; std::get would throw for a
      // phase added to the variant without its own branch above.
      note = std::get<LoginFailed>(phase).error;
    }
    body.push_back(std::move(actions));
    if (note) body.push_back(el("p", "aside").keyed(body_.key("note")).add_text(*note));
    return guide(kBix, title_, std::move(body));
  }

 private:
  void enter(LoginPhase phase) {
    std::string line;
    if (std::holds_alternative<Idle>(phase)) {
      // The session notice outranks onboarded_. The choice is made again on each return to Idle,
      // for instance after a cancelled sign-in.
      if (notice_ == ipc::Notice::SessionExpired) {
        line = "로그인이 만료됐어요. 브라우저에서 한 번만 다시 로그인해 주세요.";
      } else if (onboarded_) {
        line = "로그인이 풀렸어요. 브라우저에서 한 번만 다시 로그인해 주세요.";
      } else {
        line = "저는 Bix이에요. 당신의 다음 시작에 작은 반짝임을 더할게요. 먼저 로그인부터 같이 해요!";
      }
    } else if (std::holds_alternative<Waiting>(phase)) {
      line = "브라우저에서 로그인을 마치면, 제가 바로 알아챌게요.";
    } else if (const auto* s = std::get_if<SignedIn>(&phase)) {
      line = s->name +
             (onboarded_ ? " 님, 다시 오셨네요! 콘솔을 열어 드릴게요." : " 님, 반가워요! 이제 제 친구들을 소개할게요.");
    } else if (std::holds_alternative<ConsoleSignedOut>(phase)) {
      line = setup_.user_name() + " 님의 로그인은 그대로인데, 콘솔이 로그인 정보를 받지 못했어요. 다시 열어 볼까요?";
    } else {
      line = "앗, 로그인이 잘 안 됐어요. 다시 해 볼까요?";
    }
    // The line has to be complete by now, because it reads the name inside the phase that is moved
    // away here. Setup is told last, when phase, bubble and key already belong together.
    body_.set(std::move(phase), std::move(line));
    setup_.changed();
  }

  void sign_in() {
    // Shown before the call is made, so that even an immediate answer replaces Waiting and is not
    // overwritten by it.
    enter(Waiting{});
    std::weak_ptr<Login> weak = weak_from_this();
    Setup& setup = setup_;
    ipc::call<ipc::UserInfo>(setup.invoker(), "auth_login", [weak, &setup](Result<ipc::UserInfo> r) {
      // The shell learns of the new user whether or not this screen is still shown.
      if (r) setup.start_state_load();
      auto s = weak.lock();
      if (!s) return;
      if (r) {
        // The name is taken from the reply itself, so the greeting does not depend on the state
        // load begun above having finished.
        s->enter(SignedIn{display_name(*r)});
      } else if (r.error().text().find("취소") != std::string::npos) {
        // A cancel is told from a failure by one word in the host's error text; without that word
        // the same reply would show LoginFailed.
        s->enter(Idle{});
      } else {
        s->enter(LoginFailed{r.error().text()});
      }
    });
  }

  // The host ends the pending sign-in with its cancel text, which brings the phase back to Idle.
  void cancel() {
    ipc::call<bool>(setup_.invoker(), "auth_cancel_login", [](Result<bool>) {});
  }

  // An onboarded user finishes directly, while a new one is sent through the console screen first.
  void go_on() {
    if (!onboarded_) {
      setup_.set_scene(Scene::Console);
      return;
    }
    finish();
  }

  void reopen() { finish(); }

  // Finishing from here: on success the host closes the window; a failure leads to the console screen.
  void finish() {
    // The disabled button takes effect only once the screen is drawn again, so a second click
    // before that is caught here and no second finishing call goes out.
    if (busy_) return;
    busy_ = true;
    setup_.changed();
    std::weak_ptr<Login> weak = weak_from_this();
    Setup& setup = setup_;
    setup_.finish([weak, &setup](Result<ipc::Unit> r) {
      if (auto s = weak.lock()) {
        // Cleared on success too. The strong pointer ends with this block, so the callback no
        // longer holds the screen when the scene changes below.
        s->busy_ = false;
        setup.changed();
      }
      // Needs nothing but Setup, so a failure leads to the console screen even when the login
      // screen is already gone.
      if (!r) setup.set_scene(Scene::Console);
    });
  }

  Setup& setup_;
  std::optional<ipc::Notice> notice_;
  bool onboarded_;
  std::string title_;
  Body<LoginPhase> body_;
  bool busy_ = false;
};

struct Checking {};
struct Installing {
  std::string version;
};
struct Prepared {
  std::string label;
};
struct ConsoleFailed {
  std::string error;
};
using ConsolePhase = std::variant<Checking, Installing, Prepared, ConsoleFailed>;

class Console final : public Screen, public std::enable_shared_from_this<Console> {
 public:
  explicit Console(Setup& setup) : setup_(setup), body_(setup, Checking{}) { enter(Checking{}); }

  Node render() override {
    std::weak_ptr<Console> weak = weak_from_this();
    std::vector<Node> body;
    body.push_back(body_.bubble());
    Node actions = el("div", "actions").keyed(body_.key("actions"));
    std::optional<std::string> note;
    const ConsolePhase& phase = body_.phase();
    if (std::holds_alternative<Checking>(phase) || std::holds_alternative<Installing>(phase)) {
      actions.add(el("span", "spinner"));
    } else if (const auto* p = std::get_if<Prepared>(&phase)) {
      Setup& setup = setup_;
      actions.add(button("btn primary", "다음", false, [&setup] { setup.set_scene(Scene::Ready); }));
      note = p->label;
    } else {
      actions.add(button("btn primary", "다시 시도", false, [weak] {
        if (auto s = weak.lock()) {
          // Checking draws a spinner and no button, so showing it before run keeps a second run
          // from being started beside this one. The retry repeats the whole task from the status
          // call, whichever step failed.
          s->enter(Checking{});
          s->run();
        }
      }));
      // As in the login screen, std::get counts on the failed phase being the one left over.
      note = std::get<ConsoleFailed>(phase).error;
    }
    body.push_back(std::move(actions));
    if (note) body.push_back(el("p", "aside").keyed(body_.key("note")).add_text(*note));
    return guide(kLyra, "반가워요, Lyra예요.", std::move(body));
  }

  // The task starts with the screen; it needs the shared pointer, which exists only after construction.
  void start() { run(); }

 private:
  void enter(ConsolePhase phase) {
    std::string line;
    if (std::holds_alternative<Checking>(phase)) {
      line = "에이전트와 이야기할 콘솔을 준비하고 있어요…";
    } else if (const auto* i = std::get_if<Installing>(&phase)) {
      line = "새 콘솔 " + i->version + "을 받고 있어요. 금방이에요!";
    } else if (std::holds_alternative<Prepared>(phase)) {
      line = "콘솔이 준비됐어요. 좋은 이야기는 첫 문장에서 시작되죠!";
    } else {
      line = "콘솔을 받아 오지 못했어요. 다시 해 볼까요?";
    }
    body_.set(std::move(phase), std::move(line));
    setup_.changed();
  }

  // The console task: use a development server or an installed console when there is one, otherwise fetch
  // and install the latest bundle. Any error ends it in Failed with its text.
  void run() {
    std::weak_ptr<Console> weak = weak_from_this();
    ipc::call<ipc::ConsoleStatus>(setup_.invoker(), "console_status", [weak](Result<ipc::ConsoleStatus> r) {
      auto s = weak.lock();
      if (!s) return;
      if (!r) return s->enter(ConsoleFailed{r.error().text()});
      // The first match wins: a development server is used even when a console is installed, and
      // an installed console counts only if it is also available. With version "1.2" installed but
      // available false, the task goes on to check_update.
      if (r->dev_url) return s->enter(Prepared{"개발 서버 · " + *r->dev_url});
      if (r->installed && r->available) return s->enter(Prepared{"버전 " + r->installed->version});
      s->check_update();
    });
  }

  void check_update() {
    std::weak_ptr<Console> weak = weak_from_this();
    ipc::call<ipc::UpdateCheck>(setup_.invoker(), "console_check_update", [weak](Result<ipc::UpdateCheck> r) {
      auto s = weak.lock();
      if (!s) return;
      if (!r) return s->enter(ConsoleFailed{r.error().text()});
      // An incompatible bundle ends the task before any install call. update_available plays no
      // part: this step is reached only without a usable console, so a compatible latest bundle is
      // installed either way.
      if (!r->compatible) {
        return s->enter(ConsoleFailed{"이 콘솔은 더 새로운 앱이 필요해요. 앱을 먼저 업데이트해 주세요."});
      }
      s->enter(Installing{r->latest.version});
      s->install();
    });
  }

  void install() {
    std::weak_ptr<Console> weak = weak_from_this();
    ipc::call<ipc::InstalledConsole>(setup_.invoker(), "console_install_update",
                                     [weak](Result<ipc::InstalledConsole> r) {
                                       auto s = weak.lock();
                                       if (!s) return;
                                       if (!r) return s->enter(ConsoleFailed{r.error().text()});
                                       // The label shows the version the install reports, not the
                                       // one announced by the check.
                                       s->enter(Prepared{"버전 " + r->version});
                                     });
  }

  Setup& setup_;
  Body<ConsolePhase> body_;
};

}  // namespace

std::shared_ptr<Screen> make_login(Setup& setup) { return std::make_shared<Login>(setup); }

std::shared_ptr<Screen> make_console(Setup& setup) {
  auto screen = std::make_shared<Console>(setup);
  // From inside the constructor weak_from_this would give an empty pointer; the replies would then
  // return early and the spinner would stay.
  screen->start();
  return screen;
}

}  // namespace vantu::shell::scenes
