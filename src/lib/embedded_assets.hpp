#pragma once

#include <cstdint>
#include <span>

#include <framework/asset_table.hpp>

// Both are generated at build time from the page build and icons/icon.ico
// (target tt_embedded_assets) and refer to constant data in the executable.

// The page's files; making the table copies no bytes and never fails.
[[nodiscard]] framework::EmbeddedAssetTable make_embedded_asset_table();

// The program icon's 16 by 16 image decoded to RGBA, rows top to bottom,
// 4 bytes a pixel: 1,024 bytes.
[[nodiscard]] std::span<const std::uint8_t> default_window_icon_rgba();
