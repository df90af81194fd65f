// Sound: one "WAVE" resource and its kit sample.
#include "sound/Sound.h"

#include <string>

#include "platform/SoundKit.h"
#include "sound/SoundService.h"

Sound::Sound(int32_t resourceId, const char16_t* typeName)
    : m_resourceId(resourceId), m_typeName(typeName), m_sample(new KitSample()) {
    const std::string type = m_typeName.IsEmpty() ? std::string("WAVE") : m_typeName.ToUtf8();
    m_sample->LoadFromResource(resourceId, type.c_str());
}

Sound::~Sound() {
    SoundService::StopAll();
    delete m_sample;
}

void Sound::Play(bool loop) {
    m_sample->SetLoop(loop);
    // The kit's answer (a channel, or -1) is not needed: a sound without a channel is not heard.
    SoundKit::Play(m_sample);
}

bool Sound::IsEmpty() const {
    return m_sample->IsEmpty();
}
