#pragma once
// Views describe the page as a small tree of elements; the page binding turns the tree into DOM and patches
// the DOM when a newer tree arrives, so views stay plain functions of the shell's values and tests can read
// the tree without a browser.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::shell {

struct Node {
  std::string tag;   // empty for a text node
  std::string text;  // a text node's text
  std::vector<std::pair<std::string, std::string>> attrs;
  std::function<void()> on_click;
  // Nodes with different keys are never patched into one another: a new key builds a new element.
  std::string key;
  std::vector<Node> children;

  // Builders: chained on a temporary they move it along; on a named node they change it in place.
  Node& attr(std::string name, std::string value) & {
    attrs.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Node& cls(std::string value) & { return attr("class", std::move(value)); }
  Node& keyed(std::string k) & {
    key = std::move(k);
    return *this;
  }
  Node& click(std::function<void()> fn) & {
    on_click = std::move(fn);
    return *this;
  }
  Node& add(Node child) & {
    children.push_back(std::move(child));
    return *this;
  }
  Node& add_text(std::string t) &;

  Node&& attr(std::string name, std::string value) && { return std::move(attr(std::move(name), std::move(value))); }
  Node&& cls(std::string value) && { return std::move(cls(std::move(value))); }
  Node&& keyed(std::string k) && { return std::move(keyed(std::move(k))); }
  Node&& click(std::function<void()> fn) && { return std::move(click(std::move(fn))); }
  Node&& add(Node child) && { return std::move(add(std::move(child))); }
  Node&& add_text(std::string t) && { return std::move(add_text(std::move(t))); }

  // Reading, for the page binding and tests.
  bool is_text() const { return tag.empty(); }
  const std::string* find_attr(std::string_view name) const;
  std::string get_attr(std::string_view name) const;
  bool has_class(std::string_view name) const;
  std::string text_content() const;
  // Depth-first, this node included.
  void walk(const std::function<void(const Node&)>& fn) const;
  std::vector<const Node*> select(std::string_view tag_or_empty, std::string_view class_or_empty) const;
  const Node* first(std::string_view tag_or_empty, std::string_view class_or_empty) const;
};

Node el(std::string tag);
Node el(std::string tag, std::string cls);
Node text(std::string t);

}  // namespace vantu::shell
