// The console: the key waits of the run's prompts.
#pragma once

#include "platform.h"

// Waits for one key press on the console, made once the prompt is on
// screen (keys typed earlier are discarded), and tells which it was. Ctrl+C
// there, or a console event that came before, stops the run
// (stop_interrupted).
platform::Key wait_for_key();
