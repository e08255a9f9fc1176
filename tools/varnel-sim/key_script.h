#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The performer's keys: for each step, the short messages the input device
// delivers before that step runs, in file order.
using KeyScript = std::map<uint32_t, std::vector<uint32_t>>;

// Lines "S SS D1 D2": a decimal step, then the message bytes in hex; "#"
// starts a comment. None, with the line and reason in error, when a line is
// not of that form.
[[nodiscard]] std::optional<KeyScript> ReadKeyScript(const std::string& path, std::string& error);
