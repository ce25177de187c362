/*
 * Builds view nodes and searches their trees. The searches are layered: first takes the front of
 * select, which filters what walk visits, and class tests read the attribute through find_attr.
 */
#include "ui/src/app/view.hpp"

namespace vantu::shell {

Node& Node::add_text(std::string t) & {
  // Inside Node, `text` names the member string, so the qualifier is needed to reach the function.
  children.push_back(shell::text(std::move(t)));
  return *this;
}

// The pointer leads into attrs and holds only until attrs changes. If a name occurs twice, the
// first entry wins.
const std::string* Node::find_attr(std::string_view name) const {
  for (const auto& [k, v] : attrs) {
    if (k == name) return &v;
  }
  return nullptr;
}

std::string Node::get_attr(std::string_view name) const {
  const auto* v = find_attr(name);
  // A missing attribute and an empty one read the same here; find_attr tells them apart.
  return v ? *v : std::string();
}

bool Node::has_class(std::string_view name) const {
  const auto* v = find_attr("class");
  if (!v) return false;
  std::string_view rest = *v;
  while (!rest.empty()) {
    auto space = rest.find(' ');
    // Whole words are compared: in "bubble rest" the passes test "bubble", then "rest", so "bub"
    // does not match.
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::string Node::text_content() const {
  if (is_text()) return text;
  std::string out;
  for (const auto& c : children) out += c.text_content();
  return out;
}

void Node::walk(const std::function<void(const Node&)>& fn) const {
  fn(*this);
  for (const auto& c : children) c.walk(fn);
}

// An empty tag or class name matches any element. Results come parents first, and point into this
// tree, so they must not outlive it.
std::vector<const Node*> Node::select(std::string_view tag_name, std::string_view class_name) const {
  std::vector<const Node*> out;
  walk([&](const Node& n) {
    if (n.is_text()) return;
    if (!tag_name.empty() && n.tag != tag_name) return;
    if (!class_name.empty() && !n.has_class(class_name)) return;
    out.push_back(&n);
  });
  return out;
}

const Node* Node::first(std::string_view tag_name, std::string_view class_name) const {
  auto all = select(tag_name, class_name);
  return all.empty() ? nullptr : all.front();
}

Node el(std::string tag) {
  Node n;
  n.tag = std::move(tag);
  return n;
}

Node el(std::string tag, std::string cls) { return el(std::move(tag)).cls(std::move(cls)); }

Node text(std::string t) {
  Node n;
  n.text = std::move(t);
  return n;
}

}  // namespace vantu::shell
