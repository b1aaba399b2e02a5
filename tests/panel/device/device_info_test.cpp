#include "tests/panel/device/device_fixture.h"
