// Prints the framework's page scripts as one JSON object, for the page-script tests run under node.

#include <iostream>

#include "framework/page_api.hpp"

int main(int argc, char** argv) {
  using namespace vantu::framework;
  const std::string label = argc > 1 ? argv[1] : "main";
  Json out = {{"bootstrap", page_api::bootstrap_script(label)}, {"scripts", page_api::global_scripts()}};
  std::cout << out.dump() << '\n';
  return 0;
}
