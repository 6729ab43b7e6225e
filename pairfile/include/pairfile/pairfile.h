// The key/value file reader: one "key value" setting per line, as used by
// syntax definition files.
#pragma once
