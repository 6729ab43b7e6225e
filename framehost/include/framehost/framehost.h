// The multi-window runner: owns the SDL event loop and the windows, and
// redraws them continuously at up to 60 frames per second.
#pragma once
