// The application: its windows, their workspaces and the instance socket.
#pragma once
