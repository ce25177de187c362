/*
 * Gives the app one shared instance of each palette record; it must run before the code that looks
 * them up by type, such as the launcher's commands.
 */
#include "src/palette/module.hpp"

#include <memory>

#include "src/palette/context.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/search.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::palette {

void install(framework::App& app) {
  app.manage(std::make_shared<search::SearchIndex>());
  app.manage(std::make_shared<Palette>());
  app.manage(std::make_shared<context::Contexts>());
  app.manage(std::make_shared<outbox::Outbox>());
  app.manage(std::make_shared<spotlight::Spotlight>());
}

}  // namespace vantu::palette
