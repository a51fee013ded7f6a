/*
 * Returns nothing for the default flags; changing a single flag makes all three go out.
 */
#include "context/DictationFormattingOverrides.h"

std::optional<Json::Value> dictationFormattingOverrides(bool cjkLatinSpace, bool joiner, bool noPunctuation)
{
    if (cjkLatinSpace && joiner && !noPunctuation)
        return std::nullopt;
    return Json::Value{{"cjkLatinSpace", cjkLatinSpace}, {"joiner", joiner}, {"noPunctuation", noPunctuation}};
}
