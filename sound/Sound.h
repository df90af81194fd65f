// Sound: one "WAVE" resource, decoded once and shared through the resource cache.
#pragma once

#include <cstdint>
#include <memory>

#include "base/RefCounted.h"
#include "base/WString.h"

class KitSample;

class Sound : public RefCounted {
public:
    // Loads the sample of the embedded "WAVE" resource; a missing or unreadable one leaves the
    // sample empty, and playing it does nothing.
    Sound(int32_t resourceId, const char16_t* typeName);
    // Stops all sounds, then frees the sample.
    ~Sound() override;

    // Plays on the first free effect channel (looped until stopped when loop is set). A sound
    // that finds no free channel is not heard.
    void Play(bool loop);

    int32_t ResourceId() const { return m_resourceId; }
    // True when the resource was missing or unreadable (the sound plays nothing).
    bool IsEmpty() const;

private:
    int32_t m_resourceId;
    WString m_typeName;
    std::unique_ptr<KitSample> m_sample;
};
