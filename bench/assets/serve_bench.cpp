// Serving from the embedded table: every request decompresses its file anew.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "lib/embedded_assets.hpp"

namespace {

// The table is built once, outside the timed loop, so only serve() is timed. served_bytes keeps
// the size of the last response, and the byte rate multiplies it by the iteration count, which
// treats every iteration as having served that size.
void serve_path(benchmark::State& state, std::string_view path)
{
    const framework::EmbeddedAssetTable table = make_embedded_asset_table();
    std::size_t served_bytes = 0;
    for (auto _ : state) {
        framework::ServedAsset served = table.serve(path);
        served_bytes = served.bytes.size();
        benchmark::DoNotOptimize(served.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * served_bytes));
    state.counters["plain_bytes"] = static_cast<double>(served_bytes);
}

// Takes the first key that ends in ".js" from a fresh table. If no key ends in ".js",
// "/missing.js" cannot be a key either, so the benchmark then serves a path the table does not
// hold.
std::string script_key()
{
    const framework::EmbeddedAssetTable table = make_embedded_asset_table();
    auto script = std::find_if(table.files().begin(), table.files().end(),
                               [](const framework::EmbeddedAsset& file) { return file.key.ends_with(".js"); });
    return script == table.files().end() ? std::string("/missing.js") : std::string(script->key);
}

void serve_script_bundle(benchmark::State& state) { serve_path(state, script_key()); }
void serve_page(benchmark::State& state) { serve_path(state, "/"); }
// An unknown path tries three keys before it falls back to the page.
void serve_unknown_path(benchmark::State& state) { serve_path(state, "/no/such/file"); }
// Times building the whole table, apart from any serving.
void make_table(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(make_embedded_asset_table());
}

BENCHMARK(serve_script_bundle);
BENCHMARK(serve_page);
BENCHMARK(serve_unknown_path);
BENCHMARK(make_table);

}  // namespace

BENCHMARK_MAIN();
