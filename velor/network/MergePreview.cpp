/*
 * Reads three counts that fill the struct by position, so their order must follow its fields.
 */
#include "network/MergePreview.h"

MergePreview MergePreview::decode(const Json::Value &json)
{
    return MergePreview{Json::require<qint64>(json, "memories"), Json::require<qint64>(json, "dictionaryTerms"),
                        Json::require<qint64>(json, "phrases")};
}
