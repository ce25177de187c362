#pragma once
// Desktop integration installed at start: the dock entry's quick list, the hand-over of files to the launcher and
// the meeting briefings.

#include "src/desktop/calendar.hpp"
#include "src/desktop/dock.hpp"
#include "src/desktop/services.hpp"
