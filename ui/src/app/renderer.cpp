/*
 * Builds document nodes from a view tree and keeps a Mounted copy of it, so that a later tree is
 * compared with the copy and not with the document. mount must come first, since update does
 * nothing before it. patch then walks the copy and the new tree together, changing both the
 * document and the copy so that they stay equal.
 */
#include "ui/src/app/renderer.hpp"

#include <algorithm>

namespace vantu::shell {

void Renderer::mount(Dom::Handle parent, Node tree) {
  parent_ = parent;
  root_ = create(std::move(tree));
  dom_.append(parent_, root_.handle);
  mounted_ = true;
}

void Renderer::update(Node tree) {
  if (!mounted_) return;
  patch(parent_, root_, std::move(tree));
}

void Renderer::click(int id) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  auto fn = it->second;  // the handler may replace the tree that holds it
  if (fn) fn();
}

Renderer::Mounted Renderer::create(Node n) {
  Mounted m;
  m.tag = n.tag;
  m.key = n.key;
  if (n.is_text()) {
    m.text = n.text;
    m.handle = dom_.create_text(n.text);
    return m;
  }
  m.handle = dom_.create_element(n.tag);
  for (const auto& [k, v] : n.attrs) dom_.set_attribute(m.handle, k, v);
  m.attrs = std::move(n.attrs);
  set_click(m, std::move(n.on_click));
  for (auto& c : n.children) {
    m.children.push_back(create(std::move(c)));
    dom_.append(m.handle, m.children.back().handle);
  }
  return m;
}

void Renderer::set_click(Mounted& m, std::function<void()> fn) {
  if (!fn) {
    if (m.click_id != 0) {
      handlers_.erase(m.click_id);
      dom_.set_click(m.handle, 0);
      m.click_id = 0;
    }
    return;
  }
  // An element keeps its id while it has a handler, so a new render swaps the function in the map
  // without touching the document.
  if (m.click_id == 0) {
    m.click_id = next_click_++;
    dom_.set_click(m.handle, m.click_id);
  }
  handlers_[m.click_id] = std::move(fn);
}

// Drops the handlers of the whole subtree, so a late click with one of their ids finds nothing,
// and releases children before their parent.
void Renderer::forget(Mounted& m) {
  if (m.click_id != 0) handlers_.erase(m.click_id);
  for (auto& c : m.children) forget(c);
  dom_.release(m.handle);
}

void Renderer::patch(Dom::Handle parent, Mounted& m, Node n) {
  // A text node has an empty tag, so a change between text and element also ends up here.
  if (m.tag != n.tag || m.key != n.key) {
    Mounted fresh = create(std::move(n));
    // The old handle is still needed to place the new node, so the old subtree is released only
    // afterwards.
    dom_.replace(parent, fresh.handle, m.handle);
    forget(m);
    m = std::move(fresh);
    return;
  }
  if (n.is_text()) {
    if (m.text != n.text) {
      dom_.set_text(m.handle, n.text);
      m.text = std::move(n.text);
    }
    return;
  }
  if (m.attrs != n.attrs) {
    for (const auto& [k, v] : m.attrs) {
      if (!n.find_attr(k)) dom_.remove_attribute(m.handle, k);
    }
    for (const auto& [k, v] : n.attrs) {
      auto old = std::find_if(m.attrs.begin(), m.attrs.end(), [&k = k](const auto& a) { return a.first == k; });
      if (old == m.attrs.end() || old->second != v) dom_.set_attribute(m.handle, k, v);
    }
    m.attrs = std::move(n.attrs);
  }
  set_click(m, std::move(n.on_click));
  // Children are matched by position: going from 3 to 5 patches 0 to 2 and appends 3 and 4; going
  // from 5 to 3 removes 4, then 3.
  const std::size_t common = std::min(m.children.size(), n.children.size());
  for (std::size_t i = 0; i < common; ++i) patch(m.handle, m.children[i], std::move(n.children[i]));
  for (std::size_t i = common; i < n.children.size(); ++i) {
    m.children.push_back(create(std::move(n.children[i])));
    dom_.append(m.handle, m.children.back().handle);
  }
  while (m.children.size() > n.children.size()) {
    dom_.remove(m.handle, m.children.back().handle);
    forget(m.children.back());
    m.children.pop_back();
  }
}

}  // namespace vantu::shell
