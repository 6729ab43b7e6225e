// The editor widget: the text editing surface of one view, with syntax
// colours, extra carets, the find and replace bar and the completion popup.
#pragma once
