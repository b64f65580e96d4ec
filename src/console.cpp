#include "console.h"

#include "platform.h"
#include "stops.h"

platform::Key wait_for_key() {
    platform::Key key = platform::read_key();
    if (key == platform::Key::ctrl_c || platform::interrupted()) stop_interrupted();
    return key;
}
