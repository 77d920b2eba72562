// When the running kernel was built, from its version text (uname -v):
// "#1 SMP PREEMPT_DYNAMIC Debian 6.12.12-1 (2025-02-02)" or
// "#1 SMP PREEMPT_DYNAMIC Tue Apr  1 12:00:00 UTC 2026".
#pragma once

#include <optional>
#include <string_view>

namespace orvex::doctor {

// The year and month as YYYYMM (202502), or nothing when the text shows neither form.
std::optional<int> buildMonth(std::string_view version);

}  // namespace orvex::doctor
