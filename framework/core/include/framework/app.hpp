#pragma once

// The framework's public interface in one include.
#include "framework/app_builder.hpp"
#include "framework/app_runtime.hpp"
#include "framework/application_handle.hpp"
#include "framework/command.hpp"
#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"
#include "framework/semantic_version.hpp"
