#pragma once
// The installed Japanese font families, as fontconfig lists them: families
// that fontconfig marks monospaced or dual-width first (the likeliest to keep
// a full-width character at two half-width columns), then the rest, each in
// fontconfig's order and once. Empty when fontconfig knows none.

#include <string>
#include <vector>

namespace Platform {

std::vector<std::string> JapaneseFontFamilies();

} // namespace Platform
