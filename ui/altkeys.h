#pragma once
// Alt held with a key that is no access key: the key is dropped where it would
// type, in every text box of the program. Qt hands such a key, text and all,
// to the focused box once no shortcut took it.

// Installs the rule for the whole application; more calls change nothing.
void KeepAltKeysFromTyping();
