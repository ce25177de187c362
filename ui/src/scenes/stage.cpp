/*
 * Builds the node trees around and inside the shell's scenes. One function picks the screen object
 * for a scene; another takes a screen's finished node and sets it on the stage, behind it the sky
 * and after it the progress list. The remaining functions return smaller pieces that are moved
 * into a parent node. No state is kept here.
 */
#include "ui/src/scenes/scenes.hpp"

namespace vantu::shell::scenes {

std::shared_ptr<Screen> make_screen(Scene scene, Setup& setup) {
  switch (scene) {
    case Scene::Splash: return make_splash(setup);
    case Scene::Tour: return make_tour(setup);
    case Scene::Login: return make_login(setup);
    case Scene::Console: return make_console(setup);
    case Scene::Ready: return make_ready(setup);
  }
  // Reached only when the value matches no enumerator.
  return make_splash(setup);
}

Node render_stage(const Setup& setup, Node screen) {
  const Scene scene = setup.scene();
  Node sky = el("div", scene == Scene::Splash ? "sky dim" : "sky");
  for (const auto& star : kStars) sky.add(el("i").attr("style", star_style(star)));

  Node stage = el("div", "stage").add(std::move(sky)).add(std::move(screen));
  if (scene != Scene::Splash) {
    Node progress = el("ol", "progress").attr("aria-label", "진행 단계");
    for (int k = 1; k <= 4; ++k) {
      Node item = el("li");
      // Compares the enum's numeric value, so renumbering Scene moves the mark: a scene of value 2
      // lights the second item.
      if (static_cast<int>(scene) == k) item.cls("on");
      progress.add(std::move(item));
    }
    stage.add(std::move(progress));
  }
  return stage;
}

Node character_image(int character) {
  // The index is used as given, so callers must pass a valid position in kCharacters.
  const auto& c = kCharacters[static_cast<std::size_t>(character)];
  return el("img").attr("src", std::string(c.image)).attr("alt", std::string(c.name));
}

Node button(std::string classes, std::string label, bool disabled, std::function<void()> on_click) {
  Node b = el("button", std::move(classes));
  // The attribute's mere presence disables a button, even with an empty value, so it is left out
  // otherwise.
  if (disabled) b.attr("disabled", "");
  return std::move(b).add_text(std::move(label)).click(std::move(on_click));
}

namespace {
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) {
    // Bytes outside a to z, including those of multi-byte UTF-8 characters, stay as they are.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}
}  // namespace

Node guide(int character, const std::string& title, std::vector<Node> body) {
  const auto& c = kCharacters[static_cast<std::size_t>(character)];
  Node portrait = el("div", "portrait " + std::string(c.lower))
                      .add(el("span", "ring"))
                      .add(el("span", "ring outer"))
                      .add(character_image(character))
                      .add(el("span", "sparkle").add_text("✦"));
  Node body_block = el("div", "guide-body")
                        .add(el("p", "eyebrow").add_text("MEET " + upper_ascii(c.name) + " · " + std::string(c.role)))
                        .add(el("h2").add_text(title));
  for (auto& n : body) body_block.add(std::move(n));
  return el("section", "scene guide").add(std::move(portrait)).add(std::move(body_block));
}

}  // namespace vantu::shell::scenes
