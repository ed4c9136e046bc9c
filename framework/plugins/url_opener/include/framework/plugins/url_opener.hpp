#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/application_handle.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace framework::plugins {

// The opener's pattern for "plugin:shell|open" when it is given no settings.
inline constexpr std::string_view default_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// The plugin "shell": its command "open" accepts only addresses that match
// default_open_pattern and opens them with the desktop's default handler.
// Its page script hands clicks on links with target "_blank" (http, https,
// mailto, tel) to that command instead of navigating.
[[nodiscard]] std::shared_ptr<Plugin> make_url_opener();

// Opens the text with the desktop's default handler of the application's
// backend, checking nothing. Call on the UI thread. Fails with the handler's
// error text.
[[nodiscard]] Result<void> open_external(const ApplicationHandle& app, const std::string& url);

// Whether the text matches default_open_pattern: "mailto:", "tel:", "http://"
// or "https://", then a word character, then at least one more character
// other than a line feed.
[[nodiscard]] bool matches_default_open_pattern(std::string_view url);

}  // namespace framework::plugins
