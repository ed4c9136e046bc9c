/*
 * Builds the application context on a dedicated thread with an 8 MiB stack, waits for it and
 * returns the context, or ends the process through exit_fatally. The thread writes its result or
 * error into `outcome`, which the caller reads only after join.
 */
#include "lib/context_creation_thread.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <framework/os/thread.hpp>

#include "lib/fatal_exit.hpp"

namespace {

constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "context-builder";

}  // namespace

framework::ApplicationContext context_creation_thread(framework::EmbeddedAssetTable assets,
                                                      const ContextThreadBody& body)
{
    std::optional<framework::Result<framework::ApplicationContext>> outcome;
    auto thread = framework::os::Thread::start(
        [&] {
            // The thread body is a boundary: what it throws becomes its failure.
            try {
                // `assets` is moved into the body; the lambda runs once, so nothing uses the table
                // afterwards.
                outcome = body(std::move(assets));
            } catch (const std::exception& exception) {
                outcome = framework::make_error(exception.what());
            } catch (...) {
                outcome = framework::make_error("unknown error");
            }
        },
        context_thread_stack_size, context_thread_name);
    if (!thread)
        exit_fatally("unable to create thread with 8MiB stack: " + thread.error().text);
    auto joined = thread->join();
    // All three must hold: the join worked, the body produced a result, and that result is a
    // success.
    if (joined && outcome && *outcome)
        return std::move(**outcome);
    // The first failure wins: the join error, then a missing result, then the body's own error.
    // For example, a body that throws "bad" prints "thread 'context-builder' failed: bad".
    std::string reason = !joined ? joined.error().text : !outcome ? "no result" : outcome->error().text;
    std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name, reason.c_str());
    exit_fatally("the generated application context failed during creation");
}
