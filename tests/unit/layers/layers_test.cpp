/*
 * Runs the include checker on the real source tree, whose root comes from the command line, and on
 * small throwaway trees with a rule table made for the tests. The first use guards the project
 * itself; the others pin down which includes are reported and the exact wording. main() stores the
 * root before the tests run, and the real-tree test fails with a hint when it is absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/layers/checker.hpp"

namespace vantu::layers {
namespace {
namespace fs = std::filesystem;

fs::path g_source_root;  // the first argument that is not a test flag

TEST(Layers, SourceTreeHasNoForbiddenInclude) {
  ASSERT_FALSE(g_source_root.empty()) << "pass the source root as the first argument";
  const Report report = check_tree(g_source_root, project_rules());
  // A wrong root or a broken reader would otherwise pass without looking at anything.
  EXPECT_GT(report.files, 0u);
  // Files alone are not enough: if no include resolved to one of ours, the layer rules would never
  // have been applied.
  EXPECT_GT(report.own_includes, 0u);
  for (const std::string& violation : report.violations) ADD_FAILURE() << violation;
}

// A throwaway tree with a few headers every case can include.
class Tree {
 public:
  // The process id and a running number keep trees apart between test processes and within one.
  // Whatever an earlier process with the same id left behind is removed first.
  Tree()
      : root_(fs::path(testing::TempDir()) /
              ("layers-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    fs::remove_all(root_);
    // These headers include nothing and lie in folders with a rule, so they add no violation; they
    // also make sure the three scanned folders exist.
    for (const char* header : {"base/error.hpp", "framework/app.hpp", "src/app/state.hpp", "src/app/state_detail.hpp",
                               "src/console/console.hpp", "src/capture/downloads.hpp", "src/capture/clipboard.hpp",
                               "tests/support/fake.hpp"})
      write(header, "#pragma once\n");
  }
  ~Tree() { fs::remove_all(root_); }
  // A copy would share the folder, and the first of the two to be destroyed would delete it under
  // the other.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  void write(const fs::path& file, const std::string& text) {
    fs::create_directories((root_ / file).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // checker reads it.
    std::ofstream(root_ / file) << text;
  }
  const fs::path& root() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// A small table with one of each kind of entry: whole folders, a single header of another layer,
// and "*". "tests" is not scanned and "src/newarea" has no row; cases below depend on both.
Rules fixture_rules() {
  Rules rules;
  rules.scanned = {"base", "framework", "src"};
  rules.layers = {
      {"base", {"base"}},
      {"framework", {"base", "framework"}},
      {"src/app", {"base", "framework", "src/app"}},
      {"src/console", {"base", "src/app", "src/console", "src/capture/downloads.hpp"}},
      {"src/capture", {"base", "src/app", "src/capture"}},
      {"src/startup", {"*"}},
  };
  rules.native_headers = {"gtk/", "glib.h"};
  rules.native_places = {"framework/gtk"};
  return rules;
}

// Each case writes one file into a fresh tree and compares the full list of violations, so an
// extra report fails it as much as a missing one.
TEST(Layers, CheckerNamesFileLineHeaderAndRule) {
  struct Case {
    const char* file;
    const char* line;      // written as the file's second line
    const char* expected;  // the one violation, or "" when the include is allowed
  };
  const Case cases[] = {
      {"src/app/state.cpp", R"(#include "src/console/console.hpp")",
       "src/app/state.cpp:2 includes src/console/console.hpp: src/app may include base, framework, src/app only"},
      {"base/log.cpp", R"(  #  include   "framework/app.hpp"  // for App)",
       "base/log.cpp:2 includes framework/app.hpp: base may include base only"},
      {"base/log.cpp", "#include <framework/app.hpp>",
       "base/log.cpp:2 includes framework/app.hpp: base may include base only"},
      {"src/console/view.cpp", R"(#include "src/capture/downloads.hpp")", ""},
      {"src/console/view.cpp", R"(#include "src/capture/clipboard.hpp")",
       "src/console/view.cpp:2 includes src/capture/clipboard.hpp: src/console may include base, src/app, "
       "src/console, src/capture/downloads.hpp only"},
      {"src/capture/clipboard.cpp", R"(#include "src/capture/downloads.hpp")", ""},
      // Quoted names are found beside the including file first.
      {"src/app/state.cpp", R"(#include "state_detail.hpp")", ""},
      {"src/app/state.cpp", R"(#include "../console/console.hpp")",
       "src/app/state.cpp:2 includes src/console/console.hpp: src/app may include base, framework, src/app only"},
      {"src/app/state.cpp", R"(#include "tests/support/fake.hpp")",
       "src/app/state.cpp:2 includes tests/support/fake.hpp: src/app may include base, framework, src/app only"},
      {"src/startup/main.cpp", R"(#include "src/console/console.hpp")", ""},
      {"src/app/state.cpp", "#include <gtk/gtk.h>",
       "src/app/state.cpp:2 includes <gtk/gtk.h>: toolkit and desktop-service headers belong in framework/gtk only"},
      {"framework/gtk/impl.cpp", "#include <gtk/gtk.h>", ""},
      {"framework/gtkx/impl.cpp", "#include <glib.h>",
       "framework/gtkx/impl.cpp:2 includes <glib.h>: toolkit and desktop-service headers belong in framework/gtk "
       "only"},
      {"src/app/state.cpp", "#include <string>", ""},
      // A line that writes an include into generated source is not one.
      {"src/app/pack.cpp", R"(  out << "#include \"src/console/console.hpp\"\n";)", ""},
      {"src/newarea/thing.cpp", "#include <string>",
       "src/newarea/thing.cpp: no layer rule covers this file; add its folder to the layer table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    Tree tree;
    // A first line is put before the include so that the reported number must be 2; a checker that
    // counted from zero would report 1.
    tree.write(c.file, std::string("// first line\n") + c.line + "\n");
    const Report report = check_tree(tree.root(), fixture_rules());
    const std::vector<std::string> expected =
        *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
    EXPECT_EQ(report.violations, expected);
  }
}

// A folder that cannot be scanned must be reported, or a renamed one would quietly drop out of the
// check.
TEST(Layers, MissingRootOrFolderIsAViolation) {
  Tree tree;
  fs::remove_all(tree.root() / "framework");
  const Report report = check_tree(tree.root(), fixture_rules());
  // Exactly one: base and src are still checked and have nothing to report.
  ASSERT_EQ(report.violations.size(), 1u);
  EXPECT_EQ(report.violations[0], "framework: folder missing under " + fs::canonical(tree.root()).string());

  EXPECT_FALSE(check_tree(tree.root() / "nowhere", fixture_rules()).violations.empty());
}

}  // namespace
}  // namespace vantu::layers

int main(int argc, char** argv) {
  // Takes the test framework's own flags out of argv, so what is left at index 1 is the source
  // root. It has to run before argv is read.
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) vantu::layers::g_source_root = argv[1];
  return RUN_ALL_TESTS();
}
