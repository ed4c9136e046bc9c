/*
 * Maps a request path to an embedded asset key. One trailing slash is dropped, an empty path
 * becomes "/index.html", and at most one leading slash is replaced by one: "/docs/" gives "/docs",
 * "/" gives "/index.html".
 */
#include "framework/asset_table.hpp"

namespace framework {

std::string asset_key_for_request_path(std::string_view request_path)
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    if (request_path.empty())
        return "/index.html";
    if (request_path.starts_with('/'))
        request_path.remove_prefix(1);
    std::string key;
    key.reserve(request_path.size() + 1);
    key += '/';
    key += request_path;
    return key;
}

}  // namespace framework
