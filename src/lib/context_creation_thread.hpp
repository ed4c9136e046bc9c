#pragma once

#include <functional>

#include <framework/asset_table.hpp>
#include <framework/context.hpp>
#include <framework/result.hpp>

#include "lib/application_context.hpp"

using ContextThreadBody =
    std::function<framework::Result<framework::ApplicationContext>(framework::EmbeddedAssetTable)>;

// Runs `body` on context_creation_thread, a thread of its own with an 8 MiB
// stack, hands it the table and waits for the context it builds. Never comes
// back without one: when the thread cannot start, the process ends with
// "unable to create thread with 8MiB stack: " and the system error text; when
// the body fails or throws, with the thread's report and then the line "the
// generated application context failed during creation". Exit code 101.
[[nodiscard]] framework::ApplicationContext context_creation_thread(framework::EmbeddedAssetTable assets,
                                                                    const ContextThreadBody& body = context_thread_body);
