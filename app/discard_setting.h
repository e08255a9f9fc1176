#pragma once

// Whether the window asks before it drops a take the hands played in that
// has not been saved: kept in the user's settings, on until turned off.

[[nodiscard]] bool AskBeforeDiscardingTake();
void SetAskBeforeDiscardingTake(bool ask);
