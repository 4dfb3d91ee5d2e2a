#pragma once

namespace quillery::panel {

// The text of injected_script.js, embedded at build time. Its placeholders "@QUILLERY_CHANNEL@",
// "@QUILLERY_FRAME@" and "@QUILLERY_ENV@" are filled in by PanelBridge::userScript.
extern const char* const kInjectedScriptTemplate;

}  // namespace quillery::panel
