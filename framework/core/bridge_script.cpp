/*
 * Builds the script injected into pages: a frozen bridge object that posts invoke calls to the ipc
 * scheme with the per-run key in a header and passes event records to registered callbacks,
 * followed by each plugin's own page script. The three markers are filled with JSON string
 * literals, so each value arrives quoted and escaped as a JavaScript string.
 */
#include <nlohmann/json.hpp>

#include "framework/application_core.hpp"
#include "framework/bridge.hpp"
#include "framework/plugin.hpp"

namespace framework {
namespace {

// The page side of the bridge; @KEY@ becomes the per-run key as a JSON string.
constexpr std::string_view bridge_source = R"js((function () {
  'use strict';
  if (window.__TT_BRIDGE__) return;
  const key = @KEY@;
  const callbacks = new Map();
  let nextCallbackId = 1;
  function encode(args) {
    if (args instanceof ArrayBuffer) return [new Uint8Array(args), 'application/octet-stream'];
    if (ArrayBuffer.isView(args))
      return [new Uint8Array(args.buffer, args.byteOffset, args.byteLength), 'application/octet-stream'];
    const text = JSON.stringify(args === undefined ? {} : args);
    // A call without arguments sends no body: the shell reads none as {},
    // and reading a body is most of a short call's native work.
    return [text === '{}' ? undefined : text, 'application/json'];
  }
  async function invoke(command, args, options) {
    void options;
    const [body, type] = encode(args);
    const response = await fetch(@IPC@ + encodeURIComponent(String(command)), {
      method: 'POST',
      body,
      headers: { 'Content-Type': type, @HEADER@: key },
    });
    const value = await response.json();
    if (response.ok) return value;
    throw value;
  }
  const bridge = Object.freeze({
    invoke,
    registerCallback(callback) {
      const id = nextCallbackId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    __dispatch(id, record) {
      const callback = callbacks.get(id);
      if (callback) callback(record);
    },
  });
  Object.defineProperty(window, '__TT_BRIDGE__', { value: bridge, writable: false, configurable: false });
})();
)js";

void replace_all(std::string& text, std::string_view marker, const std::string& value)
{
    // The search resumes after the inserted value, so a value that contains the marker is not
    // replaced again and the loop ends.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

std::string bridge_page_script(const ApplicationCore& core)
{
    std::string script(bridge_source);
    // dump() yields a quoted string, which is why the markers appear unquoted in the source.
    replace_all(script, "@KEY@", nlohmann::json(core.invoke_key()).dump());
    replace_all(script, "@IPC@", nlohmann::json(std::string(ipc_scheme) + "://localhost/").dump());
    replace_all(script, "@HEADER@", nlohmann::json(std::string(invoke_key_header)).dump());
    // Plugin scripts follow the plugin list: the application's plugins first, then the built-in
    // ones.
    for (const auto& plugin : core.plugins()) {
        std::string plugin_script = plugin->page_script();
        if (plugin_script.empty())
            continue;
        // One plugin's failing script must not keep the others from running.
        script += "try {\n" + plugin_script + "\n} catch (error) { console.error(error); }\n";
    }
    return script;
}

}  // namespace framework
