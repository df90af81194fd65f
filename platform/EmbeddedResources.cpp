// EmbeddedResources: lookups over the resource and string tables that the build generates.
//
// The tables hold a few dozen rows, so a linear walk is all a lookup needs.
#include "platform/EmbeddedResources.h"

#include <strings.h>

#include <cstring>

const EmbeddedResource* FindEmbeddedResource(int32_t number, const char* type) {
    if (!type) return nullptr;
    size_t count = 0;
    const EmbeddedResource* table = EmbeddedResourceTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].number == number && strcasecmp(table[i].type, type) == 0) return &table[i];
    return nullptr;
}

const EmbeddedResource* FindEmbeddedResourceByNumber(int32_t number) {
    size_t count = 0;
    const EmbeddedResource* table = EmbeddedResourceTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].number == number) return &table[i];
    return nullptr;
}

const char* FindEmbeddedString(int32_t number) {
    size_t count = 0;
    const EmbeddedString* table = EmbeddedStringTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].number == number) return table[i].utf8;
    return nullptr;
}
