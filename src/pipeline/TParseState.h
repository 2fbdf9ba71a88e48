#pragma once

namespace klio {

// The stage the parser driver is running.
enum class TParseState { psIdle = 0, psImporting = 1, psSynchronising = 2, psExporting = 3 };

}  // namespace klio
