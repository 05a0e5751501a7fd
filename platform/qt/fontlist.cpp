/*
 * Asks fontconfig for the fonts that cover Japanese and returns their family names, fixed-width
 * ones first. Each group is sorted before the two are joined, and a family found in both keeps its
 * place in the first. The fontconfig objects are held by unique_ptr, so every early return frees
 * them.
 */
#include "platform/qt/fontlist.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace {

struct PatternDeleter
{
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter
{
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetDeleter
{
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

void AddOnce(std::vector<std::string>& list, const std::string& family)
{
    if (std::find(list.begin(), list.end(), family) == list.end()) {
        list.push_back(family);
    }
}

} // namespace

namespace Platform {

std::vector<std::string> JapaneseFontFamilies()
{
    std::vector<std::string> families, proportional;
    if (!FcInit()) {
        return families;
    }
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja")));
    // Limits the listing to these two properties; the null pointer ends the argument list.
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr));
    if (!pattern || !objects) {
        return families;
    }
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts) {
        return families;
    }
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // The first name is the one Qt's font database knows the family by.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) {
            continue;
        }
        // A font without a spacing entry leaves this value untouched and so counts as
        // proportional.
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &spacing);
        // The name belongs to the font set, so it is copied into a string here.
        AddOnce(spacing == FC_MONO || spacing == FC_DUAL ? families : proportional,
                reinterpret_cast<const char*>(family));
    }
    // fontconfig's order follows its caches; sorted, the same fonts give the same choice everywhere.
    std::sort(families.begin(), families.end());
    std::sort(proportional.begin(), proportional.end());
    for (const std::string& family : proportional) {
        AddOnce(families, family);
    }
    return families;
}

} // namespace Platform
