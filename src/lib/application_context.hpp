#pragma once

#include <framework/asset_table.hpp>
#include <framework/context.hpp>
#include <framework/result.hpp>

// The compiled-in description of this application. Reads nothing but constant
// data and the table; fails only when a compiled-in text does not parse.
[[nodiscard]] framework::Result<framework::ApplicationContext> build_generated_context(
    framework::EmbeddedAssetTable assets);

// The body of the context-creation thread: the context built from the table.
[[nodiscard]] framework::Result<framework::ApplicationContext> context_thread_body(
    framework::EmbeddedAssetTable assets);
