/*
 * Builds a labelled text from JSON, throwing on a bad key.
 */
#include "network/Variant.h"

Variant Variant::decode(const Json::Value &json)
{
    return Variant{Json::require<QString>(json, "label"), Json::require<QString>(json, "text")};
}
