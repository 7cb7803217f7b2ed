// The logic behind `nitrorun save dump | get KEY | set KEY TYPE VALUE | erase`:
// reading and editing saved progress from the command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nr {

class SaveStore;

// args are the words after "save". Returns the exit code: 0 done; 1 the store
// cannot be used (its folder is not writable), the key is absent (get) or the
// write failed; 2 bad usage (unknown sub-command, missing or extra words, a TYPE
// other than int/float/string, a VALUE that does not parse as TYPE or is out of
// its 32-bit range). Messages go to err and say what is wrong.
//
// dump prints one line per key in key order: KEY TYPE VALUE, floats with nine
// significant digits (they read back to the same float), strings JSON-quoted.
// A key that would not read back as one word (empty, spaces, quotes, control
// characters) is JSON-quoted too. get prints the value alone (strings raw).
int runSaveCommand(SaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err);

// The float parse of `save set`, shared by every reader of a saved value from
// outside (recording headers): the whole text a finite 32-bit float; false with
// the reason ("is not a number", "is out of the 32-bit float range", ...).
bool parseSaveFloat(const std::string& text, float& out, std::string& why);

}  // namespace nr
