// EmbeddedResources: the resource files and string table compiled into the executable.
//
// Provides: lookup of a resource's bytes by number and type ("GIF", "WAVE", "ICON"), and of a
// string table entry by number. The table itself is generated at build time from
// resources/manifest.txt and resources/strings.txt; the program reads no file of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmbeddedResource {
    int32_t number;
    const char* type;  // "GIF", "WAVE" or "ICON"
    const uint8_t* data;
    size_t size;
};

struct EmbeddedString {
    int32_t number;
    const char* utf8;  // the entry's text exactly as written in strings.txt
};

// The generated tables (defined by the build, see resources/CMakeLists.txt).
const EmbeddedResource* EmbeddedResourceTable(size_t* count);
const EmbeddedString* EmbeddedStringTable(size_t* count);

// Finds a resource by number; the type is compared case-insensitively. Null when missing.
const EmbeddedResource* FindEmbeddedResource(int32_t number, const char* type);

// Finds a resource by number alone (the first of any type). Null when missing.
const EmbeddedResource* FindEmbeddedResourceByNumber(int32_t number);

// Finds a string table entry. Null when missing.
const char* FindEmbeddedString(int32_t number);
