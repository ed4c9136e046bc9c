#pragma once

// The command handler and the start-up hook installed by run().
#include "lib/invoke_handler.hpp"
#include "lib/setup_app.hpp"
