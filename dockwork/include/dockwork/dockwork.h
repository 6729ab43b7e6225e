// The panels kit: the dock of tab rows, the top bar, the accent colours and
// theme, and the unsaved-changes prompt.
#pragma once
