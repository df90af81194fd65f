// ReplyNote: what a reply that refuses tells a person besides its state: the server's reason
// ("REASON") and, for a locked user, how long the lock still lasts ("LOCKED_FOR", seconds from
// the reply on). The commands' results do not depend on either; the synchronisation shows them
// under its message.
#pragma once

#include <cstdint>

#include "base/WString.h"

struct ReplyNote {
    static constexpr int32_t kNotSent = -1;

    WString reason;                       // empty when the reply has none
    int32_t lockedForSeconds = kNotSent;  // 0 and up when the reply says
};
