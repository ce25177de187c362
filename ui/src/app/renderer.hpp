#pragma once
// Keeps a document in step with the latest view tree. Elements keep their identity, and so their running
// animations, while their tag and key stay the same; only changed attributes, texts and children are touched.
// The document itself is behind `Dom`: the browser's in the WebAssembly build, a model in tests.

#include "ui/src/app/view.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantu::shell {

class Dom {
 public:
  using Handle = std::uint32_t;
  virtual ~Dom() = default;
  virtual Handle create_element(const std::string& tag) = 0;
  virtual Handle create_text(const std::string& text) = 0;
  virtual void set_attribute(Handle node, const std::string& name, const std::string& value) = 0;
  virtual void remove_attribute(Handle node, const std::string& name) = 0;
  virtual void set_text(Handle node, const std::string& text) = 0;
  virtual void append(Handle parent, Handle child) = 0;
  virtual void remove(Handle parent, Handle child) = 0;
  virtual void replace(Handle parent, Handle fresh, Handle old) = 0;
  // Marks the element whose clicks go to handler `id` (0: none).
  virtual void set_click(Handle node, int id) = 0;
  // The node has left the document for good.
  virtual void release(Handle node) = 0;
};

class Renderer {
 public:
  explicit Renderer(Dom& dom) : dom_(dom) {}

  void mount(Dom::Handle parent, Node tree);
  void update(Node tree);
  // Runs the click handler `id`, when its element is still in the document.
  void click(int id);

 private:
  struct Mounted {
    Dom::Handle handle = 0;
    std::string tag;
    std::string key;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
    int click_id = 0;
    std::vector<Mounted> children;
  };

  Mounted create(Node n);
  void patch(Dom::Handle parent, Mounted& m, Node n);
  void set_click(Mounted& m, std::function<void()> fn);
  void forget(Mounted& m);

  Dom& dom_;
  Dom::Handle parent_ = 0;
  Mounted root_;
  bool mounted_ = false;
  std::map<int, std::function<void()>> handlers_;
  int next_click_ = 1;
};

}  // namespace vantu::shell
