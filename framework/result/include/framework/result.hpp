#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace framework {

// A failure, carrying the exact text that the page, the log or stderr shows.
struct Error {
    std::string text;
};

template <class T>
using Result = tl::expected<T, Error>;

[[nodiscard]] inline tl::unexpected<Error> make_error(std::string text)
{
    return tl::make_unexpected(Error{std::move(text)});
}

// The failure of `result`, to hand on unchanged from a function that gives a
// Result of another type: `if (!opened) return failure_of(opened);`.
template <class T>
[[nodiscard]] tl::unexpected<Error> failure_of(const Result<T>& result)
{
    return tl::make_unexpected(result.error());
}

}  // namespace framework
