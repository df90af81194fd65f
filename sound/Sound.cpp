// Sound: one "WAVE" resource and its kit sample.
#include "sound/Sound.h"

#include <string>

#include "platform/SoundKit.h"
#include "sound/SoundService.h"

Sound::Sound(int32_t resourceId, const char16_t* typeName)
    : m_resourceId(resourceId), m_typeName(typeName), m_sample(std::make_unique<KitSample>()) {
    const std::string type = m_typeName.IsEmpty() ? std::string("WAVE") : m_typeName.ToUtf8();
    m_sample->LoadFromResource(resourceId, type.c_str());
}

// Nothing may still play the sample when its handle frees it.
Sound::~Sound() {
    SoundService::StopAll();
}

void Sound::Play(bool loop) {
    m_sample->SetLoop(loop);
    // The kit's answer (a channel, or -1) is not needed: a sound without a channel is not heard.
    SoundKit::Play(m_sample.get());
}

bool Sound::IsEmpty() const {
    return m_sample->IsEmpty();
}
